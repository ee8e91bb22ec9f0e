/*
 * Converts between map points and view points and brings cameras into range. The link between them
 * is the scale 2^(zoom - 20), which pointsPerMapPoint() computes for the other members;
 * zoomLevelFitting() inverts it. The members work on values and change no stored state: clamped()
 * and zoomedAround() return new cameras, and zoomedAround() leaves its result unclamped for the
 * caller to pass on to clamped().
 */
#include "map/view/MapViewport.h"

#include "map/MapProjection.h"

#include <algorithm>
#include <cmath>

using MapProjection::kMapWorldWidth;

double MapViewport::pointsPerMapPoint() const
{
    return std::exp2(camera.zoomLevel - 20);
}

MapRect MapViewport::visibleMapRect() const
{
    const double scale = pointsPerMapPoint();
    const double width = size.width() / scale;
    const double height = size.height() / scale;
    return {camera.center.x - width / 2, camera.center.y - height / 2, width, height};
}

QPointF MapViewport::viewPoint(const MapPoint &point) const
{
    const double scale = pointsPerMapPoint();
    return {(point.x - camera.center.x) * scale + size.width() / 2,
            (point.y - camera.center.y) * scale + size.height() / 2};
}

MapPoint MapViewport::mapPoint(const QPointF &viewPoint) const
{
    const double scale = pointsPerMapPoint();
    return {camera.center.x + (viewPoint.x() - size.width() / 2) / scale,
            camera.center.y + (viewPoint.y() - size.height() / 2) / scale};
}

double MapViewport::minimumZoomLevel(const QSizeF &size)
{
    // Written as a negation so that a NaN width also gives 0. A 1024-point view gives log2(4) = 2.
    if (!(size.width() > 256))
        return 0;
    return std::log2(size.width() / 256);
}

double MapViewport::zoomLevelFitting(const MapRect &rect, const QSizeF &size)
{
    // The floor avoids dividing by zero for a flat rectangle; the other side then decides the
    // scale.
    const double width = std::max(rect.width, 1e-9);
    const double height = std::max(rect.height, 1e-9);
    const double scale = std::min(size.width() / width, size.height() / height);
    return std::log2(scale) + 20;
}

MapCamera MapViewport::clamped(const MapCamera &camera, const QSizeF &size)
{
    MapCamera result = camera;
    // This comes before std::clamp, which would let a NaN through.
    if (!std::isfinite(result.zoomLevel))
        result.zoomLevel = 0;
    result.zoomLevel = std::clamp(result.zoomLevel, minimumZoomLevel(size), kMaximumZoomLevel);
    if (!std::isfinite(result.center.x) || !std::isfinite(result.center.y))
        result.center = {kMapWorldWidth / 2, kMapWorldWidth / 2};

    // fmod keeps the sign of its input: -0.25 worlds stays -0.25 and becomes 0.75 below.
    result.center.x = std::fmod(result.center.x, kMapWorldWidth);
    if (result.center.x < 0)
        result.center.x += kMapWorldWidth;

    const double halfHeight = size.height() / std::exp2(result.zoomLevel - 20) / 2;
    // A view at least as tall as the world has no valid range to clamp to, so the world is
    // centred.
    if (2 * halfHeight >= kMapWorldWidth)
        result.center.y = kMapWorldWidth / 2;
    else
        result.center.y = std::clamp(result.center.y, halfHeight, kMapWorldWidth - halfHeight);
    return result;
}

MapCamera MapViewport::zoomedAround(const QPointF &anchor, double zoomLevel) const
{
    const MapPoint fixed = mapPoint(anchor);
    MapViewport zoomed{{camera.center, zoomLevel}, size};
    const double scale = zoomed.pointsPerMapPoint();
    zoomed.camera.center = {fixed.x - (anchor.x() - size.width() / 2) / scale,
                            fixed.y - (anchor.y() - size.height() / 2) / scale};
    return zoomed.camera;
}
