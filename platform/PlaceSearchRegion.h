#pragma once

#include "core/GridLocator.h"

// Where a place search should look first: a centre and the extent around it in metres. A hint
// only; places outside it may still be found.
struct PlaceSearchRegion {
    GeoCoordinate center;
    double latitudinalMeters = 0;  // north-south extent
    double longitudinalMeters = 0; // east-west extent
};
