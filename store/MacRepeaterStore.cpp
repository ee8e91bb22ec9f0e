#include "store/MacRepeaterStore.h"

#include "core/AmateurDirectory.h"
#include "core/RepeaterCacheForm.h"
#include "core/RepeaterSearch.h"
#include "core/RepeaterSearchIndex.h"
#include "core/RepeaterSearchScheduler.h"
#include "core/SurfaceDistance.h"
#include "core/Utf8Text.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/CancelToken.h"
#include "platform/HttpClient.h"
#include "platform/LocationService.h"
#include "platform/NominatimPlaceSearch.h"
#include "platform/QtLocationService.h"
#include "platform/SettingsStore.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/RepeaterCSV.h"
#include "sources/RepeaterSourcesMerge.h"

#include "BuildConfig.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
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

const QString kMapStyleKey = QStringLiteral("mapStyle");
const QString kLatitudeKey = QStringLiteral("macLatitude");
const QString kLongitudeKey = QStringLiteral("macLongitude");
const QString kUpdateFrequencyKey = QStringLiteral("update_freq");
const QString kShowAmateurKey = QStringLiteral("show_ham_repeaters");
const QString kShowGMRSKey = QStringLiteral("show_gmrs_repeaters");
const QString kShowUnavailableKey = QStringLiteral("show_unavailable_repeaters");
constexpr qint64 kDefaultUpdateFrequency = 3600;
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

bool isValidCoordinate(double latitude, double longitude)
{
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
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
MacRepeaterList mergeLists(const QList<MacRepeaterList> &lists, RepeaterSourcesMerge::SiteSet &seen)
{
    return RepeaterSourcesMerge::uniqueRepeatersOfLists(lists, seen);
}

MacRepeaterList mergeInBackground(const QList<MacRepeaterList> &lists)
{
    RepeaterSourcesMerge::SiteSet seen;
    return mergeLists(lists, seen);
}

// Freeing a hundred thousand records or sites takes long enough to be seen; the thread pool
// does it instead. Shared texts and lists count their references atomically, so the last
// release may happen on any thread.
template <typename T> void discardInBackground(T value)
{
    const QFuture<void> disposal = QtConcurrent::run([discarded = std::move(value)] { Q_UNUSED(discarded); });
    Q_UNUSED(disposal);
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

QString MacRepeaterStore::runningVersion()
{
    return QString::fromLatin1(BuildConfig::shortVersion);
}

QString MacRepeaterStore::userAgent()
{
    return QStringLiteral("Vantoro-macOS/") + runningVersion();
}

MacRepeaterStore::MacRepeaterStore(HttpClient &http, SettingsStore &settings, const AppConfig &config, Console console,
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
    // The platform's own position source and geocoder until others are set.
    m_defaultPlaceSearch =
        std::make_unique<NominatimPlaceSearch>(m_http, config.geocoderUrl, placeSearchUserAgent(config.projectPage));
    m_placeSearchService = m_defaultPlaceSearch.get();
    setLocationService(new QtLocationService(this));

    if (const auto name = m_settings.textValue(kMapStyleKey))
        m_mapStyle = mapStyleFromName(*name).value_or(MapStyle::standard);

    m_searchScheduler = new RepeaterSearchScheduler(this);
    m_mapSearchScheduler = new RepeaterSearchScheduler(this);
    // Reads its list file at once.
    m_customSources = new CustomRepeaterSources(m_http.downloadFunction(), config, customSourcesFile, this);

    m_firstRun = !QFileInfo::exists(m_cacheFile);

    m_settings.registerDefaults(QVariantHash{
        {QStringLiteral("show_ham_repeaters"), true},
        {QStringLiteral("show_gmrs_repeaters"), true},
        {QStringLiteral("show_unavailable_repeaters"), false},
        {QStringLiteral("units"), QStringLiteral("km")},
        {kUpdateFrequencyKey, kDefaultUpdateFrequency},
    });

    const auto latitude = m_settings.numberValue(kLatitudeKey);
    const auto longitude = m_settings.numberValue(kLongitudeKey);
    if (latitude && longitude && isValidCoordinate(*latitude, *longitude))
        m_center = GeoCoordinate{*latitude, *longitude};

    // Taken before the cache is merged, so that the first merge of the observation below finds
    // its lists unchanged and is not done twice. Nothing can watch the store before it exists.
    takeCustomRepeaters();
    loadCache();

    connect(m_customSources, &CustomRepeaterSources::entriesChanged, this, [this] {
        takeCustomRepeaters();
        rebuildRepeaters();
    });
    takeCustomRepeaters();
    rebuildRepeatersNow();
}

MacRepeaterStore::~MacRepeaterStore()
{
    // The custom sources die with the store's QObject part, after this object is gone.
    disconnect(m_customSources, nullptr, this, nullptr);
}

// ---- Published state ------------------------------------------------------------------

void MacRepeaterStore::setMapStyle(MapStyle style)
{
    m_mapStyle = style;
    emit mapStyleChanged();
    saveMapStyle();
}

void MacRepeaterStore::setFirstRun(bool firstRun)
{
    m_firstRun = firstRun;
    emit firstRunChanged();
}

void MacRepeaterStore::setShowUpdateMsg(bool show)
{
    m_showUpdateMsg = show;
    emit showUpdateMsgChanged();
}

void MacRepeaterStore::setSelectedID(const std::optional<QString> &id)
{
    m_selectedID = id;
    emit selectedIDChanged();
}

void MacRepeaterStore::setDestination(const std::optional<GeoCoordinate> &destination)
{
    m_destination = destination;
    emit destinationChanged();
}

void MacRepeaterStore::setRepeaters(MacRepeaterList repeaters)
{
    m_repeaters = std::move(repeaters);
    emit repeatersChanged();
}

void MacRepeaterStore::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged();
}

void MacRepeaterStore::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    emit messageChanged();
}

