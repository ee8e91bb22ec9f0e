#pragma once

// A point of the planar map projection (see MapProjection.h), in map points.
struct MapPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const MapPoint &, const MapPoint &) = default;
};
