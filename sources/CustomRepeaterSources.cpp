/*
 * Keeps a list of CSV sources in step with its list file and downloads the repeaters of each
 * source. An edit is a function on the list: changeList queues it with m_file, and showEntries
 * replays the edits that are shown at once over the last saved list until their outcomes arrive. A
 * refresh goes from refreshSource to runDownload, which fetches, parses on a background thread and
 * saves the result as one more such edit. The object can be destroyed at a co_await, so the
 * coroutines hold it through a QPointer and test that before they touch members again.
 */
#include "sources/CustomRepeaterSources.h"

#include "core/Utf8Text.h"
#include "platform/AppFolders.h"
#include "platform/CancelToken.h"
#include "platform/HttpFailure.h"
#include "sources/CustomSourceListFile.h"
#include "sources/RepeaterCSV.h"
#include "sources/SourceDownload.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDateTime>
#include <QtConcurrent>

#include <atomic>
#include <chrono>

namespace {

const QString kListFileName = QStringLiteral("custom-sources.json");
const QString kStillShownSuffix = QStringLiteral(" The last downloaded repeaters are still shown.");
// This prefix and the next end in a space because changeInBackground puts the failure's
// description straight after them.
const QString kSaveListFailure = QStringLiteral("Could not save the source list: ");
const QString kSaveRepeatersFailure = QStringLiteral("Repeaters loaded, but their offline cache could not be saved: ");

// The repeaters of a downloaded body, or nothing when it is not UTF-8 or yields no repeater.
// Runs on a background thread; `stop` set means the download was cancelled meanwhile.
std::optional<MacRepeaterList> parseBody(const QByteArray &body, const QString &sourceKey,
                                         const ServiceEndpoints &endpoints, const std::atomic_bool &stop)
{
    // The flag is tested before decoding and again after it. parseRepeaterCSV is not given the
    // flag, so once begun it runs to its end.
    if (stop)
        return std::nullopt;
    const std::optional<QString> text = Utf8Text::decode(body);
    if (!text || stop)
        return std::nullopt;
    MacRepeaterList repeaters = parseRepeaterCSV(*text, sourceKey, endpoints);
    // No repeaters counts as a failure, so runDownload reports invalidCSV and the source keeps its
    // earlier repeaters instead of having them replaced by an empty list.
    if (repeaters.isEmpty())
        return std::nullopt;
    return repeaters;
}

// parseBody on a background thread. Cancelling the token skips the work not yet begun.
QCoro::Task<std::optional<MacRepeaterList>>
parseInBackground(QByteArray body, QString sourceKey, ServiceEndpoints endpoints, std::shared_ptr<CancelToken> token)
{
    // Seeded from the token because the connection below only reports cancellations that come
    // later. The worker reads this shared flag and never touches the token.
    const auto stop = std::make_shared<std::atomic_bool>(token->isCancelled());
    QObject relay;
    // With the local relay as context object, the connection ends when this coroutine does.
    QObject::connect(token.get(), &CancelToken::cancelled, &relay, [stop] { stop->store(true); });
    auto job = [body = std::move(body), sourceKey = std::move(sourceKey), endpoints = std::move(endpoints), stop] {
        return parseBody(body, sourceKey, endpoints, *stop);
    };
    // The job owns its body, key and endpoints, so it needs nothing from CustomRepeaterSources,
    // which may be destroyed while it runs.
    const QFuture<std::optional<MacRepeaterList>> parsing = QtConcurrent::run(std::move(job));
    std::optional<MacRepeaterList> parsed = co_await parsing;
    co_return parsed;
}

// A user name or password would be stored in clear and sent to the server; such addresses
// are refused rather than silently stripped, so the user knows the source will not log in.
bool hasCredentials(const QString &text)
{
    // Trimmed and parsed just as in normaliseSourceURL, so both judge the same address. Text that
    // is no valid URL gives false here and is refused there as invalid.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    return url.isValid() && (!url.userName().isEmpty() || !url.password().isEmpty());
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
    , m_file(listFile.isEmpty() ? AppFolders::applicationSupportFile(kListFileName) : std::move(listFile))
{
    // A QCoro task starts at once and goes on after its returned object is dropped, so this call
    // runs to the first co_await and the rest follows later.
    applyLoad();
}

CustomRepeaterSources::~CustomRepeaterSources()
{
    // Their results would go nowhere; the downloads end from the event loop without touching us.
    for (const auto &task : std::as_const(m_tasks))
        task->cancel();
}

QCoro::Task<> CustomRepeaterSources::applyLoad()
{
    const QPointer<CustomRepeaterSources> self(this);
    const QFuture<CustomSourceListAccess::Outcome> loading = m_file.load();
    // Applied from the event loop, never inside the constructor, even when the read is quick.
    QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await yielding;
    if (!self)
        co_return;
    const CustomSourceListAccess::Outcome outcome = co_await loading;
    if (!self)
        co_return;
    self->m_saved = outcome.entries;
    // Set before showEntries, so a slot on entriesChanged already finds isLoaded() true.
    // showEntries also adds the changes asked for before the load was applied.
    self->m_loaded = true;
    self->showEntries();
    Q_EMIT self->loaded();
}

QCoro::Task<> CustomRepeaterSources::waitForLoad()
{
    const QPointer<CustomRepeaterSources> self(this);
    // A finished future only says that the worker has read the file; m_loaded turns true later, in
    // applyLoad, hence the short pauses. The loop also ends when the object is destroyed.
    while (self && !self->m_loaded) {
        const QFuture<CustomSourceListAccess::Outcome> loading = self->m_file.load();
        if (loading.isFinished()) {
            // applyLoad applies it from the event loop.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await pause;
        } else {
            co_await loading;
        }
    }
}

QCoro::Task<> CustomRepeaterSources::waitForSaves()
{
    const QPointer<CustomRepeaterSources> self(this);
    // Pending changes leave the list in applyOutcome, so an empty list means their outcomes are
    // applied, not just written. lastJob is fetched anew each turn, so changes asked for during
    // the wait are waited for too.
    while (self && !self->m_pending.isEmpty()) {
        const QFuture<void> last = self->m_file.lastJob();
        if (last.isFinished()) {
            // The jobs' own coroutines apply them from the event loop.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await pause;
        } else {
            co_await last;
        }
    }
}

QString CustomRepeaterSources::lockFile(const QString &listFile)
{
    return CustomSourceListAccess::lockFile(listFile);
}

QCoro::Task<CustomSourceListAccess::Outcome> CustomRepeaterSources::changeList(ListChange change, bool shownAtOnce)
{
    const QPointer<CustomRepeaterSources> self(this);
    const qint64 ticket = ++m_lastTicket;
    // A change shown at once may run many times: here on each showEntries, and on a worker thread
    // against the file's list. It must therefore capture by value and depend on nothing but the
    // list it is given. It is copied here because the call to m_file below moves it away.
    m_pending.append(PendingChange{ticket, change, shownAtOnce});
    if (shownAtOnce)
        showEntries();
    const QFuture<CustomSourceListAccess::Outcome> saving = m_file.change(std::move(change), shownAtOnce);
    CustomSourceListAccess::Outcome outcome = co_await saving;
    if (self)
        self->applyOutcome(ticket, outcome);
    // Returned even when the object is gone, so callers have to test their own pointer before
    // using members.
    co_return outcome;
}

QCoro::Task<> CustomRepeaterSources::changeInBackground(ListChange change, QString prefix)
{
    const QPointer<CustomRepeaterSources> self(this);
    QCoro::Task<CustomSourceListAccess::Outcome> saving = changeList(std::move(change), true);
    const CustomSourceListAccess::Outcome outcome = co_await saving;
    // applyOutcome has run by now, so if the same save also set an unreadable file aside, this
    // message replaces that one.
    if (self && outcome.failure)
        self->setPersistenceError(prefix + *outcome.failure);
}

void CustomRepeaterSources::applyOutcome(qint64 ticket, const CustomSourceListAccess::Outcome &outcome)
{
    // Jobs finish in the order they were asked for; their coroutines resume in that order.
    m_pending.removeIf([ticket](const PendingChange &pending) { return pending.ticket == ticket; });
    // The whole list is taken over, including what another program saved meanwhile. The finished
    // change was dropped from m_pending first, or showEntries would apply it a second time. A
    // change that holds despite a failed save is already contained in outcome.entries.
    m_saved = outcome.entries;
    showEntries();
    if (outcome.keptUnreadable)
        setPersistenceError(outcome.keptUnreadable);
}

void CustomRepeaterSources::showEntries()
{
    // With A and B saved, a pending removal of B that is shown at once and a pending addition of C
    // that is not, the result is A alone. A refusal returned by a change is ignored here.
    QList<CustomRepeaterSource> entries = m_saved;
    for (const PendingChange &pending : std::as_const(m_pending)) {
        if (pending.shownAtOnce)
            pending.change(entries);
    }
    // When a save brings what was already shown, the lists are equal and no signal is sent.
    if (entries != m_entries)
        setEntries(std::move(entries));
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
    // Refused before parsing, since tolerant mode would percent-encode inner spaces instead of
    // rejecting them.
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
    // A fragment is not sent to the server, so addresses that differ only there are the same
    // source.
    url.setFragment(QString());
    // -1 means no explicit port to QUrl. Dropping the scheme's default port makes an https address
    // with :443 equal to one without it in the duplicate check; http with :443 keeps its port.
    if ((scheme == u"https" && url.port() == 443) || (scheme == u"http" && url.port() == 80))
        url.setPort(-1);
    const QString serviceHost = serviceHostName.toLower();
    // Must follow the port step: http with :80 on the service host has lost its port by now and
    // becomes plain https. In the other order it would end up as https on port 80.
    if (scheme == u"http" && !serviceHost.isEmpty() &&
        (host == serviceHost || host == QStringLiteral("www.") + serviceHost))
        url.setScheme(QStringLiteral("https"));
    // Checked again after the edits above. User info is refused here as well, for callers that do
    // not come through addSource.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<std::variant<QUuid, QString>> CustomRepeaterSources::addSource(QString urlText)
{
    // Comes first because normaliseSourceURL refuses credentials too, but its empty result would
    // be reported as an invalid address.
    if (hasCredentials(urlText))
        co_return sourceErrorMessage(SourceError::credentialsInURL);
    const std::optional<QUrl> url = normaliseSourceURL(urlText, m_endpoints.hostName());
    if (!url)
        co_return sourceErrorMessage(SourceError::invalidURL);
    const QPointer<CustomRepeaterSources> self(this);
    // A duplicate is judged against the list as the file holds it when the addition's turn comes.
    const QUuid id = QUuid::createUuid();
    // The id is made outside the function, so the entry in the file and the id returned below are
    // the same. A returned message is a refusal, and the save then stops before writing.
    const ListChange addition =
        [id, url = *url, wanted = comparableUrl(*url)](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
        for (const CustomRepeaterSource &entry : std::as_const(entries)) {
            if (comparableUrl(entry.url) == wanted)
                return sourceErrorMessage(SourceError::duplicate);
        }
        entries.append(CustomRepeaterSource{id, url, {}, std::nullopt});
        return std::nullopt;
    };
    // Not shown at once, because the addition may still be refused as a duplicate or fail to be
    // saved.
    QCoro::Task<CustomSourceListAccess::Outcome> saving = changeList(addition, false);
    const CustomSourceListAccess::Outcome outcome = co_await saving;
    if (!self)
        co_return QString();
    if (outcome.failure)
        co_return *outcome.failure;
    // changeList has applied the outcome, so refreshSource finds the new entry. The download is
    // not awaited; the id is returned while it is still to run.
    self->refreshSource(id);
    co_return id;
}

void CustomRepeaterSources::removeSource(const QUuid &id)
{
    // Taken out of m_tasks before it is cancelled, so the ending runDownload no longer finds
    // itself there and leaves the table alone.
    if (const std::shared_ptr<SourceDownload> task = m_tasks.take(id))
        task->cancel();

    QSet<QUuid> loading = m_loading;
    loading.remove(id);
    setLoading(std::move(loading));
    QHash<QUuid, QString> errors = m_errors;
    errors.remove(id);
    setErrors(std::move(errors));
    // Gone from the window at once, even when the file keeps it until a later save.
    changeInBackground(
        [id](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
            entries.removeIf([&](const CustomRepeaterSource &entry) { return entry.id == id; });
            return std::nullopt;
        },
        kSaveListFailure);
}

std::shared_ptr<SourceDownload> CustomRepeaterSources::refreshSource(const QUuid &id)
{
    // A second request for the same id joins the running download instead of starting another.
    if (const std::shared_ptr<SourceDownload> running = m_tasks.value(id))
        return running;
    const CustomRepeaterSource *entry = entryWithId(id);
    if (!entry)
        return nullptr;
    // Copied because the pointer leads into m_entries, which a slot on the signals below or a
    // later save may replace.
    const CustomRepeaterSource copy = *entry;

    QSet<QUuid> loading = m_loading;
    loading.insert(id);
    setLoading(std::move(loading));
    QHash<QUuid, QString> errors = m_errors;
    errors.remove(id);
    setErrors(std::move(errors));

    auto download = std::make_shared<SourceDownload>(id);
    // Registered before the start, since runDownload compares this entry with its own download
    // when it ends.
    m_tasks.insert(id, download);
    runDownload(QPointer<CustomRepeaterSources>(this), copy, download);
    return download;
}

QCoro::Task<> CustomRepeaterSources::refreshAll()
{
    const QPointer<CustomRepeaterSources> self(this);
    QCoro::Task<> loading = waitForLoad();
    co_await loading;
    if (!self)
        co_return;
    // The ids are collected first because m_entries can change during each wait. An id removed
    // meanwhile gives a null download and is passed over.
    QList<QUuid> ids;
    ids.reserve(self->m_entries.size());
    for (const CustomRepeaterSource &entry : std::as_const(self->m_entries))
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

QCoro::Task<std::optional<QString>> CustomRepeaterSources::saveSources()
{
    // The change does nothing, but running it still writes the list, after the jobs queued before
    // it.
    QCoro::Task<CustomSourceListAccess::Outcome> saving =
        changeList([](QList<CustomRepeaterSource> &) -> std::optional<QString> { return std::nullopt; }, true);
    const CustomSourceListAccess::Outcome outcome = co_await saving;
    co_return outcome.failure;
}

HttpRequest CustomRepeaterSources::requestFor(const QUrl &url) const
{
    HttpRequest request(url);
    request.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalCache;
    request.timeoutMs = downloadTimeoutMs;
    // m_download is supplied from outside, so runDownload checks the body's size again itself.
    request.maxBodyBytes = maxBodyBytes;
    request.setHeader("User-Agent", QStringLiteral("Vantoro-macOS/1.0 (+%1)").arg(m_config.projectPage).toUtf8());
    return request;
}

QCoro::Task<> CustomRepeaterSources::runDownload(QPointer<CustomRepeaterSources> self, CustomRepeaterSource entry,
                                                 std::shared_ptr<SourceDownload> download)
{
    // Begins from the event loop, as a task started by the caller, never inside its call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // Stays empty on success and on cancellation; only a set message reaches m_errors at the end.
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
            // Needs no live object: sourceKey is static and endpoints is a copy. The destructor
            // cancels the downloads in m_tasks, which the test above catches.
            QCoro::Task<std::optional<MacRepeaterList>> parsing = parseInBackground(
                std::move(result.response().body), sourceKey(entry.id), endpoints, download->cancelToken());
            const std::optional<MacRepeaterList> parsed = co_await parsing;
            if (download->isCancelled() || !self) {
                // Nothing to apply.
            } else if (!parsed) {
                failure = sourceErrorMessage(SourceError::invalidCSV);
            } else if (self->entryWithId(entry.id)) {
                // Taken once and captured, so the entry shown and the entry saved carry the same
                // time.
                const double now = CustomSourceListFile::dateValue(QDateTime::currentDateTimeUtc());
                const ListChange update = [id = entry.id, repeaters = *parsed,
                                           now](QList<CustomRepeaterSource> &entries) -> std::optional<QString> {
                    // Looked up by id, as the list may come from the file after another program
                    // changed it. If the source is gone there, nothing matches and it is not added
                    // back.
                    for (CustomRepeaterSource &current : entries) {
                        if (current.id == id) {
                            current.repeaters = repeaters;
                            current.updated = now;
                        }
                    }
                    return std::nullopt;
                };
                // The new repeaters are shown even when the file cannot take them. The download
                // ends once they are saved.
                QCoro::Task<> saving = self->changeInBackground(update, kSaveRepeatersFailure);
                co_await saving;
            }
        }
    }

    if (self) {
        if (failure && !download->isCancelled() && self->entryWithId(entry.id)) {
            QHash<QUuid, QString> errors = self->m_errors;
            // entry is the copy made when the refresh began, so its repeaters are the earlier
            // ones. A source that had 12 gets the message and the suffix; one that never loaded
            // gets the message alone.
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
    // Reached when cancelled, failed or left without the object too, and last, so whoever waits on
    // the download finds errors, loading and m_tasks already settled.
    download->markFinished();
}

CustomRepeaterSource *CustomRepeaterSources::entryWithId(const QUuid &id)
{
    // The result points into m_entries and lasts only until that list is replaced, so it must not
    // be kept across a co_await or a signal.
    for (CustomRepeaterSource &entry : m_entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

void CustomRepeaterSources::setEntries(QList<CustomRepeaterSource> entries)
{
    // Stored before the signal, so slots read the new list. The test for a real difference is in
    // showEntries, not here.
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void CustomRepeaterSources::setLoading(QSet<QUuid> loading)
{
    // Signals even when the set is the same, for instance when removeSource is called for a source
    // that is not loading.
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
