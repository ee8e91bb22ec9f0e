#include "store/RepeaterData.h"

#include "core/AmateurDirectory.h"
#include "core/OfflineCacheFile.h"
#include "core/RepeaterCacheForm.h"
#include "core/Utf8Text.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/HttpClient.h"
#include "platform/UserSettings.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/RepeaterCSV.h"
#include "sources/RepeaterSourcesMerge.h"
#include "store/DiscardInBackground.h"

#include "BuildConfig.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QVariantHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace {

const QString kAmateurKey = QStringLiteral("ham");
const QString kNetworkFailure = QStringLiteral("Could not refresh repeaters, check network connection.");
const QString kRepositoriesFailure = QStringLiteral("GMRS repositories");
const QString kCacheFailure = QStringLiteral("offline cache");

// A refresh never follows another sooner than this, whatever "update_freq" says.
constexpr qint64 kShortestRefreshInterval = 60;

// Dates in the cache count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200000;
// Beyond this a date cannot be a refresh time (and would overflow the conversion).
constexpr double kLargestDateSeconds = 1e12;

std::optional<QDateTime> dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > kLargestDateSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + std::llround(seconds * 1000), Qt::UTC);
}

double referenceSecondsFromDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000;
}

// A repository address the refresh may fetch: a URL whose scheme is written exactly "https".
bool isHttpsAddress(const QString &text)
{
    if (!text.startsWith(QLatin1StringView("https:")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1StringView("https");
}

// ---- Background work (thread pool; inputs are copies) --------------------------------

std::optional<MacRepeaterList> readAmateurDirectory(const QByteArray &body, const ServiceEndpoints &endpoints)
{
    auto list = parseAmateurList(body, endpoints);
    if (!list)
        return std::nullopt;
    return std::move(list).value();
}

// Nothing when the bytes are not UTF-8.
std::optional<MacRepeaterList> readRepository(const QByteArray &body, const QString &name,
                                              const ServiceEndpoints &endpoints)
{
    const auto text = Utf8Text::decode(body);
    if (!text)
        return std::nullopt;
    return parseRepeaterCSV(*text, name, endpoints);
}

std::optional<QString> writeCacheFile(const QString &path, const RepeaterCacheForm::RepeaterCache &cache)
{
    return AtomicFile::write(path, RepeaterCacheForm::writeCache(cache));
}

// The first repeater of each site from the inputs taken in order, as one list.
MacRepeaterList mergeInBackground(const QList<MacRepeaterList> &lists)
{
    RepeaterSourcesMerge::SiteSet seen;
    return RepeaterSourcesMerge::uniqueRepeatersOfLists(lists, seen);
}

bool sameLists(const QList<MacRepeaterList> &a, const QList<MacRepeaterList> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a[i].isSharedWith(b[i]) && !(a[i].isEmpty() && b[i].isEmpty()))
            return false;
    }
    return true;
}

} // namespace

// In the coroutines below every awaited value and every coroutine argument is a named
// variable: GCC 12 may destroy temporaries of a co_await expression twice.

QString RepeaterData::runningVersion()
{
    return QString::fromLatin1(BuildConfig::shortVersion);
}

QString RepeaterData::userAgent()
{
    return QStringLiteral("Vantoro-macOS/") + runningVersion();
}

