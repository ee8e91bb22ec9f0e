/*
 * Fills a tile's zoom level, column and row into the template its subclass supplies; other text
 * stays unchanged.
 */
#include "map/TileOverlay.h"

TileOverlay::~TileOverlay() = default;

QUrl TileOverlay::urlForTilePath(const TilePath &path) const
{
    QString text = urlTemplate();
    text.replace(QLatin1String("{z}"), QString::number(path.z));
    text.replace(QLatin1String("{x}"), QString::number(path.x));
    text.replace(QLatin1String("{y}"), QString::number(path.y));
    return QUrl(text);
}
