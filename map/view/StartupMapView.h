#pragma once

#include "map/view/MapWidget.h"

#include <functional>
#include <optional>

// The map view of the main window: it opens on initialCenter (100 km across) the first time
// it is shown with a size, and reports that once through onInitialRegionRestored. Until then
// it reports no restored region, so no map work is done for the default view.
class StartupMapView : public MapWidget
{
    Q_OBJECT

public:
    explicit StartupMapView(QWidget *parent = nullptr);

    std::function<void()> onInitialRegionRestored;
    // The centre to open on; cleared once used.
    std::optional<GeoCoordinate> initialCenter;

    bool hasRestoredInitialRegion() const override { return m_hasRestoredInitialRegion; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restoreInitialRegion();

    bool m_hasRestoredInitialRegion = false;
};