RepeaterData::RepeaterData(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console,
                           QString cacheFile, QString customSourcesFile, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_settings(settings)
    , m_console(std::move(console))
    , m_endpoints(config.serviceHost)
    , m_cacheFile(cacheFile.isEmpty() ? AppFolders::applicationSupportFile(QStringLiteral("repeaters.json"))
                                      : std::move(cacheFile))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    // Reads its list file on a worker thread, alongside the offline cache.
    m_customSources = new CustomRepeaterSources(m_http.downloadFunction(), config, customSourcesFile, this);

    m_firstRun = !QFileInfo::exists(m_cacheFile);

    // Untyped readers of these keys (the windows) see the settings table's defaults.
    QVariantHash defaults;
    for (const QLatin1StringView name : {UserSettings::Names::showHamRepeaters, UserSettings::Names::showGmrsRepeaters,
                                         UserSettings::Names::showUnavailableRepeaters, UserSettings::Names::units,
                                         UserSettings::Names::updateFrequency})
        defaults.insert(name, UserSettings::tableDefault(name));
    m_settings.registerDefaults(defaults);

    connect(m_customSources, &CustomRepeaterSources::entriesChanged, this, [this] {
        takeCustomRepeaters();
        // Until the load is applied its own merge takes them in: repeaters never shows the
        // custom sources without the cache.
        if (!m_loading)
            rebuildRepeaters();
    });
    // Runs on by itself; the window shows meanwhile.
    loadCache();
}

RepeaterData::~RepeaterData()
{
    // The custom sources die with the QObject part, after this object is gone.
    disconnect(m_customSources, nullptr, this, nullptr);
}

// ---- Published state ------------------------------------------------------------------

void RepeaterData::setFirstRun(bool firstRun)
{
    m_firstRun = firstRun;
    emit firstRunChanged();
}

void RepeaterData::setShowUpdateMsg(bool show)
{
    m_showUpdateMsg = show;
    emit showUpdateMsgChanged();
}

void RepeaterData::setRepeaters(MacRepeaterList repeaters)
{
    m_repeaters = std::move(repeaters);
    emit repeatersChanged();
}

void RepeaterData::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
}

void RepeaterData::setLastUpdated(const std::optional<QDateTime> &lastUpdated)
{
    m_lastUpdated = lastUpdated;
    emit lastUpdatedChanged();
}

void RepeaterData::setUpdateData(const std::optional<UpdateData> &data)
{
    m_updateData = data;
    emit updateDataChanged();
}

void RepeaterData::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

QDateTime RepeaterData::now() const
{
    return m_clock();
}

// ---- Cache ----------------------------------------------------------------------------

struct RepeaterData::LoadedCache {
    std::optional<RepeaterSources> sources; // nothing without a usable cache
    std::optional<QDateTime> date;
    QList<MacRepeaterList> inputs; // the cached lists, then the custom sources' lists
    MacRepeaterList merged;
    std::optional<QString> problem; // why an existing cache file could not be used
};

QCoro::Task<> RepeaterData::loadCache()
{
    QPointer<RepeaterData> self(this);
    // Done once the load is applied (or abandoned with the store).
    QPromise<void> applied;
    m_load = applied.future();
    applied.start();
    // Started from the event loop, so that the window being built at start does not share
    // the processor with the read; its result is applied later still.
    QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await yielding;
    if (!self)
        co_return;
    const QFuture<LoadedCache> reading = QtConcurrent::run([path = m_cacheFile] {
        LoadedCache loaded;
        OfflineCacheFile::ReadOutcome outcome = OfflineCacheFile::read(path);
        if (!outcome.cache && !outcome.missing)
            loaded.problem = outcome.problem;
        if (auto &cache = outcome.cache) {
            if (const auto date = dateFromReferenceSeconds(cache->date)) {
                RepeaterSources sources;
                for (auto &[key, list] : cache->sources)
                    sources.insert_or_assign(key, std::move(list));
                for (const auto &[key, list] : sources)
                    loaded.inputs.append(list);
                loaded.sources = std::move(sources);
                loaded.date = date;
            } else {
                loaded.problem = QStringLiteral("its date is out of range");
            }
        }
        return loaded;
    });
    // The custom source list is read on a worker of its own meanwhile.
    QCoro::Task<> listLoading = m_customSources->waitForLoad();
    co_await listLoading;
    if (!self)
        co_return;
    LoadedCache read = co_await reading;
    if (!self)
        co_return;
    read.inputs.append(m_customLists);
    const QFuture<LoadedCache> merging = QtConcurrent::run([loaded = std::move(read)]() mutable {
        loaded.merged = mergeInBackground(loaded.inputs);
        return std::move(loaded);
    });
    LoadedCache loaded = co_await merging;
    if (!self)
        co_return;
    applyLoadedCache(std::move(loaded));
    applied.finish();
}

