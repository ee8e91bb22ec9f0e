/*
 * Paints a frame in two passes: plan() turns each layer into a list of draws and notes the missing
 * tiles, then draw() puts the lists on the painter, base first and overlays in order. The draws
 * hold bare pointers into the tile store, so nothing may be added to the store between planning
 * and drawing. Requests therefore come last, and the store's endFrame after them, since it cancels
 * the loads that no request has marked.
 */
#include "map/view/TileLayerPainter.h"

#include "map/MapProjection.h"
#include "map/TileOverlay.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using MapProjection::kMapWorldWidth;

namespace {

// The rectangle of a tile from its top-left view point and its exact size in view points.
// The corner lies on a device pixel so unscaled tiles blit; the size is rounded up so that
// neighbours meet without seams, and stays the same all over the view so that a tile
// resampled for one frame fits the next.
QRectF tileRect(const QPointF &topLeft, double size, qreal ratio)
{
    // At ratio 2, a left edge of 10.3 is 20.6 pixels, rounds to 21 and becomes 10.5; a size of
    // 100.3 is 200.6 pixels, rounds up to 201 and becomes 100.5. The small subtraction keeps
    // floating-point noise just above a whole pixel from adding another.
    const double left = std::round(topLeft.x() * ratio) / ratio;
    const double top = std::round(topLeft.y() * ratio) / ratio;
    const double extent = std::ceil(size * ratio - 1e-6) / ratio;
    return {left, top, extent, extent};
}

} // namespace

TileLayerPainter::TileLayerPainter(qsizetype maximumBytes)
    : m_store(maximumBytes)
{}

void TileLayerPainter::paint(QPainter &painter, const MapViewport &view, qreal ratio, const MapLayer *base,
                             const QList<MapLayer> &overlays, const QColor &background)
{
    // An overlay that replaces the map content hides the base map entirely: it is neither
    // drawn nor loaded, and where the overlay has no tile yet the background shows.
    m_store.beginFrame();
    m_scaled.beginFrame(view.camera.zoomLevel);
    m_missing.clear();
    // Slot 0 is the base map and slot i + 1 is overlay i. Growing happens before references into
    // the list are taken, as it may move the slots.
    if (m_draws.size() < static_cast<size_t>(overlays.size()) + 1)
        m_draws.resize(static_cast<size_t>(overlays.size()) + 1);
    bool replaced = false;
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const MapLayer &layer = overlays[i];
        // Overlays are planned before the base, because only after the loop is it known whether
        // the base is needed.
        plan(layer, view, ratio, m_draws[static_cast<size_t>(i) + 1]);
        replaced = replaced || layer.overlay->canReplaceMapContent();
    }
    std::vector<Draw> &baseDraws = m_draws[0];
    // Cleared even when the base is hidden, or the last frame's draws, with pointers that may be
    // stale, would be painted.
    baseDraws.clear();
    if (base && !replaced)
        plan(*base, view, ratio, baseDraws);

    painter.save();
    draw(painter, baseDraws, ratio, nullptr);
    for (qsizetype i = 0; i < overlays.size(); ++i) {
        const bool replaces = overlays[i].overlay->canReplaceMapContent();
        draw(painter, m_draws[static_cast<size_t>(i) + 1], ratio, replaces ? &background : nullptr);
    }
    painter.restore();
    m_scaled.endFrame();

    // Asked for after drawing: a tile that arrives at once must not evict one still drawn.
    // Tiles nearest the centre are asked for first.
    std::sort(m_missing.begin(), m_missing.end(),
              [](const Missing &a, const Missing &b) { return a.distance < b.distance; });
    for (const Missing &missing : m_missing)
        m_store.request(missing.key, missing.overlay);
    m_missing.clear();
    m_store.endFrame();
}

