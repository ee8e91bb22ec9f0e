#pragma once

#include <QByteArray>

// The fake service's elevation profile: an SVG drawing of a made-up terrain along the
// straight path from point 1 to point 2. The terrain is a fixed function of position, so
// the same points always give the same picture and different points different ones.
namespace TerrainProfileSvg {

QByteArray draw(double latitude1, double longitude1, double latitude2, double longitude2);

// Metres above sea level of the made-up terrain at a position.
double elevation(double latitude, double longitude);

} // namespace TerrainProfileSvg
