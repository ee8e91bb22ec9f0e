/*
 * Sets the opening region from whichever show or resize event first finds the view ready, after
 * which a flag turns later attempts away.
 */
#include "map/view/StartupMapView.h"

namespace {
constexpr double kInitialSpanMeters = 100000;
} // namespace

StartupMapView::StartupMapView(QWidget *parent)
    : MapWidget(parent)
{}

void StartupMapView::resizeEvent(QResizeEvent *event)
{
    MapWidget::resizeEvent(event);
    restoreInitialRegion();
}

void StartupMapView::showEvent(QShowEvent *event)
{
    MapWidget::showEvent(event);
    restoreInitialRegion();
}

void StartupMapView::restoreInitialRegion()
{
    if (m_hasRestoredInitialRegion || !initialCenter || !isVisible() || !window()->windowHandle() || width() <= 0 ||
        height() <= 0)
        return;
    const GeoCoordinate center = *std::exchange(initialCenter, std::nullopt);
    setRegion(center, kInitialSpanMeters, kInitialSpanMeters, false);
    // Set after setRegion, so work done inside it still sees no restored region, and before the
    // callback, which sees it restored.
    m_hasRestoredInitialRegion = true;
    if (onInitialRegionRestored)
        onInitialRegionRestored();
}