void TileLayerPainter::plan(const MapLayer &layer, const MapViewport &view, qreal ratio, std::vector<Draw> &draws)
{
    draws.clear();
    const TileOverlay &overlay = *layer.overlay;
    const double density = ratio > 1 ? 2 : 1;
    const double tileSize = std::max(overlay.tileSize(), 1);
    const int minimumZ = std::clamp(overlay.minimumZ(), 0, 30);
    // Using minimumZ as the lower bound keeps the range valid even if the overlay reports its
    // limits reversed. The cap of 30 keeps tile numbers within an int.
    const int maximumZ = std::clamp(overlay.maximumZ(), minimumZ, 30);
    // The level at which one tile pixel meets about one screen pixel. At zoom 10 and ratio 2,
    // 256-pixel tiles give 10 + log2(2) = 11, and 512-pixel tiles give 10. Rounding to the nearest
    // level then turns 10.5 into 11 and 10.4 into 10.
    const double ideal = view.camera.zoomLevel + std::log2(256 * density / tileSize);
    int z = static_cast<int>(std::floor(ideal + 0.5));
    if (z < minimumZ) {
        // Far below the overlay's range its tiles would be specks: leave it out.
        if (ideal < minimumZ - 1)
            return;
        z = minimumZ;
    }
    z = std::min(z, maximumZ); // deeper views enlarge the deepest tiles

    const qint64 count = qint64(1) << z;
    const double tileMap = kMapWorldWidth / static_cast<double>(count);
    const MapRect visible = view.visibleMapRect();
    // Columns are not limited to the world, so a view across its side edge gets numbers below 0 or
    // from count upwards; rows are limited, as the map does not repeat vertically. With tiles 100
    // wide, a view from 100 to 300 covers columns 1 and 2: ceil(3) - 1 leaves out the one that
    // only touches the edge.
    const qint64 firstColumn = static_cast<qint64>(std::floor(visible.minX() / tileMap));
    const qint64 lastColumn = static_cast<qint64>(std::ceil(visible.maxX() / tileMap)) - 1;
    const qint64 firstRow = std::max<qint64>(0, static_cast<qint64>(std::floor(visible.minY() / tileMap)));
    const qint64 lastRow = std::min<qint64>(count - 1, static_cast<qint64>(std::ceil(visible.maxY() / tileMap)) - 1);
    // An empty or absurdly large range leaves the layer without draws or requests for this frame.
    if (lastColumn < firstColumn || lastRow < firstRow ||
        (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1) > 4096)
        return;
    const QPointF centre(view.size.width() / 2, view.size.height() / 2);
    const double tilePoints = tileMap * view.pointsPerMapPoint();

    for (qint64 row = firstRow; row <= lastRow; ++row) {
        for (qint64 column = firstColumn; column <= lastColumn; ++column) {
            // Wraps the column into the world: with 8 columns, -1 becomes 7 and 8 becomes 0. The
            // target keeps the unwrapped column, so each copy lands in its own place.
            const int x = static_cast<int>(((column % count) + count) % count);
            const int y = static_cast<int>(row);
            const QRectF target =
                tileRect(view.viewPoint({static_cast<double>(column) * tileMap, static_cast<double>(row) * tileMap}),
                         tilePoints, ratio);
            const TileKey key{layer.id, {x, y, z, density}};
            if (const QImage *image = m_store.image(key)) {
                draws.push_back({key, true, image, QRectF(image->rect()), target});
                continue;
            }
            // The squared distance is enough for sorting and saves a root.
            const QPointF offset = target.center() - centre;
            m_missing.push_back({offset.x() * offset.x() + offset.y() * offset.y(), key, layer.overlay});

            // Meanwhile: the nearest cached ancestor, enlarged...
            bool found = false;
            for (int up = 1; up <= 12 && z - up >= minimumZ && !found; ++up) {
                const TileKey parent{layer.id, {x >> up, y >> up, z - up, density}};
                const QImage *image = m_store.image(parent);
                if (!image)
                    continue;
                // For x = 13 and up = 2 the parent is column 3 and the part a quarter; in a
                // 256-pixel image the source starts at (13 - 12) * 64 = 64. Once the part is under
                // a pixel there is nothing useful to enlarge.
                const double part = 1.0 / static_cast<double>(1 << up);
                const double w = image->width() * part;
                const double h = image->height() * part;
                if (w < 1 || h < 1)
                    break;
                const QRectF source((x - (parent.path.x << up)) * w, (y - (parent.path.y << up)) * h, w, h);
                // Marked as not whole: several tiles may show different parts of this parent, and
                // the scaled cache's key could not tell them apart.
                draws.push_back({parent, false, image, source, target});
                found = true;
            }
            // ...or the cached children, reduced.
            if (!found && z + 1 <= maximumZ) {
                for (int i = 0; i < 4; ++i) {
                    // The two bits of i pick the child: 0 to 3 give (0,0), (1,0), (0,1) and (1,1).
                    // Children that are not cached leave their quarter undrawn.
                    const int dx = i & 1;
                    const int dy = i >> 1;
                    const TileKey child{layer.id, {2 * x + dx, 2 * y + dy, z + 1, density}};
                    if (const QImage *image = m_store.image(child)) {
                        const double half = tileMap / 2;
                        const double left = static_cast<double>(column) * tileMap + dx * half;
                        const double top = static_cast<double>(row) * tileMap + dy * half;
                        draws.push_back({child, true, image, QRectF(image->rect()),
                                         tileRect(view.viewPoint({left, top}), tilePoints / 2, ratio)});
                    }
                }
            }
        }
    }
}

void TileLayerPainter::draw(QPainter &painter, const std::vector<Draw> &draws, qreal ratio, const QColor *underlay)
{
    for (const Draw &draw : draws) {
        // Covers what earlier layers drew in this rectangle, so it does not show through
        // transparent parts of the tile.
        if (underlay)
            painter.fillRect(draw.target, *underlay);
        // Exact means one image pixel per device pixel, within a hundredth, so no resampling is
        // needed.
        const bool exact = draw.source == QRectF(draw.image->rect()) &&
                           std::abs(draw.target.width() * ratio - draw.source.width()) < 0.01 &&
                           std::abs(draw.target.height() * ratio - draw.source.height()) < 0.01;
        // At ratio 1 the corner is already a whole number, so converting it to an integer point
        // loses nothing.
        if (exact && ratio == 1) {
            painter.drawImage(draw.target.topLeft().toPoint(), *draw.image);
        } else if (const QImage *scaled = draw.whole && !exact
                                              ? m_scaled.scaled(draw.key, *draw.image,
                                                                QSize(qRound(draw.target.width() * ratio),
                                                                      qRound(draw.target.height() * ratio)),
                                                                ratio)
                                              : nullptr) {
            painter.drawImage(draw.target.topLeft(), *scaled);
        } else {
            // Reached by exact tiles at other ratios, by parts of ancestors, and by scaled tiles
            // while the zoom level is moving; only the last two need smoothing.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
            painter.drawImage(draw.target, *draw.image, draw.source);
        }
    }
}
