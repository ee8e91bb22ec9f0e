#include "sources/CustomRepeaterSources.h"

#include "core/Utf8Text.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/CancelToken.h"
#include "platform/HttpFailure.h"
#include "sources/CustomSourceListFile.h"
#include "sources/RepeaterCSV.h"
#include "sources/SourceDownload.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QtConcurrent>

#include <atomic>
#include <chrono>

namespace {

const QString kListFileName = QStringLiteral("custom-sources.json");
const QString kStillShownSuffix = QStringLiteral(" The last downloaded repeaters are still shown.");
const QString kSaveListFailure = QStringLiteral("Could not save the source list: ");
const QString kSaveRepeatersFailure = QStringLiteral("Repeaters loaded, but their offline cache could not be saved: ");

// The repeaters of a downloaded body, or nothing when it is not UTF-8 or yields no repeater.
// Runs on a background thread; `stop` set means the download was cancelled meanwhile.
std::optional<MacRepeaterList> parseBody(const QByteArray &body, const QString &sourceKey,
                                         const ServiceEndpoints &endpoints, const std::atomic_bool &stop)
{
    if (stop)
        return std::nullopt;
    const std::optional<QString> text = Utf8Text::decode(body);
    if (!text || stop)
        return std::nullopt;
    MacRepeaterList repeaters = parseRepeaterCSV(*text, sourceKey, endpoints);
    if (repeaters.isEmpty())
        return std::nullopt;
    return repeaters;
}

// parseBody on a background thread. Cancelling the token skips the work not yet begun.
QCoro::Task<std::optional<MacRepeaterList>>
parseInBackground(QByteArray body, QString sourceKey, ServiceEndpoints endpoints, std::shared_ptr<CancelToken> token)
{
    const auto stop = std::make_shared<std::atomic_bool>(token->isCancelled());
    QObject relay;
    QObject::connect(token.get(), &CancelToken::cancelled, &relay, [stop] { stop->store(true); });
    auto job = [body = std::move(body), sourceKey = std::move(sourceKey), endpoints = std::move(endpoints), stop] {
        return parseBody(body, sourceKey, endpoints, *stop);
    };
    const QFuture<std::optional<MacRepeaterList>> parsing = QtConcurrent::run(std::move(job));
    std::optional<MacRepeaterList> parsed = co_await parsing;
    co_return parsed;
}

// A user name or password would be stored in clear and sent to the server; such addresses
// are refused rather than silently stripped, so the user knows the source will not log in.
bool hasCredentials(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    return url.isValid() && (!url.userName().isEmpty() || !url.password().isEmpty());
}

// Waiting longer than this for another program's change of the list means it hangs.
constexpr int kLockWaitMs = 5000;

QString lockFailure(const QLockFile &lock)
{
    if (lock.error() == QLockFile::LockFailedError)
        return QStringLiteral("The list of custom sources is being changed by another program; try again.");
    return QStringLiteral("The lock file of the list of custom sources could not be created.");
}

std::optional<QList<CustomRepeaterSource>> readListFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return CustomSourceListFile::read(bytes);
}

