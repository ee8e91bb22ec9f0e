#pragma once

#include "map/view/MapLayer.h"
#include "map/view/MapViewport.h"
#include "map/view/ScaledTileCache.h"
#include "map/view/TileImageStore.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <vector>

class QPainter;

// Draws the tile layers of a map view from decoded tiles, with an enlarged ancestor or the
// reduced children standing in while a tile loads, and asks for the tiles it lacks, nearest
// the centre first; loads of tiles no longer drawn are cancelled. Main thread only.
class TileLayerPainter
{
public:
    explicit TileLayerPainter(qsizetype maximumBytes);

    // Emits changed() when a tile arrives.
    TileImageStore &store() { return m_store; }

    // While an overlay that replaces the map content is among the overlays, the base map is
    // neither drawn nor loaded; that overlay's tiles are drawn over the background colour.
    void paint(QPainter &painter, const MapViewport &view, qreal devicePixelRatio, const MapLayer *base,
               const QList<MapLayer> &overlays, const QColor &background);

private:
    struct Draw {
        TileKey key;
        bool whole; // the image drawn whole (not a part of an ancestor)
        const QImage *image;
        QRectF source;
        QRectF target;
    };
    struct Missing {
        double distance;
        TileKey key;
        std::shared_ptr<TileOverlay> overlay;
    };

    void plan(const MapLayer &layer, const MapViewport &view, qreal ratio, std::vector<Draw> &draws);
    void draw(QPainter &painter, const std::vector<Draw> &draws, qreal ratio, const QColor *underlay);

    TileImageStore m_store;
    ScaledTileCache m_scaled;
    // Reused from frame to frame.
    std::vector<std::vector<Draw>> m_draws;
    std::vector<Missing> m_missing;
};
