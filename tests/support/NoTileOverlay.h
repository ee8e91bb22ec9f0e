#pragma once

#include "map/TileOverlay.h"

namespace TestSupport {

// A map layer whose every tile fails at once, so that no test asks for real tiles.
class NoTileOverlay : public TileOverlay
{
public:
    QString urlTemplate() const override { return QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"); }
    QCoro::Task<TileResult> loadTile(TilePath, std::shared_ptr<CancelToken>) override
    {
        co_return TileResult{{}, QStringLiteral("no tiles in tests")};
    }
};

} // namespace TestSupport
