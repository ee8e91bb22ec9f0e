/*
 * Draws the mast and waves as centre lines, widens them into a filled outline and merges in a dot
 * at the hub. Every measure is a fraction of size.
 */
#include "map/view/AntennaGlyph.h"

#include <QPainterPathStroker>

QPainterPath antennaGlyphPath(double size)
{
    const QPointF hub(0, -0.14 * size);
    const double line = 0.085 * size;

    QPainterPath strokes;
    // The mast: two legs from the hub to the ground.
    strokes.moveTo(hub);
    strokes.lineTo(-0.17 * size, 0.46 * size);
    strokes.moveTo(hub);
    strokes.lineTo(0.17 * size, 0.46 * size);
    // Two waves on each side of the hub.
    for (const double radius : {0.25 * size, 0.42 * size}) {
        const QRectF circle(hub.x() - radius, hub.y() - radius, 2 * radius, 2 * radius);
        // Angles run counter-clockwise from three o'clock: -40 to 40 faces right, 140 to 220 left.
        // arcMoveTo keeps a line from joining the arcs.
        strokes.arcMoveTo(circle, -40);
        strokes.arcTo(circle, -40, 80);
        strokes.arcMoveTo(circle, 140);
        strokes.arcTo(circle, 140, 80);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(line);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath glyph = stroker.createStroke(strokes);
    QPainterPath dot;
    dot.addEllipse(hub, 0.1 * size, 0.1 * size);
    return glyph.united(dot).simplified();
}
