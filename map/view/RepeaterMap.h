#pragma once

#include "map/Coordinator.h"

#include <QMenu>
#include <QPointer>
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
    // The menu of a group's members while it is open, else null.
    QMenu *memberMenu() const { return m_memberMenu; }
    // "W1ABC · 146.9400 MHz · FM": how the member menu names a repeater.
    static QString memberTitle(const MacRepeater &repeater);

    // Where the zoom control sits: its right edge this far right of the map's left edge, its
    // bottom edge this far below the map's top edge.
    static constexpr int kZoomControlTrailing = 70;
    static constexpr int kZoomControlBottom = 32;
    static constexpr int kZoomButtonWidth = 34;
    static constexpr int kZoomButtonHeight = 32;

private:
    QWidget *makeZoomControl();
    QPushButton *makeZoomButton(const QString &title, const QString &label);
    void showMemberMenu(const PinPtr &pin);

    MacRepeaterStore &m_store;
    StartupMapView *m_mapView = nullptr;
    Coordinator *m_coordinator = nullptr;
    QWidget *m_zoomControl = nullptr;
    QPointer<QMenu> m_memberMenu;
};
