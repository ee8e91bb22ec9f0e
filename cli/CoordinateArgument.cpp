/*
 * Splits the text at its comma and accepts it only when both halves are numbers in range, with
 * blanks around each ignored. "91,0" fails on the latitude and "1,2,3" on the number of parts.
 */
#include "cli/CoordinateArgument.h"
#include "core/NumberText.h"

#include <QStringList>

std::optional<GeoCoordinate> readCoordinateArgument(const QString &text)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    const auto latitude = NumberText::read(parts[0].trimmed());
    const auto longitude = NumberText::read(parts[1].trimmed());
    // The comparisons also turn away NaN.
    if (!latitude || !longitude || !(*latitude >= -90 && *latitude <= 90) || !(*longitude >= -180 && *longitude <= 180))
        return std::nullopt;
    return GeoCoordinate{*latitude, *longitude};
}
