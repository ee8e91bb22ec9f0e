/*
 * Holds the map's centre, selection, style, user location and place search, and announces changes
 * through signals. A location fix, a grid square and a chosen place all take the same path:
 * requestDestination() asks for the map to move, then updateMapCenter() stores the centre and may
 * schedule a repeater search. Place searches run as a coroutine that can be stopped through two
 * tokens, m_searchTask and m_search. State is changed on a copy and published whole through
 * setPlaceSearch().
 */
#include "store/MapPlace.h"

#include "core/SurfaceDistance.h"
#include "platform/CancelToken.h"
#include "platform/LocationService.h"
#include "platform/NominatimPlaceSearch.h"
#include "platform/QtLocationService.h"
#include "platform/UserSettings.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

// The bounds themselves are valid; NaN fails every comparison and is rejected.
bool isValidCoordinate(double latitude, double longitude)
{
    return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

} // namespace

MapPlace::MapPlace(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console,
                   RepeaterSearchState &search, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_console(std::move(console))
    , m_searchState(search)
    , m_geocoderUrl(config.geocoderUrl)
{
    // The platform's own position source and geocoder until others are set.
    m_defaultPlaceSearch =
        std::make_unique<NominatimPlaceSearch>(http, config.geocoderUrl, placeSearchUserAgent(config.projectPage));
    m_placeSearchService = m_defaultPlaceSearch.get();
    setLocationService(new QtLocationService(this));

    m_mapStyle = m_settings.mapStyle();
    if (const std::optional<GeoCoordinate> center = m_settings.mapCenter())
        m_center = *center;
    // Passed on even when no centre was saved, so the search state starts from the same centre as
    // the map.
    m_searchState.setSearchCenter(m_center);

    // Editing the query closes the place results.
    connect(&m_searchState, &RepeaterSearchState::queryEdited, this, &MapPlace::dismissPlaceSearch);
}

MapPlace::~MapPlace() = default;

// ---- Published state ------------------------------------------------------------------

void MapPlace::setMapStyle(MapStyle style)
{
    m_mapStyle = style;
    emit mapStyleChanged();
    saveMapStyle();
}

void MapPlace::setSelectedID(const std::optional<QString> &id)
{
    m_selectedID = id;
    emit selectedIDChanged();
}

void MapPlace::setMessage(const std::optional<QString> &message)
{
    m_message = message;
    emit messageChanged();
}

// The search state gets the centre before the signal, so handlers find both in agreement.
void MapPlace::setCenter(const GeoCoordinate &center)
{
    m_center = center;
    m_searchState.setSearchCenter(center);
    emit centerChanged();
}

void MapPlace::saveMapStyle()
{
    m_settings.setMapStyle(m_mapStyle);
}

void MapPlace::keepSelectionWithin(const MacRepeaterList &repeaters)
{
    if (!m_selectedID)
        return;
    // A reference into m_selectedID, valid only until setSelectedID() below replaces the value.
    const QString &id = *m_selectedID;
    const bool present =
        std::any_of(repeaters.cbegin(), repeaters.cend(), [&id](const MacRepeater &r) { return r.id == id; });
    if (!present)
        setSelectedID(std::nullopt);
}

void MapPlace::requestDestination(const GeoCoordinate &destination)
{
    emit destinationRequested(destination);
}

// ---- Map centre -----------------------------------------------------------------------

void MapPlace::updateMapCenter(double latitude, double longitude)
{
    if (!isValidCoordinate(latitude, longitude))
        return;
    // An unchanged centre ends here, so repeated reports cause no signal and no write to the
    // settings.
    if (latitude == m_center.latitude && longitude == m_center.longitude)
        return;
    // Taken before setCenter() overwrites it, as the distance moved decides whether a search is
    // due.
    const GeoCoordinate previous = m_center;
    setCenter(GeoCoordinate{latitude, longitude});
    m_settings.setMapCenter(m_center);
    // Shorter moves still update and save the centre but leave the lists as they are.
    if (SurfaceDistance::meters(previous, m_center) > kCenterMoveThresholdMeters)
        m_searchState.scheduleSearch(RepeaterSearchState::kSearchDelayNanoseconds);
}

// ---- Location and place search ---------------------------------------------------------

namespace {

const QString kLocationUnavailable =
    QStringLiteral("Location access is unavailable. Enable Vantoro in Settings → Privacy → Location Services, "
                   "or search for a place or Maidenhead grid.");
const QString kLocationDenied = QStringLiteral(
    "Location access was denied. Search for a place or grid, or enable location access in Settings → Privacy → "
    "Location Services.");
const QString kUnnamedPlace = QStringLiteral("Place");

} // namespace

QByteArray MapPlace::placeSearchUserAgent(const QString &projectPage)
{
    return (RepeaterData::userAgent() + QStringLiteral(" (+") + projectPage + u')').toUtf8();
}

void MapPlace::setLocationService(LocationService *service)
{
    if (!service || service == m_manager)
        return;
    // Without this the replaced service would go on driving the handlers. It is only disconnected,
    // not deleted.
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = service;
    // The store as context: answers from other threads are queued to the store's thread, and
    // answers that come after the store is gone are dropped.
    connect(m_manager, &LocationService::authorizationChanged, this, &MapPlace::locationManagerDidChangeAuthorization);
    connect(m_manager, &LocationService::locationsUpdated, this, &MapPlace::locationManagerDidUpdateLocations);
    connect(m_manager, &LocationService::failed, this, &MapPlace::locationManagerDidFailWithError);
}

// The service is not owned here and must stay valid while it is in use. Null or the current
// service changes nothing.
void MapPlace::setPlaceSearchService(PlaceSearchService *service)
{
    if (!service || service == m_placeSearchService)
        return;
    // A search of the previous service would never be answered into the panel.
    dismissPlaceSearch();
    m_placeSearchService = service;
    // Freed only after m_placeSearchService points to the new service. The default cannot be
    // chosen again afterwards.
    if (m_defaultPlaceSearch.get() != service)
        m_defaultPlaceSearch.reset();
}

void MapPlace::setLocation(const std::optional<GeoCoordinate> &location)
{
    m_location = location;
    emit locationChanged();
}

void MapPlace::setPlaceSearch(PlaceSearchState state)
{
    m_placeSearch = std::move(state);
    emit placeSearchChanged();
}

void MapPlace::locateUser()
{
    // Set before asking for permission, because the answer arrives in
    // locationManagerDidChangeAuthorization(), which ignores changes nobody requested.
    m_locationRequested = true;
    const LocationAuthorization status = m_manager->authorizationStatus();
    if (status == LocationAuthorization::authorized)
        m_manager->requestLocation();
    else if (status == LocationAuthorization::notDetermined)
        m_manager->requestWhenInUseAuthorization();
    else
        setMessage(kLocationUnavailable);
}

void MapPlace::locationManagerDidChangeAuthorization()
{
    if (!m_locationRequested)
        return;
    // While the status is still undetermined neither branch runs, and the request stays open for
    // the next change.
    const LocationAuthorization status = m_manager->authorizationStatus();
    if (status == LocationAuthorization::authorized) {
        m_manager->requestLocation();
    } else if (status == LocationAuthorization::denied || status == LocationAuthorization::restricted) {
        m_locationRequested = false;
        setMessage(kLocationDenied);
    }
}

void MapPlace::locationManagerDidUpdateLocations(const QList<GeoCoordinate> &fixes)
{
    // Applied whenever they come, asked for or not.
    if (fixes.isEmpty())
        return;
    // The last fix in the list is taken as the newest.
    const GeoCoordinate newest = fixes.last();
    setLocation(newest);
    requestDestination(newest);
    updateMapCenter(newest.latitude, newest.longitude);
    m_locationRequested = false;
}

void MapPlace::locationManagerDidFailWithError(const QString &description)
{
    m_console.writeLine(QStringLiteral("Could not get your location: ") + description);
    // Closes the request, so a later change of authorization does not ask for a location by
    // itself.
    m_locationRequested = false;
}

// Text that gridCoordinate() accepts is resolved here without the place search service; other text
// opens the panel in its loading state and starts searchPlaces(). Blank text only closes an
// earlier search.
void MapPlace::submitSearch()
{
    dismissPlaceSearch();
    const QString text = m_searchState.query().trimmed();
    if (text.isEmpty())
        return;
    if (const auto square = gridCoordinate(text)) {
        setSelectedID(std::nullopt);
        requestDestination(*square);
        m_searchState.setQuery(QString());
        dismissPlaceSearch();
        // Scheduled explicitly, since updateMapCenter() schedules nothing when the square lies at
        // or near the current centre.
        m_searchState.scheduleSearch(RepeaterSearchState::kSearchDelayNanoseconds);
        updateMapCenter(square->latitude, square->longitude);
        return;
    }
    PlaceSearchState state;
    state.showing = true;
    state.loading = true;
    state.query = text;
    state.request = QUuid::createUuid();
    // Copied out first, because the state is moved away on the next line.
    const QUuid request = *state.request;
    setPlaceSearch(std::move(state));
    // Must exist before searchPlaces() is called, which picks up this token as its own as soon as
    // it starts.
    m_searchTask = CancelToken::create();
    // Runs on by itself; m_searchTask is what stops it.
    searchPlaces(text, request);
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> MapPlace::searchPlaces(QString text, QUuid request)
{
    // Becomes null if the object is deleted during the wait.
    QPointer<MapPlace> self(this);
    const std::shared_ptr<CancelToken> task = m_searchTask ? m_searchTask : CancelToken::create();
    const std::shared_ptr<CancelToken> search = CancelToken::create();
    m_search = search;
    const PlaceSearchRegion region{m_center, kPlaceSearchRegionMeters, kPlaceSearchRegionMeters};
    QCoro::Task<PlaceSearchAnswer> searching = m_placeSearchService->search(text, region, search);
    const PlaceSearchAnswer answer = co_await searching;
    // `self` is tested first, and both tokens are local copies, so no member is touched after the
    // object is gone. A dismissed or replaced search ends here without publishing anything.
    if (!self || task->isCancelled() || search->isCancelled())
        co_return;
    // Cleared only while it is still this search's token, so that a newer search keeps its own.
    if (m_search == search)
        m_search.reset();
    if (m_searchTask == task)
        m_searchTask.reset();

    // Read after the wait, so the answer is applied to the present state rather than to the one at
    // the start.
    PlaceSearchState next = m_placeSearch;
    if (answer.error) {
        next.finishPlaceSearch({}, QStringLiteral("Place search failed: ") + *answer.error, request);
    } else {
        QList<PlaceResult> results;
        results.reserve(answer.items.size());
        for (const PlaceSearchItem &item : answer.items) {
            // A result the map could not be centred on is left out of the list.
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

// The result is taken from a copy, so an unknown id returns with the published state untouched.
void MapPlace::choosePlace(const QUuid &id)
{
    PlaceSearchState next = m_placeSearch;
    const std::optional<PlaceResult> place = next.takePlaceResult(id);
    if (!place)
        return;
    setPlaceSearch(std::move(next));
    cancelPlaceSearchTask();
    setSelectedID(std::nullopt);
    requestDestination(GeoCoordinate{place->latitude, place->longitude});
    m_searchState.setQuery(QString());
    dismissPlaceSearch();
    // As with a grid square, the search must run even if the place is too close to the old centre
    // for updateMapCenter() to schedule one.
    m_searchState.scheduleSearch(RepeaterSearchState::kSearchDelayNanoseconds);
    updateMapCenter(place->latitude, place->longitude);
}

void MapPlace::dismissPlaceSearch()
{
    // Comes before the check, so running work is stopped even when the panel is already closed.
    cancelPlaceSearchTask();
    // Keeps repeated calls, such as those from submitSearch() and choosePlace(), from emitting
    // placeSearchChanged() again.
    if (!m_placeSearch.showing)
        return;
    PlaceSearchState next = m_placeSearch;
    next.showing = false;
    next.loading = false;
    next.results.clear();
    next.error.reset();
    // With its id gone, the closed state no longer belongs to any request.
    next.request.reset();
    setPlaceSearch(std::move(next));
}

// Each member is emptied before its token is cancelled, so code that reacts to the cancellation
// finds no search pending. Calling this with nothing running does nothing.
void MapPlace::cancelPlaceSearchTask()
{
    if (const std::shared_ptr<CancelToken> task = std::exchange(m_searchTask, nullptr))
        task->cancel();
    if (const std::shared_ptr<CancelToken> search = std::exchange(m_search, nullptr))
        search->cancel();
}
