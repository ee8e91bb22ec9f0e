#pragma once

#include "core/MacRepeater.h"
#include "core/TerrainRequest.h"

#include <QObject>

class MacRepeaterStore;
class MapToolbar;
class PlaceResultsPanel;
class RepeaterDetailPanel;

// The main window's store-driven panels: the map toolbar, the selected repeater's details and
// the place results, each kept in step with the store and turning its buttons into store
// calls. The widgets are handed to the window, which owns them; the store must outlive this.
class StorePanels : public QObject
{
    Q_OBJECT
public:
    StorePanels(MacRepeaterStore &store, QObject *parent = nullptr);

    MapToolbar *toolbar() const { return m_toolbar; }
    RepeaterDetailPanel *detail() const { return m_detail; }
    PlaceResultsPanel *placeResults() const { return m_places; }

    // The repeater the detail panel shows (it must be one of the store's); nothing hides it.
    void showRepeater(const MacRepeater &repeater);

signals:
    void terrainRequested(const TerrainRequest &request);
    void instructionsRequested(const MacRepeater &repeater);

private:
    MacRepeaterStore &m_store;
    MapToolbar *m_toolbar = nullptr;
    RepeaterDetailPanel *m_detail = nullptr;
    PlaceResultsPanel *m_places = nullptr;
};
