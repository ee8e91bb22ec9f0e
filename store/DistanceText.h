#pragma once

#include <QString>

// Distances as the repeater list shows them: one decimal and the unit, "12.3 mi" or "4.0 km".
// Any unit other than "mi" is kilometres, the default of the "units" setting.
namespace DistanceText {

inline constexpr double kMetersPerMile = 1609.344;

QString format(double meters, const QString &units);
// The radius of the nearby list in the unit: "31 mi" or "50 km".
QString nearbyRadius(const QString &units);

} // namespace DistanceText
