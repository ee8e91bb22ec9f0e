/*
 * Turns metres into display text: 16093.44 with "mi" gives "10.0 mi", 4000 with "km" gives "4.0
 * km".
 */
#include "store/DistanceText.h"

namespace DistanceText {

QString format(double meters, const QString &units)
{
    const bool miles = units == QLatin1StringView("mi");
    const double value = miles ? meters / kMetersPerMile : meters / 1000;
    // asprintf ignores the locale, so the decimal sign stays a point.
    return QString::asprintf("%.1f ", value) + (miles ? QStringLiteral("mi") : QStringLiteral("km"));
}

QString nearbyRadius(const QString &units)
{
    return units == QLatin1StringView("mi") ? QStringLiteral("31 mi") : QStringLiteral("50 km");
}

} // namespace DistanceText
