/*
 * Converts between degrees and the square Mercator plane and gives the ground scale at a latitude.
 * The functions are pure and share no state.
 */
#include "map/MapProjection.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace MapProjection {

namespace {
constexpr double kDegree = std::numbers::pi / 180;
} // namespace

MapPoint mapPoint(double latitude, double longitude)
{
    // Written as a negated range test so that a NaN latitude, which fails both comparisons, is
    // refused too.
    if (!(latitude >= -90 && latitude <= 90)) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const double x = (longitude + 180) / 360 * kMapWorldWidth;
    const double s = std::sin(latitude * kDegree);
    // At the equator s is 0 and the logarithm vanishes, so y is half the world width; northern
    // latitudes give a smaller y.
    const double y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi)) * kMapWorldWidth;
    return {x, y};
}

GeoCoordinate coordinate(const MapPoint &point)
{
    const double longitude = point.x / kMapWorldWidth * 360 - 180;
    const double latitude = std::atan(std::sinh(std::numbers::pi * (1 - 2 * point.y / kMapWorldWidth))) / kDegree;
    return {latitude, longitude};
}

double metersPerMapPoint(double latitude)
{
    return std::cos(latitude * kDegree) * 2 * std::numbers::pi * kEarthRadius / kMapWorldWidth;
}

double mapPointsPerMeter(double latitude)
{
    return 1 / metersPerMapPoint(latitude);
}

} // namespace MapProjection