void RepeaterData::applyLoadedCache(LoadedCache loaded)
{
    if (loaded.problem)
        m_console.writeLine(OfflineCacheFile::unreadableLine(*loaded.problem));
    if (loaded.sources) {
        m_sources = std::move(*loaded.sources);
        setLastUpdated(loaded.date);
    }
    QList<MacRepeaterList> inputs = mergeInputs();
    if (sameLists(inputs, loaded.inputs)) {
        ++m_dataRevision;
        applyRebuild(++m_requestedRebuild, std::move(loaded.merged), std::move(inputs));
    } else {
        // The custom sources changed while the cache was read.
        rebuildRepeaters();
    }
    setLoading(false);
}

QCoro::Task<> RepeaterData::waitForLoad()
{
    QPointer<RepeaterData> self(this);
    while (self && m_loading) {
        const QFuture<void> load = m_load;
        if (load.isFinished()) {
            // Its own coroutine applies it from the event loop.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await pause;
        } else {
            co_await load;
        }
    }
}

void RepeaterData::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged();
}

QCoro::Task<std::optional<QString>> RepeaterData::saveCache()
{
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = referenceSecondsFromDate(m_lastUpdated.value_or(now()));
    for (const auto &[key, list] : m_sources)
        cache.sources.insert_or_assign(key, list);
    const QFuture<std::optional<QString>> writing = QtConcurrent::run(writeCacheFile, m_cacheFile, std::move(cache));
    std::optional<QString> error = co_await writing;
    co_return error;
}

// ---- Merge ----------------------------------------------------------------------------

void RepeaterData::takeCustomRepeaters()
{
    m_customLists.clear();
    for (const auto &entry : m_customSources->entries())
        m_customLists.append(entry.repeaters);
    MacRepeaterList custom;
    for (const MacRepeaterList &list : std::as_const(m_customLists)) {
        if (custom.isEmpty())
            custom = list; // shared, not copied
        else
            custom.append(list);
    }
    m_customRepeaters = std::move(custom);
}

QList<MacRepeaterList> RepeaterData::mergeInputs() const
{
    QList<MacRepeaterList> lists;
    lists.reserve(qsizetype(m_sources.size()) + m_customLists.size());
    for (const auto &[key, list] : m_sources)
        lists.append(list);
    // The entries' own lists rather than their concatenation: they stay the same lists until a
    // source changes, which lets an unchanged merge be recognised.
    lists.append(m_customLists);
    return lists;
}

bool RepeaterData::reuseMerge(const QList<MacRepeaterList> &inputs)
{
    // Lists are shared, never changed in place: the same list data means the same repeaters.
    if (m_appliedRebuild != m_requestedRebuild || !sameLists(inputs, m_mergedInputs))
        return false;
    applyRebuild(++m_requestedRebuild, m_repeaters, inputs);
    return true;
}

QCoro::Task<> RepeaterData::rebuildRepeaters()
{
    ++m_dataRevision;
    QList<MacRepeaterList> inputs = mergeInputs();
    if (reuseMerge(inputs))
        co_return;
    const qint64 rebuild = ++m_requestedRebuild;
    const QFuture<MacRepeaterList> merge = QtConcurrent::run(mergeInBackground, inputs);
    m_latestMerge = merge;
    QPointer<RepeaterData> self(this);
    MacRepeaterList merged = co_await merge;
    if (!self)
        co_return;
    applyRebuild(rebuild, std::move(merged), std::move(inputs));
}

