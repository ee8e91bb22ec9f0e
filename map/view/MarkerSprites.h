#pragma once

#include "map/PinAppearance.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

// Pre-drawn marker balloons, so that a frame only blits them. Keyed by everything that
// changes the picture; a lookup allocates nothing once the sprite exists.
class MarkerSprites
{
public:
    struct Sprite {
        QImage image;
        // Where the marker's tip (the pin's coordinate) lies in the image, in view points.
        QPointF tip;
    };

    static QColor tintColor(PinAppearance::Tint tint);
    // The balloon's outline relative to its tip, for hit tests and collisions.
    static QRectF markerRect(bool selected);

    const Sprite &sprite(const PinAppearance &appearance, bool selected, qreal devicePixelRatio);
    void clear() { m_sprites.clear(); }

private:
    struct Key {
        PinAppearance::Tint tint;
        QString glyphText;
        bool repeaterGlyph;
        bool selected;
        qreal devicePixelRatio;

        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, static_cast<int>(key.tint), key.glyphText, key.repeaterGlyph, key.selected,
                              key.devicePixelRatio);
        }
    };

    static Sprite draw(const Key &key);

    QHash<Key, Sprite> m_sprites;
};
