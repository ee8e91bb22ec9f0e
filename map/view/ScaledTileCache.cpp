/*
 * Keeps resampled tiles for as long as consecutive frames share a zoom level, using a frame number
 * to tell which were drawn. Each frame must run beginFrame, then the scaled calls, then endFrame.
 */
#include "map/view/ScaledTileCache.h"

void ScaledTileCache::beginFrame(double zoomLevel)
{
    ++m_frame;
    m_steady = zoomLevel == m_zoomLevel;
    m_zoomLevel = zoomLevel;
    if (!m_steady)
        m_images.clear();
}

const QImage *ScaledTileCache::scaled(const TileKey &key, const QImage &image, QSize pixelSize, qreal devicePixelRatio)
{
    if (!m_steady || pixelSize.isEmpty())
        return nullptr;
    const Key cacheKey{key, pixelSize.width(), pixelSize.height()};
    auto it = m_images.find(cacheKey);
    if (it == m_images.end()) {
        QImage resampled = image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The painter divides by this ratio: 201 pixels at ratio 2 are drawn 100.5 points wide.
        resampled.setDevicePixelRatio(devicePixelRatio);
        it = m_images.insert(cacheKey, {std::move(resampled), m_frame});
    }
    it->frame = m_frame;
    return &it->image;
}

void ScaledTileCache::endFrame()
{
    m_images.removeIf([this](const auto &entry) { return entry.value().frame != m_frame; });
}
