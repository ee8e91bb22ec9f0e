#pragma once

#include "core/AppConfig.h"
#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "core/MapStyle.h"
#include "core/PlaceSearchState.h"
#include "platform/Console.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class CancelToken;
class HttpClient;
class LocationService;
class PlaceSearchService;
class RepeaterSearchState;
class UserSettings;

// Where the map is and what it shows: its centre, the selected repeater, the map style, the
// user's location and the place search behind the search field. Asks the map to move with
// destinationRequested.
//
// Lives on the main thread; the place search is a coroutine there and holds it weakly. The
// HTTP client, the settings store and the search state must outlive it.
class MapPlace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MapStyle mapStyle READ mapStyle WRITE setMapStyle NOTIFY mapStyleChanged)
    Q_PROPERTY(std::optional<QString> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)
    Q_PROPERTY(GeoCoordinate center READ center NOTIFY centerChanged)
    Q_PROPERTY(std::optional<GeoCoordinate> location READ location NOTIFY locationChanged)
    Q_PROPERTY(PlaceSearchState placeSearch READ placeSearch NOTIFY placeSearchChanged)

public:
    // Where the map is centred until the user has moved it.
    static constexpr GeoCoordinate kDefaultCenter{40, -102};
    // Map moves up to this far (metres) keep the nearby list as it is.
    static constexpr double kCenterMoveThresholdMeters = 25;
    // How far around the map centre a place search looks first (north-south and east-west).
    static constexpr double kPlaceSearchRegionMeters = 100000;

    // Reads the map style and the last map centre. The search state's query is the search
    // field's text.
    MapPlace(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console,
             RepeaterSearchState &search, QObject *parent = nullptr);
    ~MapPlace() override;

    // ---- Published state (each setter and each internal assignment emits the change signal)
    MapStyle mapStyle() const { return m_mapStyle; }
    // Also saves the style (saveMapStyle), so that the next start shows it again.
    void setMapStyle(MapStyle style);
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    // A message for the user about location access; cleared when a refresh starts.
    const std::optional<QString> &message() const { return m_message; }
    void clearMessage() { setMessage(std::nullopt); }
    const GeoCoordinate &center() const { return m_center; }
    // The user's last known position.
    const std::optional<GeoCoordinate> &location() const { return m_location; }
    // The place results panel and the search behind it.
    const PlaceSearchState &placeSearch() const { return m_placeSearch; }

    // ---- Other state
    // A position was asked for and has not come, nor been refused.
    bool locationRequested() const { return m_locationRequested; }
    // The position source and the place search: the platform's own unless replaced (tools
    // and tests). A replacement must outlive this object.
    LocationService &locationService() const { return *m_manager; }
    void setLocationService(LocationService *service);
    void setPlaceSearchService(PlaceSearchService *service);
    // "Vantoro-macOS/<version> (+<project page>)", which the public geocoder asks for.
    static QByteArray placeSearchUserAgent(const QString &projectPage);
    // The base address of the default geocoder, whose credit the place results show.
    const QString &geocoderUrl() const { return m_geocoderUrl; }

    // ---- Operations
    // Stores the case name of mapStyle under "mapStyle".
    void saveMapStyle();
    // Clears the selection unless the selected repeater is among `repeaters`.
    void keepSelectionWithin(const MacRepeaterList &repeaters);
    // Asks the map to move to `destination` (destinationRequested).
    void requestDestination(const GeoCoordinate &destination);
    // Where the map came to rest: sets center and stores it under "macLatitude" and
    // "macLongitude"; beyond 25 m from the previous centre the nearby list follows after
    // 0.35 s. An invalid coordinate or the same centre is ignored.
    void updateMapCenter(double latitude, double longitude);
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

    // Answers of the location service, applied on this object's thread.
    void locationManagerDidChangeAuthorization();
    void locationManagerDidUpdateLocations(const QList<GeoCoordinate> &fixes);
    void locationManagerDidFailWithError(const QString &description);

signals:
    void mapStyleChanged();
    void selectedIDChanged();
    void messageChanged();
    void centerChanged();
    void locationChanged();
    void placeSearchChanged();
    // A one-shot request for the map to move to `destination`; nothing keeps it.
    void destinationRequested(const GeoCoordinate &destination);

private:
    void setCenter(const GeoCoordinate &center);
    void setMessage(const std::optional<QString> &message);
    void setLocation(const std::optional<GeoCoordinate> &location);
    void setPlaceSearch(PlaceSearchState state);
    // Stops the running place search so that its answer changes nothing.
    void cancelPlaceSearchTask();

    UserSettings &m_settings;
    Console m_console;
    RepeaterSearchState &m_searchState;

    MapStyle m_mapStyle = MapStyle::standard;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_message;
    GeoCoordinate m_center = kDefaultCenter;
    std::optional<GeoCoordinate> m_location;
    PlaceSearchState m_placeSearch;

    LocationService *m_manager = nullptr;
    bool m_locationRequested = false;
    std::unique_ptr<PlaceSearchService> m_defaultPlaceSearch;
    QString m_geocoderUrl;
    PlaceSearchService *m_placeSearchService = nullptr;
    std::shared_ptr<CancelToken> m_search;     // stops the running place search
    std::shared_ptr<CancelToken> m_searchTask; // turns its answer into a no-op
};
