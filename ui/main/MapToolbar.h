#pragma once

#include "core/GridLocator.h"
#include "core/MapStyle.h"
#include "core/ServiceEndpoints.h"
#include "ui/main/UrlOpener.h"

#include <QToolBar>

class QComboBox;
class QProgressBar;
class QToolButton;

// The main window's map controls: the "Map" style picker, "My Location", a busy indicator
// while data is refreshed, and "Add Repeater", which opens the service's form for a new
// repeater at the map centre. Main thread only.
class MapToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit MapToolbar(ServiceEndpoints endpoints, QWidget *parent = nullptr, UrlOpener openUrl = desktopUrlOpener());

    void setMapStyle(MapStyle style);
    MapStyle mapStyle() const;
    void setBusy(bool busy);
    // The map centre that "Add Repeater" uses.
    void setCenter(const GeoCoordinate &center);
    // The address "Add Repeater" opens now.
    QUrl addRepeaterUrl() const;

    static constexpr int kPickerWidth = 145;

signals:
    // The user picked a style (not sent for setMapStyle).
    void mapStyleChosen(MapStyle style);
    void locateRequested();

private:
    ServiceEndpoints m_endpoints;
    UrlOpener m_openUrl;
    GeoCoordinate m_center;
    QComboBox *m_picker;
    QToolButton *m_locate;
    QProgressBar *m_busy;
    QAction *m_busyAction;
    QToolButton *m_addRepeater;
};
