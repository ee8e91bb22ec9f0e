/*
 * Creates the three panels and wires each one both ways: store signals refresh a panel from the
 * store's current value, and panel signals become store calls. A user's choice therefore goes to
 * the store first, and a panel hears of the result through the store's change signal. Requests for
 * terrain and instructions are not handled here but passed on as signals to the owner.
 */
#include "app/StorePanels.h"

#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "ui/main/MapToolbar.h"
#include "ui/main/PlaceResultsPanel.h"
#include "ui/main/RepeaterDetailPanel.h"

// The panels are created without a parent; whoever places them in a window takes ownership.
StorePanels::StorePanels(MacRepeaterStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_toolbar(new MapToolbar(store.data().endpoints()))
    , m_detail(new RepeaterDetailPanel)
    , m_places(new PlaceResultsPanel(PlaceResultsPanel::creditFor(store.place().geocoderUrl())))
{
    MapPlace *place = &store.place();
    RepeaterData *data = &store.data();

    // Change signals report only later changes, so each panel is first given the present value by
    // hand.
    m_toolbar->setMapStyle(place->mapStyle());
    m_toolbar->setBusy(data->busy());
    m_toolbar->setCenter(place->center());
    connect(place, &MapPlace::mapStyleChanged, m_toolbar, [this, place] { m_toolbar->setMapStyle(place->mapStyle()); });
    connect(data, &RepeaterData::busyChanged, m_toolbar, [this, data] { m_toolbar->setBusy(data->busy()); });
    connect(place, &MapPlace::centerChanged, m_toolbar, [this, place] { m_toolbar->setCenter(place->center()); });
    // The style is saved only on a choice made in the toolbar; a change coming from elsewhere
    // updates the toolbar through mapStyleChanged without a save.
    connect(m_toolbar, &MapToolbar::mapStyleChosen, place, [place](MapStyle style) {
        place->setMapStyle(style);
        place->saveMapStyle();
    });
    connect(m_toolbar, &MapToolbar::locateRequested, place, &MapPlace::locateUser);

    m_detail->setLocation(place->location());
    connect(place, &MapPlace::locationChanged, m_detail, [this, place] { m_detail->setLocation(place->location()); });
    // Closing clears the store's selection and leaves the panel itself untouched; whoever follows
    // the selection decides what is shown.
    connect(m_detail, &RepeaterDetailPanel::closeRequested, place, [place] { place->setSelectedID(std::nullopt); });
    connect(
        m_detail, &RepeaterDetailPanel::elevationProfileRequested, this,
        [this](const QString &callsign, const GeoCoordinate &from, const GeoCoordinate &to) {
            // Packs both ends of the path into one request, `from` before `to`, latitude before
            // longitude.
            emit terrainRequested(TerrainRequest{callsign, from.latitude, from.longitude, to.latitude, to.longitude});
        });
    connect(m_detail, &RepeaterDetailPanel::instructionsRequested, this, &StorePanels::instructionsRequested);

    m_places->setState(place->placeSearch());
    connect(place, &MapPlace::placeSearchChanged, m_places,
            [this, place] { m_places->setState(place->placeSearch()); });
    // Going back ends the place search and also empties the query. The lambda refers to the store
    // itself, not to the constructor's parameter, so it stays valid for as long as the store
    // lives.
    connect(m_places, &PlaceResultsPanel::backRequested, place, [&store] {
        store.place().dismissPlaceSearch();
        store.search().setQuery(QString());
    });
    connect(m_places, &PlaceResultsPanel::retryRequested, place, &MapPlace::submitSearch);
    connect(m_places, &PlaceResultsPanel::placeChosen, place, &MapPlace::choosePlace);
}

void StorePanels::showRepeater(const MacRepeater &repeater)
{
    m_detail->setRepeater(repeater);
}
