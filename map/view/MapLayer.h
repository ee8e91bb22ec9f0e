#pragma once

#include <QtGlobal>

#include <memory>

class TileOverlay;

// A tile overlay as one map view draws it: numbered by the view (so tiles of a removed
// overlay never match a later one) and at its level (the base map below every overlay).
struct MapLayer {
    quint64 id = 0;
    std::shared_ptr<TileOverlay> overlay;
    int level = 0;
};
