#pragma once

#include "core/AppConfig.h"
#include "core/CodePointOrder.h"
#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "core/MapStyle.h"
#include "core/PlaceSearchState.h"
#include "core/RepeaterSelection.h"
#include "core/ServiceEndpoints.h"
#include "core/UpdateData.h"
#include "platform/Console.h"
#include "platform/HttpFailure.h"
#include "store/RefreshFailure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class CancelToken;
class CustomRepeaterSources;
class HttpClient;
class LocationService;
class PlaceSearchService;
class RepeaterSearchIndex;
class RepeaterSearchScheduler;
struct SearchSnapshot;
class SettingsStore;

// The service's repeater lists by source key: "ham" for the amateur directory, a GMRS
// repository's name for each repository. Iterates in code-point order of the keys.
using RepeaterSources = std::map<QString, MacRepeaterList, CodePointLess>;

// The program's one store of repeater data: the service's lists, the user's CSV sources, the
// merged list, the offline cache and the refresh from the service, plus the search, location
// and update-check state the windows show.
//
// Lives on the main thread; every member is read and written there. Downloads are coroutines
// on the main thread; parsing, merging and cache encoding run on the global thread pool with
// copies of their inputs. Running coroutines hold the store weakly: once it is destroyed they
// stop at their next step. The HTTP client and the settings store must outlive the store.
class MacRepeaterStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MapStyle mapStyle READ mapStyle WRITE setMapStyle NOTIFY mapStyleChanged)
    Q_PROPERTY(bool firstRun READ firstRun WRITE setFirstRun NOTIFY firstRunChanged)
    Q_PROPERTY(bool showUpdateMsg READ showUpdateMsg WRITE setShowUpdateMsg NOTIFY showUpdateMsgChanged)
    Q_PROPERTY(std::optional<UpdateData> updateData READ updateData NOTIFY updateDataChanged)
    Q_PROPERTY(MacRepeaterList repeaters READ repeaters NOTIFY repeatersChanged)
    Q_PROPERTY(MacRepeaterList nearby READ nearby NOTIFY nearbyChanged)
    Q_PROPERTY(RepeaterSelection mapRepeaters READ mapRepeaters NOTIFY mapRepeatersChanged)
    Q_PROPERTY(std::optional<QString> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString appliedQuery READ appliedQuery NOTIFY appliedQueryChanged)
    Q_PROPERTY(bool filtering READ filtering NOTIFY filteringChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)
    Q_PROPERTY(std::optional<QDateTime> lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)
    Q_PROPERTY(GeoCoordinate center READ center NOTIFY centerChanged)
    Q_PROPERTY(std::optional<GeoCoordinate> destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(std::optional<GeoCoordinate> location READ location NOTIFY locationChanged)
    Q_PROPERTY(PlaceSearchState placeSearch READ placeSearch NOTIFY placeSearchChanged)

public:
    // The outcome of fetchData: the whole body of a 2xx answer, or why there is none.
    struct FetchResult {
        QByteArray body;
        std::optional<HttpFailure> failure;
        int status = 0; // of an answer outside 200 to 299

        bool ok() const { return !failure.has_value(); }
    };

    // Text compared with the service's announced version, and carried by the User-Agent.
    static QString runningVersion();
    // "Vantoro-macOS/" followed by runningVersion().
    static QString userAgent();
    static constexpr int kFetchTimeoutMs = 45000;
    // Where the map is centred until the user has moved it.
    static constexpr GeoCoordinate kDefaultCenter{40, -102};
    // The pause after typing or a map move before the lists are computed again.
    static constexpr quint64 kSearchDelayNanoseconds = 350000000;
    // Map moves up to this far (metres) keep the nearby list as it is.
    static constexpr double kCenterMoveThresholdMeters = 25;

    // Starts up at once: reads the map style, the last map centre and the offline cache
    // (`cacheFile`, empty: "repeaters.json" in the application-support folder), creates the
    // custom sources (`customSourcesFile`, empty: their default list file) and merges what
    // they hold. Console lines of background failures go to `console`.
    MacRepeaterStore(HttpClient &http, SettingsStore &settings, const AppConfig &config, Console console = Console(),
                     QString cacheFile = {}, QString customSourcesFile = {}, QObject *parent = nullptr);
    ~MacRepeaterStore() override;

    // ---- Published state (each setter and each internal assignment emits the change signal)
    MapStyle mapStyle() const { return m_mapStyle; }
    // Also saves the style (saveMapStyle), so that the next start shows it again.
    void setMapStyle(MapStyle style);
    // True when no offline cache existed at start. The welcome panel sets it false; nothing
    // keeps that past the process.
    bool firstRun() const { return m_firstRun; }
    void setFirstRun(bool firstRun);
    bool showUpdateMsg() const { return m_showUpdateMsg; }
    void setShowUpdateMsg(bool show);
    const std::optional<UpdateData> &updateData() const { return m_updateData; }
    const MacRepeaterList &repeaters() const { return m_repeaters; }
    const MacRepeaterList &nearby() const { return m_nearby; }
    const RepeaterSelection &mapRepeaters() const { return m_mapRepeaters; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    const QString &query() const { return m_query; }
    // The search field's text: closes the place search and searches again after a pause
    // of 0.35 s, so that typing starts one search.
    void setQuery(const QString &query);
    const QString &appliedQuery() const { return m_appliedQuery; }
    bool filtering() const { return m_filtering; }
    bool busy() const { return m_busy; }
    // A message for the user about location access; cleared when a refresh starts.
    const std::optional<QString> &message() const { return m_message; }
    // The user has read the message.
    void clearMessage() { setMessage(std::nullopt); }
    // When the amateur directory was last obtained (by a refresh or from the cache), in UTC.
    const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    const GeoCoordinate &center() const { return m_center; }
    // A point the map is asked to move to; the map clears it once it got there.
    const std::optional<GeoCoordinate> &destination() const { return m_destination; }
    void setDestination(const std::optional<GeoCoordinate> &destination);
    // The user's last known position.
    const std::optional<GeoCoordinate> &location() const { return m_location; }
    // The place results panel and the search behind it.
    const PlaceSearchState &placeSearch() const { return m_placeSearch; }

    // ---- Other state
    // Raised by one each time mapRepeaters is replaced.
    qint64 mapRevision() const { return m_mapRevision; }
    // Raised by one by every rebuildRepeaters.
    qint64 dataRevision() const { return m_dataRevision; }
    // The inputs of the last map search.
    const QString &mapFilterKey() const { return m_mapFilterKey; }
    const RepeaterSources &sources() const { return m_sources; }
    // The repeaters of every custom source, in list order.
    const MacRepeaterList &customRepeaters() const { return m_customRepeaters; }
    CustomRepeaterSources &customSources() const { return *m_customSources; }
    RepeaterSearchScheduler &searchScheduler() const { return *m_searchScheduler; }
    RepeaterSearchScheduler &mapSearchScheduler() const { return *m_mapSearchScheduler; }
    const QString &cacheFile() const { return m_cacheFile; }
    const ServiceEndpoints &endpoints() const { return m_endpoints; }
    // A position was asked for and has not come, nor been refused.
    bool locationRequested() const { return m_locationRequested; }
    // The position source and the place search: the platform's own unless replaced (tools
    // and tests). A replacement must outlive the store.
    LocationService &locationService() const { return *m_manager; }
    void setLocationService(LocationService *service);
    void setPlaceSearchService(PlaceSearchService *service);
    // "Vantoro-macOS/<version> (+<project page>)", which the public geocoder asks for.
    static QByteArray placeSearchUserAgent(const QString &projectPage);

    // What "now" is for refreshes; the system clock unless replaced (tools and tests).
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

    // ---- Operations
    // Downloads the amateur directory, the repository index and each GMRS repository one after
    // another while the custom sources refresh alongside; merges, saves the offline cache and
    // reports what failed as one console line. Returns at once while a refresh runs; busy
    // covers the whole run.
    QCoro::Task<> refresh();
    // refresh() when nothing was downloaded yet, or when the data is at least "update_freq"
    // seconds old (and at least 60 seconds), or dated in the future.
    QCoro::Task<> refreshIfDue();
    // Merges sources (by key) and the custom repeaters into repeaters, dropping later copies
    // of a repeater. The merge runs in the background; the task ends once repeaters holds
    // this merge or a newer one.
    QCoro::Task<> rebuildRepeaters();
    // Stores the case name of mapStyle under "mapStyle".
    void saveMapStyle();
    // Writes sources and lastUpdated to the cache file atomically. Nothing, or what failed.
    QCoro::Task<std::optional<QString>> saveCache();
    // GET with the store's User-Agent, a 45-second time-out and the default cache policy. A
    // status outside 200 to 299 is a bad-server-response failure.
    QCoro::Task<FetchResult> fetchData(QUrl url);
    // Asks the service which version is current (not on a first run) and raises
    // showUpdateMsg when it differs from the running one. Failures are console lines only.
    QCoro::Task<> checkForUpdate();
    // Starts the computations of nearby and mapRepeaters from the current state, after
    // `delayNanoseconds` (0 or 350,000,000). The map set is computed only when the data, the
    // show settings or the query changed since its last computation (mapFilterKey); filtering
    // is true until the newest nearby computation has been applied.
    void scheduleSearch(quint64 delayNanoseconds);
    // Where the map came to rest: sets center and stores it under "macLatitude" and
    // "macLongitude"; beyond 25 m from the previous centre the nearby list follows after
    // 0.35 s. An invalid coordinate or the same centre is ignored.
    void updateMapCenter(double latitude, double longitude);
    // How far around the map centre a place search looks first (north-south and east-west).
    static constexpr double kPlaceSearchRegionMeters = 100000;

    // Asks for the user's position: a fix when allowed, the permission question when not yet
    // asked, else the location message (the request stays pending for a later permission).
    void locateUser();
    // The search field was confirmed: a grid locator moves the map to its square, other text
    // starts a place search.
    void submitSearch();
    // Moves the map to a place result and closes the place results; an unknown id does nothing.
    void choosePlace(const QUuid &id);
    // Cancels a running place search and closes the place results (the query stays).
    void dismissPlaceSearch();
    // Runs one place search around the map centre and hands its answer to placeSearch, unless
    // it was cancelled or a newer search replaced it.
    QCoro::Task<> searchPlaces(QString text, QUuid request);

    // Answers of the location service, applied on the store's thread.
    void locationManagerDidChangeAuthorization();
    void locationManagerDidUpdateLocations(const QList<GeoCoordinate> &fixes);
    void locationManagerDidFailWithError(const QString &description);

signals:
    void mapStyleChanged();
    void firstRunChanged();
    void showUpdateMsgChanged();
    void updateDataChanged();
    void repeatersChanged();
    void nearbyChanged();
    void mapRepeatersChanged();
    void selectedIDChanged();
    void queryChanged();
    void appliedQueryChanged();
    void filteringChanged();
    void busyChanged();
    void messageChanged();
    void lastUpdatedChanged();
    void centerChanged();
    void destinationChanged();
    void locationChanged();
    void placeSearchChanged();
    // A refresh got no repeaters from the service; the data shown stays as it was.
    void refreshFailed(const RefreshFailure &failure);
    // A refresh got the amateur directory.
    void refreshSucceeded();

private:
    QDateTime now() const;
    void loadCache();
    void takeCustomRepeaters();
    QList<MacRepeaterList> mergeInputs() const;
    // The start-up merge, done at once so the first window shows the cached data.
    void rebuildRepeatersNow();
    // Applies the newest merge again when the inputs are still the lists it was made of.
    bool reuseMerge(const QList<MacRepeaterList> &inputs);
    void applyRebuild(qint64 rebuild, MacRepeaterList merged, QList<MacRepeaterList> inputs);
    // Until repeaters holds the newest requested merge.
    QCoro::Task<> waitForRebuilds();
    // Steps of a refresh that talk to the service; the caller checks that the store lives on.
    QCoro::Task<> downloadFromService();

    void setRepeaters(MacRepeaterList repeaters);
    // What a search started now works on; the search index is prepared once per data change.
    SearchSnapshot searchSnapshot();
    void applyNearby(const QString &query, const MacRepeaterList &nearby);
    void setNearby(MacRepeaterList nearby);
    void setMapRepeaters(RepeaterSelection repeaters);
    void setAppliedQuery(const QString &query);
    void setFiltering(bool filtering);
    void setCenter(const GeoCoordinate &center);
    void setBusy(bool busy);
    void setMessage(const std::optional<QString> &message);
    void setLastUpdated(const std::optional<QDateTime> &lastUpdated);
    void setUpdateData(const std::optional<UpdateData> &data);
    void setLocation(const std::optional<GeoCoordinate> &location);
    void setPlaceSearch(PlaceSearchState state);
    // Stops the running place search so that its answer changes nothing.
    void cancelPlaceSearchTask();

    HttpClient &m_http;
    SettingsStore &m_settings;
    Console m_console;
    ServiceEndpoints m_endpoints;
    QString m_cacheFile;
    Clock m_clock;

    MapStyle m_mapStyle = MapStyle::standard;
    bool m_firstRun = false;
    bool m_showUpdateMsg = false;
    std::optional<UpdateData> m_updateData;
    MacRepeaterList m_repeaters;
    MacRepeaterList m_nearby;
    RepeaterSelection m_mapRepeaters;
    std::optional<QString> m_selectedID;
    QString m_query;
    QString m_appliedQuery;
    bool m_filtering = false;
    bool m_busy = false;
    std::optional<QString> m_message;
    std::optional<QDateTime> m_lastUpdated;
    GeoCoordinate m_center = kDefaultCenter;
    std::optional<GeoCoordinate> m_destination;
    std::optional<GeoCoordinate> m_location;
    PlaceSearchState m_placeSearch;

    LocationService *m_manager = nullptr;
    bool m_locationRequested = false;
    std::unique_ptr<PlaceSearchService> m_defaultPlaceSearch;
    PlaceSearchService *m_placeSearchService = nullptr;
    std::shared_ptr<CancelToken> m_search;     // stops the running place search
    std::shared_ptr<CancelToken> m_searchTask; // turns its answer into a no-op

    qint64 m_mapRevision = 0;
    qint64 m_dataRevision = 0;
    QString m_mapFilterKey;
    RepeaterSources m_sources;
    MacRepeaterList m_customRepeaters;
    QList<MacRepeaterList> m_customLists; // the same repeaters, one list per source
    CustomRepeaterSources *m_customSources = nullptr;
    RepeaterSearchScheduler *m_searchScheduler = nullptr;
    RepeaterSearchScheduler *m_mapSearchScheduler = nullptr;
    std::shared_ptr<const RepeaterSearchIndex> m_searchIndex; // of m_repeaters

    // Merges requested and applied; a merge is applied unless a newer one already was.
    qint64 m_requestedRebuild = 0;
    qint64 m_appliedRebuild = 0;
    QFuture<MacRepeaterList> m_latestMerge;
    QList<MacRepeaterList> m_mergedInputs; // what the applied merge was made of
};
