/*
 * Checks a locator character by character, then narrows a 20 by 10 degree cell with each further
 * pair and returns its centre.
 */
#include "core/GridLocator.h"

#include <QString>

namespace {

// Allowed range per character position of "^[A-R]{2}[0-9]{2}([A-X]{2}([0-9]{2}([A-X]{2})?)?)?$".
struct PairRule {
    char16_t first;
    char16_t last;
};
constexpr PairRule kPairs[] = {{u'A', u'R'}, {u'0', u'9'}, {u'A', u'X'}, {u'0', u'9'}, {u'A', u'X'}};

} // namespace

std::optional<GeoCoordinate> gridCoordinate(QStringView text)
{
    const QString locator = text.trimmed().toString().toUpper();
    // Measured after upper-casing, which can lengthen a text (ß becomes SS), so the indexes into
    // kPairs and values stay in range.
    const qsizetype length = locator.size();
    if (length != 4 && length != 6 && length != 8 && length != 10)
        return std::nullopt;

    int values[10];
    for (qsizetype i = 0; i < length; ++i) {
        const PairRule rule = kPairs[i / 2];
        const char16_t c = locator[i].unicode();
        if (c < rule.first || c > rule.last)
            return std::nullopt;
        values[i] = c - rule.first;
    }

    double longitudeCell = 20;
    double latitudeCell = 10;
    double longitude = -180 + longitudeCell * values[0];
    double latitude = -90 + latitudeCell * values[1];
    for (qsizetype pair = 1; pair < length / 2; ++pair) {
        // Digit pairs divide the cell by 10, later letter pairs by 24. For JO62, J=9 and O=14 give
        // 0 and 50, the digits add 6*2 and 2*1, and the centre is longitude 13, latitude 52.5.
        const double divisor = (pair - 1) % 2 == 0 ? 10 : 24;
        longitudeCell /= divisor;
        latitudeCell /= divisor;
        longitude += values[2 * pair] * longitudeCell;
        latitude += values[2 * pair + 1] * latitudeCell;
    }
    return GeoCoordinate{latitude + latitudeCell / 2, longitude + longitudeCell / 2};
}
