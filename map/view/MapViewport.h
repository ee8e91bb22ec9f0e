#pragma once

#include "map/MapCamera.h"
#include "map/MapPoint.h"
#include "map/MapRect.h"

#include <QPointF>
#include <QSizeF>

// The geometry of a map view: a camera and the view's size in view points. Zoom level z shows
// the world 256 * 2^z view points wide, so one map point covers 2^(z - 20) view points.
struct MapViewport {
    MapCamera camera;
    QSizeF size;

    static constexpr double kMaximumZoomLevel = 22;

    double pointsPerMapPoint() const;
    MapRect visibleMapRect() const;
    // Positions relative to the view's top-left corner; no wrapping is applied.
    QPointF viewPoint(const MapPoint &point) const;
    MapPoint mapPoint(const QPointF &viewPoint) const;

    // The lowest zoom level at which the world still fills the view's width.
    static double minimumZoomLevel(const QSizeF &size);
    // The zoom level at which the rectangle just fits into a view of the size.
    static double zoomLevelFitting(const MapRect &rect, const QSizeF &size);
    // The camera brought into range for a view of the size: zoom within its limits, the
    // centre's x on the first copy of the world, and the view kept between the world's
    // northern and southern edges.
    static MapCamera clamped(const MapCamera &camera, const QSizeF &size);
    // The camera that keeps the map point under viewPoint fixed while zooming to zoomLevel.
    MapCamera zoomedAround(const QPointF &viewPoint, double zoomLevel) const;
};