// The address form used to recognise the same source written two ways (e.g. "%C3%A4" and "ä").
QString comparableUrl(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

CustomRepeaterSources::CustomRepeaterSources(HttpDownload download, const AppConfig &config, QString listFile,
                                             QObject *parent)
    : QObject(parent)
    , m_download(std::move(download))
    , m_config(config)
    , m_endpoints(config.serviceHost)
    , m_listFile(listFile.isEmpty() ? AppFolders::applicationSupportFile(kListFileName) : std::move(listFile))
{
    loadSources();
}

CustomRepeaterSources::~CustomRepeaterSources()
{
    // Their results would go nowhere; the downloads end from the event loop without touching us.
    for (const auto &task : std::as_const(m_tasks))
        task->cancel();
}

void CustomRepeaterSources::loadSources()
{
    if (!QFileInfo::exists(m_listFile))
        return;
    std::optional<QList<CustomRepeaterSource>> sources = readListFile(m_listFile);
    if (!sources) {
        m_listUnreadable = true;
        return;
    }
    m_entries = std::move(*sources);
    m_knownStamp = fileStamp();
}

QString CustomRepeaterSources::lockFile(const QString &listFile)
{
    return listFile + QStringLiteral(".lock");
}

std::pair<qint64, qint64> CustomRepeaterSources::fileStamp() const
{
    const QFileInfo info(m_listFile);
    if (!info.exists())
        return {-1, -1};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<QString> CustomRepeaterSources::keepUnreadableFile()
{
    if (!m_listUnreadable)
        return std::nullopt;
    const QFileInfo info(m_listFile);
    const QString kept = info.fileName() + QStringLiteral(".unreadable-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (info.exists() && !QFile::rename(m_listFile, info.dir().filePath(kept)))
        return QStringLiteral(
                   "The unreadable list of custom sources could not be kept as \"%1\"; it was not overwritten.")
            .arg(kept);
    m_listUnreadable = false;
    setPersistenceError(
        QStringLiteral("The list of custom sources could not be read; the old file was kept as %1.").arg(kept));
    return std::nullopt;
}

std::optional<QString> CustomRepeaterSources::changeList(const ListChange &change)
{
    const QString folder = QFileInfo(m_listFile).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder));
    QLockFile lock(lockFile(m_listFile));
    if (!lock.tryLock(kLockWaitMs))
        return lockFailure(lock);

    QList<CustomRepeaterSource> entries = m_entries;
    if (fileStamp() != m_knownStamp && QFileInfo::exists(m_listFile)) {
        // Another program saved the list since this one last read or wrote it.
        if (std::optional<QList<CustomRepeaterSource>> current = readListFile(m_listFile))
            entries = std::move(*current);
        else
            m_listUnreadable = true;
    }
    if (std::optional<QString> refused = change(entries))
        return refused;
    if (std::optional<QString> failure = keepUnreadableFile())
        return failure;
    if (std::optional<QString> failure = AtomicFile::write(m_listFile, CustomSourceListFile::write(entries)))
        return failure;
    m_knownStamp = fileStamp();
    setEntries(std::move(entries));
    return std::nullopt;
}

void CustomRepeaterSources::clearPersistenceError()
{
    setPersistenceError(std::nullopt);
}

QString CustomRepeaterSources::sourceKey(const QUuid &id)
{
    return QStringLiteral("custom-") + CustomSourceListFile::idText(id);
}

std::optional<QUrl> CustomRepeaterSources::normaliseSourceURL(const QString &text, const QString &serviceHostName)
{
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (c.isSpace())
            return std::nullopt;
    }
    QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;

    url.setScheme(scheme);
    url.setHost(host);
    url.setFragment(QString());
    if ((scheme == u"https" && url.port() == 443) || (scheme == u"http" && url.port() == 80))
        url.setPort(-1);
    const QString serviceHost = serviceHostName.toLower();
    if (scheme == u"http" && !serviceHost.isEmpty() &&
        (host == serviceHost || host == QStringLiteral("www.") + serviceHost))
        url.setScheme(QStringLiteral("https"));
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

std::variant<QUuid, QString> CustomRepeaterSources::addSource(const QString &urlText)
{
    if (hasCredentials(urlText))
        return sourceErrorMessage(SourceError::credentialsInURL);
    const std::optional<QUrl> url = normaliseSourceURL(urlText, m_endpoints.hostName());
    if (!url)
        return sourceErrorMessage(SourceError::invalidURL);
    const QString wanted = comparableUrl(*url);
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> failure =
        changeList([&](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
            for (const CustomRepeaterSource &entry : std::as_const(entries)) {
                if (comparableUrl(entry.url) == wanted)
                    return sourceErrorMessage(SourceError::duplicate);
            }
            entries.append(CustomRepeaterSource{id, *url, {}, std::nullopt});
            return std::nullopt;
        });
    if (failure)
        return *failure;
    refreshSource(id);
    return id;
}

void CustomRepeaterSources::removeSource(const QUuid &id)
{
    if (const std::shared_ptr<SourceDownload> task = m_tasks.take(id))
        task->cancel();

    QSet<QUuid> loading = m_loading;
    loading.remove(id);
    setLoading(std::move(loading));
    QHash<QUuid, QString> errors = m_errors;
    errors.remove(id);
    setErrors(std::move(errors));
    const auto removal = [&](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
        entries.removeIf([&](const CustomRepeaterSource &entry) { return entry.id == id; });
        return std::nullopt;
    };
    if (const std::optional<QString> failure = changeList(removal)) {
        // Gone from the window all the same; the file keeps it until a later save.
        QList<CustomRepeaterSource> entries = m_entries;
        removal(entries);
        setEntries(std::move(entries));
        setPersistenceError(kSaveListFailure + *failure);
    }
}

std::shared_ptr<SourceDownload> CustomRepeaterSources::refreshSource(const QUuid &id)
{
    if (const std::shared_ptr<SourceDownload> running = m_tasks.value(id))
        return running;
    const CustomRepeaterSource *entry = entryWithId(id);
    if (!entry)
        return nullptr;
    const CustomRepeaterSource copy = *entry;

    QSet<QUuid> loading = m_loading;
    loading.insert(id);
    setLoading(std::move(loading));
    QHash<QUuid, QString> errors = m_errors;
    errors.remove(id);
    setErrors(std::move(errors));

    auto download = std::make_shared<SourceDownload>(id);
    m_tasks.insert(id, download);
    runDownload(QPointer<CustomRepeaterSources>(this), copy, download);
    return download;
}

QCoro::Task<> CustomRepeaterSources::refreshAll()
{
    const QPointer<CustomRepeaterSources> self(this);
    QList<QUuid> ids;
    ids.reserve(m_entries.size());
    for (const CustomRepeaterSource &entry : std::as_const(m_entries))
        ids.append(entry.id);
    for (const QUuid &id : std::as_const(ids)) {
        if (!self)
            co_return;
        const std::shared_ptr<SourceDownload> download = self->refreshSource(id);
        if (!download)
            continue;
        QCoro::Task<> waiting = download->wait();
        co_await waiting;
    }
}

std::optional<QString> CustomRepeaterSources::saveSources()
{
    const QString folder = QFileInfo(m_listFile).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder));
    QLockFile lock(lockFile(m_listFile));
    if (!lock.tryLock(kLockWaitMs))
        return lockFailure(lock);
    if (std::optional<QString> failure = keepUnreadableFile())
        return failure;
    if (std::optional<QString> failure = AtomicFile::write(m_listFile, CustomSourceListFile::write(m_entries)))
        return failure;
    m_knownStamp = fileStamp();
    return std::nullopt;
}

