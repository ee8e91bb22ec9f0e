#pragma once

#include "map/Coordinator.h"

#include <QWidget>

class MacRepeaterStore;
class QPushButton;
class StartupMapView;

// The repeater map of the main window: a map view that opens on the store's last centre, its
// coordinator keeping the pins and the style in step with the store, and the zoom buttons in
// the top-left corner. Main thread only; the store must outlive it.
class RepeaterMap : public QWidget
{
    Q_OBJECT
public:
    // topographicOverlay: makes the overlay of the topographic style (see Coordinator).
    explicit RepeaterMap(MacRepeaterStore &store, Coordinator::OverlayFactory topographicOverlay = {},
                         QWidget *parent = nullptr);
    ~RepeaterMap() override;

    StartupMapView *mapView() const { return m_mapView; }
    Coordinator *coordinator() const { return m_coordinator; }
    QWidget *zoomControl() const { return m_zoomControl; }

    // Where the zoom control sits: its right edge this far right of the map's left edge, its
    // bottom edge this far below the map's top edge.
    static constexpr int kZoomControlTrailing = 70;
    static constexpr int kZoomControlBottom = 32;
    static constexpr int kZoomButtonWidth = 34;
    static constexpr int kZoomButtonHeight = 32;

private:
    QWidget *makeZoomControl();
    QPushButton *makeZoomButton(const QString &title, const QString &label);

    MacRepeaterStore &m_store;
    StartupMapView *m_mapView = nullptr;
    Coordinator *m_coordinator = nullptr;
    QWidget *m_zoomControl = nullptr;
};