void MacRepeaterStore::setLastUpdated(const std::optional<QDateTime> &lastUpdated)
{
    m_lastUpdated = lastUpdated;
    emit lastUpdatedChanged();
}

void MacRepeaterStore::setUpdateData(const std::optional<UpdateData> &data)
{
    m_updateData = data;
    emit updateDataChanged();
}

void MacRepeaterStore::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

QDateTime MacRepeaterStore::now() const
{
    return m_clock();
}

void MacRepeaterStore::saveMapStyle()
{
    m_settings.setText(kMapStyleKey, mapStyleName(m_mapStyle));
}

// ---- Cache ----------------------------------------------------------------------------

void MacRepeaterStore::loadCache()
{
    QFile file(m_cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Mapped rather than read: the document is tens of megabytes and is needed only once.
    std::optional<RepeaterCacheForm::RepeaterCache> cache;
    if (const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
        cache = RepeaterCacheForm::readCache(QByteArrayView(mapped, file.size()));
        file.unmap(const_cast<uchar *>(mapped));
    } else {
        cache = RepeaterCacheForm::readCache(file.readAll());
    }
    file.close();
    if (!cache)
        return;
    const auto date = dateFromReferenceSeconds(cache->date);
    if (!date)
        return;
    m_sources.clear();
    for (auto &[key, list] : cache->sources)
        m_sources.insert_or_assign(key, std::move(list));
    setLastUpdated(date);
    rebuildRepeatersNow();
}

QCoro::Task<std::optional<QString>> MacRepeaterStore::saveCache()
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

void MacRepeaterStore::takeCustomRepeaters()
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

QList<MacRepeaterList> MacRepeaterStore::mergeInputs() const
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

bool MacRepeaterStore::reuseMerge(const QList<MacRepeaterList> &inputs)
{
    // Lists are shared, never changed in place: the same list data means the same repeaters.
    if (m_appliedRebuild != m_requestedRebuild || !sameLists(inputs, m_mergedInputs))
        return false;
    applyRebuild(++m_requestedRebuild, m_repeaters, inputs);
    return true;
}

void MacRepeaterStore::rebuildRepeatersNow()
{
    ++m_dataRevision;
    QList<MacRepeaterList> inputs = mergeInputs();
    if (reuseMerge(inputs))
        return;
    const qint64 rebuild = ++m_requestedRebuild;
    RepeaterSourcesMerge::SiteSet seen;
    MacRepeaterList merged = mergeLists(inputs, seen);
    discardInBackground(std::move(seen));
    applyRebuild(rebuild, std::move(merged), std::move(inputs));
}

QCoro::Task<> MacRepeaterStore::rebuildRepeaters()
{
    ++m_dataRevision;
    QList<MacRepeaterList> inputs = mergeInputs();
    if (reuseMerge(inputs))
        co_return;
    const qint64 rebuild = ++m_requestedRebuild;
    const QFuture<MacRepeaterList> merge = QtConcurrent::run(mergeInBackground, inputs);
    m_latestMerge = merge;
    QPointer<MacRepeaterStore> self(this);
    MacRepeaterList merged = co_await merge;
    if (!self)
        co_return;
    applyRebuild(rebuild, std::move(merged), std::move(inputs));
}

void MacRepeaterStore::applyRebuild(qint64 rebuild, MacRepeaterList merged, QList<MacRepeaterList> inputs)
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
    if (m_selectedID) {
        const QString &id = *m_selectedID;
        const bool present =
            std::any_of(m_repeaters.cbegin(), m_repeaters.cend(), [&id](const MacRepeater &r) { return r.id == id; });
        if (!present)
            setSelectedID(std::nullopt);
    }
    scheduleSearch(0);
}

