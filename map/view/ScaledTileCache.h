#pragma once

#include "map/view/TileKey.h"

#include <QHash>
#include <QImage>
#include <QSize>

// Tiles resampled to the size they are drawn at. Between whole zoom levels every tile is
// drawn scaled; while the level stays put (a pan) each tile is scaled once instead of in
// every frame. Main thread only.
class ScaledTileCache
{
public:
    // A level other than the last frame's empties the cache: zooming keeps nothing.
    void beginFrame(double zoomLevel);
    // The image resampled to pixelSize (device pixels), or null while the level is moving.
    const QImage *scaled(const TileKey &key, const QImage &image, QSize pixelSize, qreal devicePixelRatio);
    // Drops what the frame did not draw.
    void endFrame();

private:
    struct Key {
        TileKey tile;
        int width;
        int height;

        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.tile, key.width, key.height);
        }
    };
    struct Entry {
        QImage image;
        quint64 frame = 0;
    };

    QHash<Key, Entry> m_images;
    double m_zoomLevel = -1;
    bool m_steady = false;
    quint64 m_frame = 0;
};
