#pragma once

#include "map/MapPoint.h"

// A rectangle of the map-point plane: origin at the north-west corner (y grows southwards).
struct MapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    MapPoint center() const { return {midX(), midY()}; }

    // Grown by dx on the left and on the right and by dy at the top and at the bottom
    // (negative values shrink it); the centre stays.
    MapRect outset(double dx, double dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }

    friend bool operator==(const MapRect &, const MapRect &) = default;
};