void RepeaterData::applyRebuild(qint64 rebuild, MacRepeaterList merged, QList<MacRepeaterList> inputs)
{
    // A newer merge that finished first already holds everything this one had.
    if (rebuild <= m_appliedRebuild)
        return;
    m_appliedRebuild = rebuild;
    // The previous list and its inputs may hold the last references to replaced records.
    QList<MacRepeaterList> previous = std::exchange(m_mergedInputs, std::move(inputs));
    previous.append(std::exchange(m_repeaters, {}));
    discardInBackground(std::move(previous));
    setRepeaters(std::move(merged));
    emit mergeApplied();
}

QCoro::Task<> RepeaterData::waitForRebuilds()
{
    QPointer<RepeaterData> self(this);
    while (self && m_appliedRebuild < m_requestedRebuild) {
        const QFuture<MacRepeaterList> merge = m_latestMerge;
        if (merge.isFinished()) {
            // Its own coroutine applies it from the event loop.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(1));
            co_await pause;
        } else {
            co_await merge;
        }
    }
}

// ---- Refresh --------------------------------------------------------------------------

QCoro::Task<RepeaterData::FetchResult> RepeaterData::fetchData(QUrl url, ServiceTransferLimits limits)
{
    HttpRequest request(std::move(url));
    request.timeoutMs = kFetchTimeoutMs;
    request.maxBodyBytes = limits.maxBodyBytes;
    request.deadlineMs = limits.deadlineMs;
    request.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    request.setHeader("User-Agent", userAgent().toUtf8());
    QCoro::Task<HttpResult> getting = m_http.get(std::move(request));
    HttpResult result = co_await getting;
    if (!result.isSuccess())
        co_return FetchResult{{}, result.failureOrBadStatus(), result.isFailure() ? 0 : result.response().statusCode};
    co_return FetchResult{std::move(result.response().body), std::nullopt};
}

QCoro::Task<> RepeaterData::refreshIfDue()
{
    QPointer<RepeaterData> self(this);
    QCoro::Task<> loading = waitForLoad();
    co_await loading;
    if (!self)
        co_return;
    if (!m_lastUpdated) {
        QCoro::Task<> refreshing = refresh();
        co_await refreshing;
        co_return;
    }
    const qint64 ageMs = m_lastUpdated->msecsTo(now());
    // Any stored number counts, a negative one as the shortest interval; anything else is the
    // setting's default.
    const qint64 stored =
        m_settings.integerValue(UserSettings::Names::updateFrequency).value_or(m_settings.updateFrequency());
    const qint64 interval = std::max(stored, kShortestRefreshInterval);
    // Data dated in the future (a clock that was set back) has no known age: refresh it.
    if (ageMs < 0 || ageMs >= interval * 1000) {
        QCoro::Task<> refreshing = refresh();
        co_await refreshing;
    }
}

QCoro::Task<> RepeaterData::refresh()
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<RepeaterData> self(this);
    // Every way out of the refresh clears busy, an exception from awaited work included.
    const auto clearBusy = qScopeGuard([self] {
        if (self)
            self->setBusy(false);
    });
    emit refreshStarted();
    // The service's lists replace the cached ones, never the other way round.
    QCoro::Task<> loading = waitForLoad();
    co_await loading;
    if (!self)
        co_return;

    // Runs alongside the service downloads; its outcome does not change theirs.
    QCoro::Task<> customRefresh = m_customSources->refreshAll();

    QCoro::Task<> downloading = downloadFromService();
    co_await downloading;
    if (!self)
        co_return;
    co_await customRefresh;
    if (!self)
        co_return;
    // The custom sources' last change may still be merging.
    QCoro::Task<> merging = waitForRebuilds();
    co_await merging;
}

