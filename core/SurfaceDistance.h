#pragma once

#include "core/GridLocator.h"

#include <algorithm>
#include <cmath>

// Distances on the earth's surface: the great-circle distance on a sphere of the mean earth
// radius (IUGG), in metres. The nearby radius, the nearby order and the map-centre threshold
// all use this one formula, so a repeater never sorts before one it was measured beyond.
//
// It is computed from the straight chord between the two points on the unit sphere, which is
// the haversine form (sqrt of the haversine term is half the chord): coordinates turn into
// unit vectors once, and a distance is a few multiplications and one asin.
namespace SurfaceDistance {

inline constexpr double kEarthRadiusMeters = 6371008.8;

// A point on the unit sphere; every component NaN when the coordinate is not finite.
struct UnitVector {
    double x = 0;
    double y = 0;
    double z = 0;
};

inline UnitVector unitVector(double latitude, double longitude)
{
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    const double phi = latitude * kRadiansPerDegree;
    const double lambda = longitude * kRadiansPerDegree;
    const double cosPhi = std::cos(phi);
    return {cosPhi * std::cos(lambda), cosPhi * std::sin(lambda), std::sin(phi)};
}

// Squared chord length between two points of the unit sphere (0 to 4).
inline double squaredChord(const UnitVector &a, const UnitVector &b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Metres along the surface for a squared chord; NaN stays NaN.
inline double metersForSquaredChord(double squaredChord)
{
    const double halfChord = std::sqrt(squaredChord) / 2;
    return 2 * kEarthRadiusMeters * std::asin(halfChord > 1 ? 1.0 : halfChord);
}

// The squared chord of a surface distance in metres (the inverse of metersForSquaredChord).
inline double squaredChordForMeters(double meters)
{
    const double chord =
        2 * std::sin(std::min(meters, kEarthRadiusMeters * 3.14159265358979323846) / (2 * kEarthRadiusMeters));
    return chord * chord;
}

inline double meters(const UnitVector &a, const UnitVector &b)
{
    return metersForSquaredChord(squaredChord(a, b));
}

// NaN when either coordinate is not finite.
inline double meters(const GeoCoordinate &a, const GeoCoordinate &b)
{
    return meters(unitVector(a.latitude, a.longitude), unitVector(b.latitude, b.longitude));
}

} // namespace SurfaceDistance
