#pragma once

#include "core/GridLocator.h"
#include "map/MapPoint.h"
#include "map/MapRect.h"

// The map's planar projection: spherical Mercator scaled so that the whole world is a
// square kMapWorldWidth map points wide, x growing eastwards from the antimeridian and y
// southwards from the northern edge. Map views, grouping and pins all share this plane.
namespace MapProjection {

inline constexpr double kMapWorldWidth = 268435456.0; // 2^28
inline constexpr double kEarthRadius = 6378137.0;     // metres, the sphere of the projection

// Latitudes outside -90..90 give a point with non-finite coordinates, and so do the poles
// themselves (the plane has no edge there). Longitudes outside -180..180 land outside
// 0..kMapWorldWidth, on a copy of the world.
MapPoint mapPoint(double latitude, double longitude);
inline MapPoint mapPoint(const GeoCoordinate &coordinate)
{
    return mapPoint(coordinate.latitude, coordinate.longitude);
}

// The inverse of mapPoint. x outside the world gives a longitude outside -180..180.
GeoCoordinate coordinate(const MapPoint &point);

inline MapRect worldRect()
{
    return {0, 0, kMapWorldWidth, kMapWorldWidth};
}

// Ground distance covered by one map point at the latitude (east-west and north-south
// alike, Mercator being conformal).
double metersPerMapPoint(double latitude);
double mapPointsPerMeter(double latitude);

} // namespace MapProjection