QCoro::Task<> RepeaterData::downloadFromService()
{
    QPointer<RepeaterData> self(this);
    const ServiceEndpoints endpoints = m_endpoints;

    const QUrl directoryUrl = endpoints.amateurDirectory();
    QCoro::Task<FetchResult> fetchingDirectory = fetchData(directoryUrl, ServiceTransferLimits::amateurDirectory());
    FetchResult directory = co_await fetchingDirectory;
    if (!self)
        co_return;
    if (!directory.ok()) {
        m_console.writeLine(kNetworkFailure);
        emit refreshFailed(RefreshFailure::fromRequest(*directory.failure, directory.status));
        co_return;
    }
    const QFuture<std::optional<MacRepeaterList>> readingDirectory =
        QtConcurrent::run(readAmateurDirectory, std::exchange(directory.body, {}), endpoints);
    const std::optional<MacRepeaterList> amateur = co_await readingDirectory;
    if (!self)
        co_return;
    if (!amateur || amateur->isEmpty()) {
        m_console.writeLine(kNetworkFailure);
        emit refreshFailed(RefreshFailure::unreadable());
        co_return;
    }
    m_sources.insert_or_assign(kAmateurKey, *amateur);
    emit refreshSucceeded();

    QStringList failures;
    const QUrl indexUrl = endpoints.repositoryIndex();
    QCoro::Task<FetchResult> fetchingIndex = fetchData(indexUrl, ServiceTransferLimits::repositoryIndex());
    const FetchResult indexReply = co_await fetchingIndex;
    if (!self)
        co_return;
    std::optional<RepositoryIndex> index;
    if (indexReply.ok()) {
        auto parsed = parseRepositoryIndex(indexReply.body);
        if (parsed)
            index = std::move(parsed).value();
    }
    if (!index) {
        failures.append(kRepositoriesFailure);
    } else {
        std::vector<std::pair<QString, QString>> members(index->begin(), index->end());
        std::sort(members.begin(), members.end(),
                  [](const auto &a, const auto &b) { return compareCodePoints(a.first, b.first) < 0; });
        for (const auto &[name, address] : members) {
            if (!isHttpsAddress(address))
                continue;
            const QUrl url(address, QUrl::StrictMode);
            QCoro::Task<FetchResult> fetchingRepository = fetchData(url, ServiceTransferLimits::gmrsRepository());
            FetchResult csv = co_await fetchingRepository;
            if (!self)
                co_return;
            if (!csv.ok()) {
                failures.append(name);
                continue;
            }
            const QFuture<std::optional<MacRepeaterList>> readingRepository =
                QtConcurrent::run(readRepository, std::exchange(csv.body, {}), name, endpoints);
            const std::optional<MacRepeaterList> list = co_await readingRepository;
            if (!self)
                co_return;
            if (!list || list->isEmpty()) {
                failures.append(name);
                continue;
            }
            m_sources.insert_or_assign(name, *list);
        }
    }

    setLastUpdated(now());
    QCoro::Task<> rebuilding = rebuildRepeaters();
    co_await rebuilding;
    if (!self)
        co_return;
    QCoro::Task<std::optional<QString>> saving = saveCache();
    const std::optional<QString> cacheError = co_await saving;
    if (!self)
        co_return;
    if (cacheError)
        failures.append(kCacheFailure);
    if (!failures.isEmpty())
        m_console.writeLine(QStringLiteral("Updated amateur repeaters. Could not update: ") +
                            failures.join(QLatin1StringView(", ")) +
                            QStringLiteral(". Previous data was kept where available."));
}

// ---- Update check ---------------------------------------------------------------------

QCoro::Task<> RepeaterData::checkForUpdate()
{
    const std::optional<QString> running = runningVersion();
    if (m_firstRun)
        co_return;
    QPointer<RepeaterData> self(this);
    const QUrl url = m_endpoints.updateCheck();
    QCoro::Task<FetchResult> fetching = fetchData(url, ServiceTransferLimits::updateRecord());
    const FetchResult reply = co_await fetching;
    if (!self)
        co_return;
    if (!reply.ok()) {
        m_console.writeLine(QStringLiteral("Could not check version."));
        co_return;
    }
    const auto decoded = UpdateData::fromJson(reply.body);
    if (!decoded) {
        m_console.writeLine(QStringLiteral("Could not decode the version information: ") + decoded.error());
        co_return;
    }
    setUpdateData(*decoded);
    if (decoded->version != running)
        setShowUpdateMsg(true);
}
