#pragma once

#include "core/CancellationCheck.h"
#include "core/MacRepeater.h"
#include "map/MapRect.h"
#include "map/MapRepeaterGroup.h"
#include "map/MapRepeaterIndex.h"

#include <QString>

#include <optional>

// Groups the repeaters the map shows into pins: one group per occupied square cell of a grid
// over the visible rectangle grown by 15 % on every side, plus one group of its own for the
// records whose id is selectedID (wherever they are). The grid is as fine as 64 screen points
// of the view. Points are wrapped across the antimeridian onto the copy of the world nearest
// to the view. The order of the returned groups carries no meaning.
//
// Pure; runs on any thread. Gives nothing when isCancelled reports cancellation (it is asked
// every 128 records and once per group).
std::optional<MapRepeaterGroupList> groupRepeaters(const MapRepeaterIndex &records,
                                                   const std::optional<QString> &selectedID, const MapRect &visibleRect,
                                                   double viewWidth, const CancellationCheck &isCancelled = {});

// The same on a plain list, prepared on the spot. Prepare a MapRepeaterIndex once instead
// when the same records are grouped again and again.
std::optional<MapRepeaterGroupList> groupRepeaters(const RepeaterSelection &records,
                                                   const std::optional<QString> &selectedID, const MapRect &visibleRect,
                                                   double viewWidth, const CancellationCheck &isCancelled = {});

// Edge of a grid cell in map points: the smallest power of two not less than the map points
// that 64 screen points cover, and at least 1.
double cellSize(double visibleWidth, double viewWidth);
