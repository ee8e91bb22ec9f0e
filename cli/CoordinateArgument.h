#pragma once

#include "core/GridLocator.h"

#include <QString>

#include <optional>

// "LAT,LON" in decimal degrees, each in its range; nothing for any other text.
std::optional<GeoCoordinate> readCoordinateArgument(const QString &text);
