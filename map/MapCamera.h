#pragma once

#include "map/MapPoint.h"

// Where a map surface looks: the centre in the map-point plane and a fractional zoom level
// (level z shows the world 256 * 2^z view points wide). The map never rotates, so there is
// no heading to keep.
struct MapCamera {
    MapPoint center;
    double zoomLevel = 0;

    friend bool operator==(const MapCamera &, const MapCamera &) = default;
};