HttpRequest CustomRepeaterSources::requestFor(const QUrl &url) const
{
    HttpRequest request(url);
    request.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCache;
    request.timeoutMs = downloadTimeoutMs;
    request.maxBodyBytes = maxBodyBytes;
    request.setHeader("User-Agent", QStringLiteral("Vantoro-macOS/1.0 (+%1)").arg(m_config.projectPage).toUtf8());
    return request;
}

QCoro::Task<> CustomRepeaterSources::runDownload(QPointer<CustomRepeaterSources> self, CustomRepeaterSource entry,
                                                 std::shared_ptr<SourceDownload> download)
{
    // Begins from the event loop, as a task started by the caller, never inside its call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    std::optional<QString> failure;
    if (self && !download->isCancelled()) {
        HttpRequest request = self->requestFor(entry.url);
        request.cancelToken = download->cancelToken();
        // Copies: the object may be gone while the download runs.
        const HttpDownload fetch = self->m_download;
        const ServiceEndpoints endpoints = self->m_endpoints;

        QCoro::Task<HttpResult> fetching = fetch(std::move(request));
        HttpResult result = co_await fetching;
        if (download->isCancelled()) {
            // No message for a cancelled download.
        } else if (result.isFailure()) {
            // A body beyond the cap is a response we cannot use, like a bad status.
            failure = result.failure().kind == HttpFailure::Kind::tooLarge
                          ? HttpFailure::badServerResponse().description
                          : result.failure().description;
        } else if (!result.response().isSuccess() || result.response().body.size() > maxBodyBytes) {
            failure = HttpFailure::badServerResponse().description;
        } else {
            QCoro::Task<std::optional<MacRepeaterList>> parsing = parseInBackground(
                std::move(result.response().body), sourceKey(entry.id), endpoints, download->cancelToken());
            const std::optional<MacRepeaterList> parsed = co_await parsing;
            if (download->isCancelled() || !self) {
                // Nothing to apply.
            } else if (!parsed) {
                failure = sourceErrorMessage(SourceError::invalidCSV);
            } else if (self->entryWithId(entry.id)) {
                const double now = CustomSourceListFile::dateValue(QDateTime::currentDateTimeUtc());
                const auto update = [&](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
                    for (CustomRepeaterSource &current : entries) {
                        if (current.id == entry.id) {
                            current.repeaters = *parsed;
                            current.updated = now;
                        }
                    }
                    return std::nullopt;
                };
                if (const std::optional<QString> saveFailure = self->changeList(update)) {
                    // The new repeaters are shown even though the file could not take them.
                    QList<CustomRepeaterSource> entries = self->m_entries;
                    update(entries);
                    self->setEntries(std::move(entries));
                    self->setPersistenceError(kSaveRepeatersFailure + *saveFailure);
                }
            }
        }
    }

    if (self) {
        if (failure && !download->isCancelled() && self->entryWithId(entry.id)) {
            QHash<QUuid, QString> errors = self->m_errors;
            errors.insert(entry.id, entry.repeaters.isEmpty() ? *failure : *failure + kStillShownSuffix);
            self->setErrors(std::move(errors));
        }
        QSet<QUuid> loading = self->m_loading;
        loading.remove(entry.id);
        self->setLoading(std::move(loading));
        // A removed source's task was taken out already; never drop a newer task of the id.
        if (self->m_tasks.value(entry.id) == download)
            self->m_tasks.remove(entry.id);
    }
    download->markFinished();
}

CustomRepeaterSource *CustomRepeaterSources::entryWithId(const QUuid &id)
{
    for (CustomRepeaterSource &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void CustomRepeaterSources::setEntries(QList<CustomRepeaterSource> entries)
{
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void CustomRepeaterSources::setLoading(QSet<QUuid> loading)
{
    m_loading = std::move(loading);
    Q_EMIT loadingChanged();
}

void CustomRepeaterSources::setErrors(QHash<QUuid, QString> errors)
{
    m_errors = std::move(errors);
    Q_EMIT errorsChanged();
}

void CustomRepeaterSources::setPersistenceError(std::optional<QString> error)
{
    m_persistenceError = std::move(error);
    Q_EMIT persistenceErrorChanged();
}
