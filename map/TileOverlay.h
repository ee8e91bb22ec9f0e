#pragma once

#include "map/TilePath.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>

class CancelToken;

// What loading one tile gave: the encoded image bytes, or a failure text.
struct TileResult {
    QByteArray data;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
};

// A pyramid of raster tiles drawn over (or instead of) the base map. Main thread only:
// loadTile runs on the thread it is called from and completes there, from the event loop.
// Subclasses fetch through a shared tile session; the object must outlive its requests.
class TileOverlay
{
public:
    virtual ~TileOverlay();

    // "{z}", "{x}" and "{y}" stand for the tile path.
    virtual QString urlTemplate() const = 0;
    virtual int tileSize() const { return 256; }
    virtual int minimumZ() const { return 0; }
    virtual int maximumZ() const { return 19; }
    // True: the overlay hides the base map where it has tiles.
    virtual bool canReplaceMapContent() const { return false; }
    // Shown on the map while the overlay is visible (rich text with links allowed).
    virtual QString attribution() const { return {}; }

    QUrl urlForTilePath(const TilePath &path) const;

    // The tile's encoded bytes. cancel (may be null) stops the request; a cancelled load
    // completes with a failure.
    virtual QCoro::Task<TileResult> loadTile(TilePath path, std::shared_ptr<CancelToken> cancel) = 0;
};
