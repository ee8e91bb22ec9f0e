#pragma once

#include <QStringView>

#include <optional>

struct GeoCoordinate {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoCoordinate &, const GeoCoordinate &) = default;
};

// The centre of the smallest cell a Maidenhead locator of 4, 6, 8 or 10 characters
// names, or nothing when the text (trimmed, any case) is not such a locator.
std::optional<GeoCoordinate> gridCoordinate(QStringView text);