QCoro::Task<> MacRepeaterStore::waitForRebuilds()
{
    QPointer<MacRepeaterStore> self(this);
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

// ---- Search ---------------------------------------------------------------------------

void MacRepeaterStore::setQuery(const QString &query)
{
    m_query = query;
    emit queryChanged();
    dismissPlaceSearch();
    scheduleSearch(kSearchDelayNanoseconds);
}

SearchSnapshot MacRepeaterStore::searchSnapshot()
{
    // repeaters is only ever replaced, never changed in place: the index stays valid for as
    // long as it shares the list.
    if (!m_searchIndex || !m_searchIndex->records().isSharedWith(m_repeaters))
        m_searchIndex = std::make_shared<const RepeaterSearchIndex>(m_repeaters);
    SearchSnapshot snapshot;
    snapshot.repeaters = m_searchIndex;
    snapshot.query = m_query;
    snapshot.center = m_center;
    snapshot.showAmateur = m_settings.boolValue(kShowAmateurKey);
    snapshot.showGMRS = m_settings.boolValue(kShowGMRSKey);
    snapshot.showUnavailable = m_settings.boolValue(kShowUnavailableKey);
    return snapshot;
}

void MacRepeaterStore::scheduleSearch(quint64 delayNanoseconds)
{
    const SearchSnapshot snapshot = searchSnapshot();

    // While a merge is still running, repeaters is older than dataRevision says. A map set
    // computed now would carry the new revision in its key, and the merge's own search would
    // then find the key unchanged and keep the old set; the map waits for that search.
    const bool repeatersCurrent = m_appliedRebuild == m_requestedRebuild;
    const QString key = RepeaterSearch::mapFilterKey(m_dataRevision, snapshot);
    if (repeatersCurrent && key != m_mapFilterKey) {
        m_mapFilterKey = key;
        m_mapSearchScheduler->schedule(
            delayNanoseconds,
            [snapshot](const CancellationCheck &isCancelled) {
                // A cancelled search's result is never applied.
                return RepeaterSearch::filterRepeaters(snapshot, FilterMode::map, isCancelled)
                    .value_or(RepeaterSelection());
            },
            [this](const RepeaterSearchOutcome &outcome) {
                if (!outcome.succeeded())
                    return;
                ++m_mapRevision;
                setMapRepeaters(outcome.repeaters());
            });
    }

    setFiltering(true);
    m_searchScheduler->schedule(
        delayNanoseconds,
        [snapshot](const CancellationCheck &isCancelled) {
            // Copied here rather than on the main thread: a text query can match most records.
            const auto found = RepeaterSearch::filterRepeaters(snapshot, FilterMode::list, isCancelled);
            return RepeaterSelection(found ? found->toList() : MacRepeaterList());
        },
        [this, query = snapshot.query](const RepeaterSearchOutcome &outcome) {
            if (outcome.succeeded())
                applyNearby(query, outcome.repeaters().toList());
            setFiltering(false);
        });
}

void MacRepeaterStore::applyNearby(const QString &query, const MacRepeaterList &nearby)
{
    // Observers are not woken for the same list again.
    if (nearby != m_nearby)
        setNearby(nearby);
    setAppliedQuery(query);
}

void MacRepeaterStore::updateMapCenter(double latitude, double longitude)
{
    if (!isValidCoordinate(latitude, longitude))
        return;
    if (latitude == m_center.latitude && longitude == m_center.longitude)
        return;
    const GeoCoordinate previous = m_center;
    setCenter(GeoCoordinate{latitude, longitude});
    m_settings.setNumber(kLatitudeKey, latitude);
    m_settings.setNumber(kLongitudeKey, longitude);
    if (SurfaceDistance::meters(previous, m_center) > kCenterMoveThresholdMeters)
        scheduleSearch(kSearchDelayNanoseconds);
}

void MacRepeaterStore::setNearby(MacRepeaterList nearby)
{
    // A replaced list may hold the last references to many records.
    discardInBackground(std::exchange(m_nearby, std::move(nearby)));
    emit nearbyChanged();
}

void MacRepeaterStore::setMapRepeaters(RepeaterSelection repeaters)
{
    discardInBackground(std::exchange(m_mapRepeaters, std::move(repeaters)));
    emit mapRepeatersChanged();
}

void MacRepeaterStore::setAppliedQuery(const QString &query)
{
    m_appliedQuery = query;
    emit appliedQueryChanged();
}

void MacRepeaterStore::setFiltering(bool filtering)
{
    m_filtering = filtering;
    emit filteringChanged();
}

void MacRepeaterStore::setCenter(const GeoCoordinate &center)
{
    m_center = center;
    emit centerChanged();
}

// ---- Refresh --------------------------------------------------------------------------

QCoro::Task<MacRepeaterStore::FetchResult> MacRepeaterStore::fetchData(QUrl url)
{
    HttpRequest request(std::move(url));
    request.timeoutMs = kFetchTimeoutMs;
    request.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    request.setHeader("User-Agent", userAgent().toUtf8());
    QCoro::Task<HttpResult> getting = m_http.get(std::move(request));
    HttpResult result = co_await getting;
    if (!result.isSuccess())
        co_return FetchResult{{}, result.failureOrBadStatus(), result.isFailure() ? 0 : result.response().statusCode};
    co_return FetchResult{std::move(result.response().body), std::nullopt};
}

QCoro::Task<> MacRepeaterStore::refreshIfDue()
{
    if (!m_lastUpdated) {
        QCoro::Task<> refreshing = refresh();
        co_await refreshing;
        co_return;
    }
    const qint64 ageMs = m_lastUpdated->msecsTo(now());
    const qint64 interval = std::max(m_settings.integerValue(kUpdateFrequencyKey).value_or(kDefaultUpdateFrequency),
                                     kShortestRefreshInterval);
    // Data dated in the future (a clock that was set back) has no known age: refresh it.
    if (ageMs < 0 || ageMs >= interval * 1000) {
        QCoro::Task<> refreshing = refresh();
        co_await refreshing;
    }
}

QCoro::Task<> MacRepeaterStore::refresh()
{
    if (m_busy)
        co_return;
    setBusy(true);
    setMessage(std::nullopt);
    QPointer<MacRepeaterStore> self(this);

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
    if (!self)
        co_return;
    setBusy(false);
}

QCoro::Task<> MacRepeaterStore::downloadFromService()
{
    QPointer<MacRepeaterStore> self(this);
    const ServiceEndpoints endpoints = m_endpoints;

    const QUrl directoryUrl = endpoints.amateurDirectory();
    QCoro::Task<FetchResult> fetchingDirectory = fetchData(directoryUrl);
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
    QCoro::Task<FetchResult> fetchingIndex = fetchData(indexUrl);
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
            QCoro::Task<FetchResult> fetchingRepository = fetchData(url);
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

QCoro::Task<> MacRepeaterStore::checkForUpdate()
{
    const std::optional<QString> running = runningVersion();
    if (m_firstRun)
        co_return;
    QPointer<MacRepeaterStore> self(this);
    const QUrl url = m_endpoints.updateCheck();
    QCoro::Task<FetchResult> fetching = fetchData(url);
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

// ---- Location and place search ---------------------------------------------------------

namespace {

const QString kLocationUnavailable =
    QStringLiteral("Location access is unavailable. Enable Vantoro in System Settings → Privacy & Security → "
                   "Location Services, or search for a place or Maidenhead grid.");
const QString kLocationDenied = QStringLiteral(
    "Location access was denied. Search for a place or grid, or enable location access in System Settings.");
const QString kUnnamedPlace = QStringLiteral("Place");

} // namespace

QByteArray MacRepeaterStore::placeSearchUserAgent(const QString &projectPage)
{
    return (userAgent() + QStringLiteral(" (+") + projectPage + u')').toUtf8();
}

void MacRepeaterStore::setLocationService(LocationService *service)
{
    if (!service || service == m_manager)
        return;
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = service;
    // The store as context: answers from other threads are queued to the store's thread, and
    // answers that come after the store is gone are dropped.
    connect(m_manager, &LocationService::authorizationChanged, this,
            &MacRepeaterStore::locationManagerDidChangeAuthorization);
    connect(m_manager, &LocationService::locationsUpdated, this, &MacRepeaterStore::locationManagerDidUpdateLocations);
    connect(m_manager, &LocationService::failed, this, &MacRepeaterStore::locationManagerDidFailWithError);
}

void MacRepeaterStore::setPlaceSearchService(PlaceSearchService *service)
{
    if (!service || service == m_placeSearchService)
        return;
    // A search of the previous service would never be answered into the panel.
    dismissPlaceSearch();
    m_placeSearchService = service;
    if (m_defaultPlaceSearch.get() != service)
        m_defaultPlaceSearch.reset();
}

void MacRepeaterStore::setLocation(const std::optional<GeoCoordinate> &location)
{
    m_location = location;
    emit locationChanged();
}

void MacRepeaterStore::setPlaceSearch(PlaceSearchState state)
{
    m_placeSearch = std::move(state);
    emit placeSearchChanged();
}

void MacRepeaterStore::locateUser()
{
    m_locationRequested = true;
    const LocationAuthorization status = m_manager->authorizationStatus();
    if (status == LocationAuthorization::authorized)
        m_manager->requestLocation();
    else if (status == LocationAuthorization::notDetermined)
        m_manager->requestWhenInUseAuthorization();
    else
        setMessage(kLocationUnavailable);
}

void MacRepeaterStore::locationManagerDidChangeAuthorization()
{
    if (!m_locationRequested)
        return;
    const LocationAuthorization status = m_manager->authorizationStatus();
    if (status == LocationAuthorization::authorized) {
        m_manager->requestLocation();
    } else if (status == LocationAuthorization::denied || status == LocationAuthorization::restricted) {
        m_locationRequested = false;
        setMessage(kLocationDenied);
    }
}

void MacRepeaterStore::locationManagerDidUpdateLocations(const QList<GeoCoordinate> &fixes)
{
    // Applied whenever they come, asked for or not.
    if (fixes.isEmpty())
        return;
    const GeoCoordinate newest = fixes.last();
    setLocation(newest);
    setDestination(newest);
    updateMapCenter(newest.latitude, newest.longitude);
    m_locationRequested = false;
}

void MacRepeaterStore::locationManagerDidFailWithError(const QString &description)
{
    m_console.writeLine(QStringLiteral("Could not get your location: ") + description);
    m_locationRequested = false;
}

void MacRepeaterStore::submitSearch()
{
    dismissPlaceSearch();
    const QString text = m_query.trimmed();
    if (text.isEmpty())
        return;
    if (const auto square = gridCoordinate(text)) {
        setSelectedID(std::nullopt);
        setDestination(*square);
        setQuery(QString());
        dismissPlaceSearch();
        scheduleSearch(kSearchDelayNanoseconds);
        updateMapCenter(square->latitude, square->longitude);
        return;
    }
    PlaceSearchState state;
    state.showing = true;
    state.loading = true;
    state.query = text;
    state.request = QUuid::createUuid();
    const QUuid request = *state.request;
    setPlaceSearch(std::move(state));
    m_searchTask = CancelToken::create();
    // Runs on by itself; m_searchTask is what stops it.
    searchPlaces(text, request);
}

QCoro::Task<> MacRepeaterStore::searchPlaces(QString text, QUuid request)
{
    QPointer<MacRepeaterStore> self(this);
    const std::shared_ptr<CancelToken> task = m_searchTask ? m_searchTask : CancelToken::create();
    const std::shared_ptr<CancelToken> search = CancelToken::create();
    m_search = search;
    const PlaceSearchRegion region{m_center, kPlaceSearchRegionMeters, kPlaceSearchRegionMeters};
    QCoro::Task<PlaceSearchAnswer> searching = m_placeSearchService->search(text, region, search);
    const PlaceSearchAnswer answer = co_await searching;
    if (!self || task->isCancelled() || search->isCancelled())
        co_return;
    if (m_search == search)
        m_search.reset();
    if (m_searchTask == task)
        m_searchTask.reset();

    PlaceSearchState next = m_placeSearch;
    if (answer.error) {
        next.finishPlaceSearch({}, QStringLiteral("Place search failed: ") + *answer.error, request);
    } else {
        QList<PlaceResult> results;
        results.reserve(answer.items.size());
        for (const PlaceSearchItem &item : answer.items) {
            if (!isValidCoordinate(item.coordinate.latitude, item.coordinate.longitude))
                continue;
            results.append(PlaceResult{QUuid::createUuid(), item.name.value_or(kUnnamedPlace),
                                       item.addressTitle.value_or(QString()), item.coordinate.latitude,
                                       item.coordinate.longitude});
        }
        next.finishPlaceSearch(std::move(results), std::nullopt, request);
    }
    setPlaceSearch(std::move(next));
}

void MacRepeaterStore::choosePlace(const QUuid &id)
{
    PlaceSearchState next = m_placeSearch;
    const std::optional<PlaceResult> place = next.takePlaceResult(id);
    if (!place)
        return;
    setPlaceSearch(std::move(next));
    cancelPlaceSearchTask();
    setSelectedID(std::nullopt);
    setDestination(GeoCoordinate{place->latitude, place->longitude});
    setQuery(QString());
    dismissPlaceSearch();
    scheduleSearch(kSearchDelayNanoseconds);
    updateMapCenter(place->latitude, place->longitude);
}

void MacRepeaterStore::dismissPlaceSearch()
{
    cancelPlaceSearchTask();
    if (!m_placeSearch.showing)
        return;
    PlaceSearchState next = m_placeSearch;
    next.showing = false;
    next.loading = false;
    next.results.clear();
    next.error.reset();
    next.request.reset();
    setPlaceSearch(std::move(next));
}

void MacRepeaterStore::cancelPlaceSearchTask()
{
    if (const std::shared_ptr<CancelToken> task = std::exchange(m_searchTask, nullptr))
        task->cancel();
    if (const std::shared_ptr<CancelToken> search = std::exchange(m_search, nullptr))
        search->cancel();
}
