#pragma once

#include "core/GridLocator.h"

#include <QString>

#include <optional>

// One place a place search found. The coordinate is passed on as the service gave it, so the
// caller decides what to do with an unusable one (unreadable values are NaN).
struct PlaceSearchItem {
    std::optional<QString> name;
    GeoCoordinate coordinate;
    // The service's one-line description of the place.
    std::optional<QString> addressTitle;
};
