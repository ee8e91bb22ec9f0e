/*
 * Draws marker balloons into images and caches them by look, selection and pixel ratio. A lookup
 * in sprite builds a key and calls draw only when the key is new. Geometry is measured from the
 * marker's tip at the origin with y growing downwards, so the balloon lies at negative y. The
 * path, markerRect and the head's centre in draw all build on radiusFor and tailFor and must stay
 * in step, or hit areas will no longer match the picture.
 */
#include "map/view/MarkerSprites.h"

#include "map/view/AntennaGlyph.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr double kRadius = 14;
constexpr double kSelectedScale = 1.45;
// Room on each side for the outline, half of which lies outside the path, and for antialiased
// edges.
constexpr double kMargin = 2;
// Distinct glyphs seen in a session stay few; this only bounds a pathological run.
constexpr qsizetype kMaximumSprites = 2048;

double radiusFor(bool selected)
{
    return selected ? kRadius * kSelectedScale : kRadius;
}

double tailFor(double radius)
{
    return radius * 0.85;
}

// A round head over a tail that narrows to the tip at the origin.
QPainterPath balloonPath(double radius)
{
    const double tail = tailFor(radius);
    const double distance = radius + tail;
    const QPointF centre(0, -distance);
    // Angle at the head's centre between the line to the tip and the point where a straight side
    // touches the circle. The side is a tangent there, so its cosine is radius / distance: 14 /
    // 25.9 gives about 57.3 degrees.
    const double theta = std::acos(radius / distance);
    const double degrees = theta * 180 / std::numbers::pi;
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(centre.x() + radius * std::sin(theta), centre.y() + radius * std::cos(theta));
    // Qt counts angles anticlockwise from three o'clock. For 57.3 degrees the arc starts at -32.7,
    // the right tangent point, and sweeps 245.4 over the top to the left one, from where closing
    // the path draws the second side.
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), degrees - 90,
               360 - 2 * degrees);
    path.closeSubpath();
    return path;
}

} // namespace

QColor MarkerSprites::tintColor(PinAppearance::Tint tint)
{
    switch (tint) {
    case PinAppearance::Tint::orange:
        return QColor(0xFF, 0x95, 0x00);
    case PinAppearance::Tint::gray:
        return QColor(0x8E, 0x8E, 0x93);
    case PinAppearance::Tint::blue:
        break;
    }
    // Blue comes here, as would a value outside the enumeration.
    return QColor(0x00, 0x7A, 0xFF);
}

QRectF MarkerSprites::markerRect(bool selected)
{
    const double radius = radiusFor(selected);
    // Unselected this is 28 + 11.9 = 39.9, selected about 57.9; the rectangle's bottom edge lies
    // at the tip.
    const double height = 2 * radius + tailFor(radius);
    return {-radius, -height, 2 * radius, height};
}

const MarkerSprites::Sprite &MarkerSprites::sprite(const PinAppearance &appearance, bool selected,
                                                   qreal devicePixelRatio)
{
    const Key key{appearance.tint, appearance.glyphText, appearance.repeaterGlyph, selected, devicePixelRatio};
    auto it = m_sprites.find(key);
    if (it == m_sprites.end()) {
        // Emptying the cache, or an insert that makes it grow, invalidates references handed out
        // before, so a caller must finish with one sprite before asking for the next.
        if (m_sprites.size() >= kMaximumSprites)
            m_sprites.clear();
        it = m_sprites.insert(key, draw(key));
    }
    return *it;
}

MarkerSprites::Sprite MarkerSprites::draw(const Key &key)
{
    const double radius = radiusFor(key.selected);
    const QRectF marker = markerRect(key.selected);
    // The extra point of height holds the shadow, which is drawn one point lower than the balloon.
    const QSizeF logical(marker.width() + 2 * kMargin, marker.height() + 2 * kMargin + 1);
    // Rounded up so that no part is cut off: an unselected marker at ratio 2 is 32 by 44.9 points,
    // which gives 64 by 90 pixels.
    QImage image(std::ceil(logical.width() * key.devicePixelRatio), std::ceil(logical.height() * key.devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.devicePixelRatio);
    image.fill(Qt::transparent);
    const QPointF tip(logical.width() / 2, marker.height() + kMargin);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the tip, where balloonPath expects it.
    painter.translate(tip);
    const QPainterPath balloon = balloonPath(radius);
    painter.fillPath(balloon.translated(0, 1), QColor(0, 0, 0, 50));
    const QColor tint = tintColor(key.tint);
    painter.setPen(QPen(tint.darker(125), 0.8));
    painter.setBrush(tint);
    painter.drawPath(balloon);

    const QPointF head(0, -(radius + tailFor(radius)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Text wins over the repeater glyph, and a marker with neither gets a plain dot.
    if (!key.glyphText.isEmpty()) {
        QFont font;
        font.setBold(true);
        // At radius 14 this starts with 13 pixels for one or two characters and 11 for more; the
        // loop below stops at a width of 22.4 or at 6 pixels.
        font.setPixelSize(std::lround(radius * (key.glyphText.size() <= 2 ? 0.95 : 0.8)));
        // Shrink long counts until they fit inside the head.
        while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(key.glyphText) > radius * 1.6)
            font.setPixelSize(font.pixelSize() - 1);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRectF box(head.x() - radius, head.y() - radius, 2 * radius, 2 * radius);
        painter.drawText(box, Qt::AlignCenter, key.glyphText);
    } else if (key.repeaterGlyph) {
        painter.drawPath(antennaGlyphPath(radius * 1.15).translated(head));
    } else {
        painter.drawEllipse(head, radius * 0.28, radius * 0.28);
    }
    // Painting has to end before the image is moved out from under the painter.
    painter.end();
    return {std::move(image), tip};
}
