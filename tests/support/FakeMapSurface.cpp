/*
 * Stands in for the map widget by doing the view arithmetic on a plain rectangle and logging the
 * calls it gets. Requests to move the view, whether given as rectangle, centre, region or camera,
 * are turned into a rectangle and end in changeVisible(), which stores it and tells the delegate
 * synchronously. Pins, overlays and selection are kept in lists beside the logs, so a test can
 * check both the resulting state and the calls that led to it.
 */
#include "support/FakeMapSurface.h"

#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"

#include <cmath>

namespace TestSupport {

FakeMapSurface::FakeMapSurface(double width, double height, QObject *parent)
    : QObject(parent)
    , m_width(width)
    , m_height(height)
    , m_visible(MapProjection::worldRect())
{}

// Empties the logs and counters only: the view, pins, selection, overlays and showsUserLocation
// stay, so a test can set up a scene first and then count from zero.
void FakeMapSurface::clearCalls()
{
    addCalls.clear();
    removeCalls.clear();
    selectCalls.clear();
    deselectCalls.clear();
    rectCalls.clear();
    centerCalls.clear();
    mapTypeCalls.clear();
    overlayLevels.clear();
    overlayRemovals = 0;
    cameraReads = 0;
    cameraCalls.clear();
    appearanceRefreshes = 0;
}

void FakeMapSurface::changeVisible(const MapRect &rect, bool animated)
{
    // An unchanged rectangle raises no region change, so a delegate that sets the same view again
    // from its callback does not recurse.
    if (rect == m_visible)
        return;
    // Stored before the call, because the delegate may read the new view back from inside
    // regionDidChange().
    m_visible = rect;
    if (m_delegate)
        m_delegate->regionDidChange(animated);
}

void FakeMapSurface::setVisibleMapRect(const MapRect &rect, bool animated)
{
    rectCalls.append({rect, animated});
    // At least the rectangle, widened on one axis to the view's aspect.
    double width = rect.width;
    // With an 800 by 600 view, a 100 by 100 request has ratio 1, below 4/3, so the width grows to
    // 133.3; a 200 by 100 request keeps its width and the height grows to 150.
    double height = rect.height;
    if (width / height < m_width / m_height)
        width = height * m_width / m_height;
    else
        height = width * m_height / m_width;
    changeVisible({rect.midX() - width / 2, rect.midY() - height / 2, width, height}, animated);
}

GeoCoordinate FakeMapSurface::centerCoordinate() const
{
    return MapProjection::coordinate(m_visible.center());
}

void FakeMapSurface::setCenterCoordinate(const GeoCoordinate &center, bool animated)
{
    centerCalls.append({center, animated});
    const MapPoint point = MapProjection::mapPoint(center);
    changeVisible({point.x - m_visible.width / 2, point.y - m_visible.height / 2, m_visible.width, m_visible.height},
                  animated);
}

// North-south metres give the height and east-west metres the width, both at the scale of the
// centre's latitude. The move is logged in rectCalls, since it goes through setVisibleMapRect().
void FakeMapSurface::setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                               bool animated)
{
    const double perMeter = MapProjection::mapPointsPerMeter(center.latitude);
    const MapPoint point = MapProjection::mapPoint(center);
    const double width = longitudinalMeters * perMeter;
    const double height = latitudinalMeters * perMeter;
    setVisibleMapRect({point.x - width / 2, point.y - height / 2, width, height}, animated);
}

void FakeMapSurface::addAnnotations(const QList<PinPtr> &pins)
{
    addCalls.append(pins);
    m_annotations.append(pins);
}

void FakeMapSurface::removeAnnotations(const QList<PinPtr> &pins)
{
    removeCalls.append(pins);
    for (const PinPtr &pin : pins) {
        m_annotations.removeAll(pin);
        // A removed pin also leaves the selection, so selectedAnnotations() does not return a pin
        // taken off the map.
        m_selected.removeAll(pin);
    }
}

void FakeMapSurface::selectAnnotation(const PinPtr &pin, bool animated)
{
    selectCalls.append({pin, animated});
    m_selected = {pin};
}

void FakeMapSurface::deselectAnnotation(const PinPtr &pin, bool animated)
{
    deselectCalls.append({pin, animated});
    m_selected.removeAll(pin);
}

void FakeMapSurface::setMapType(MapType type)
{
    mapTypeCalls.append(type);
    m_mapType = type;
}

void FakeMapSurface::addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level)
{
    overlayLevels.append(level);
    m_overlays.append(overlay);
}

void FakeMapSurface::removeOverlay(const std::shared_ptr<TileOverlay> &overlay)
{
    ++overlayRemovals;
    m_overlays.removeAll(overlay);
}

MapCamera FakeMapSurface::camera() const
{
    ++cameraReads;
    return cameraOf(m_visible);
}

MapCamera FakeMapSurface::cameraOf(const MapRect &rect) const
{
    // The zoom is the base-2 logarithm of the whole world's width in view points over 256. An 800
    // point view showing the whole world gives log2(800 / 256), about 1.64, and halving the
    // rectangle adds 1.
    return {rect.center(), std::log2(m_width * MapProjection::kMapWorldWidth / (rect.width * 256))};
}

void FakeMapSurface::setCamera(const MapCamera &camera, bool animated)
{
    cameraCalls.append(camera);
    if (camera == cameraOf(m_visible))
        return; // the same view, whatever rounding would make of it
    const double width = m_width * MapProjection::kMapWorldWidth / (256 * std::exp2(camera.zoomLevel));
    const double height = width * m_height / m_width;
    changeVisible({camera.center.x - width / 2, camera.center.y - height / 2, width, height}, animated);
}

// The delegate hears of the move while hasRestoredInitialRegion() still has its earlier value. The
// log is then emptied so the opening move does not count as a request, and the flag is set before
// the callback runs.
void FakeMapSurface::restoreInitialRegion(const GeoCoordinate &center, double meters)
{
    setRegion(center, meters, meters, false);
    rectCalls.clear();
    m_restored = true;
    if (onInitialRegionRestored)
        onInitialRegionRestored();
}

// Unlike selectAnnotation(), this tells the delegate and leaves selectCalls alone, which keeps
// user clicks apart from selections made by code.
void FakeMapSurface::tap(const PinPtr &pin)
{
    m_selected = {pin};
    if (m_delegate)
        m_delegate->didSelect(pin);
}

} // namespace TestSupport
