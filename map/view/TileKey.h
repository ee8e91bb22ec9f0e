#pragma once

#include "map/TilePath.h"

#include <QHashFunctions>

// One tile of one layer of a map view; layers are numbered by the view, so a tile of a
// removed overlay never matches a tile of a later one at the same address.
struct TileKey {
    quint64 layer = 0;
    TilePath path;

    friend bool operator==(const TileKey &, const TileKey &) = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.layer, key.path.x, key.path.y, key.path.z, key.path.scale);
}
