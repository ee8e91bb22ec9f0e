#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// The bubble over a selected marker with its title and subtitle.
class Callout
{
public:
    // anchor: the point the bubble's pointer touches (the top of the marker).
    Callout(const QString &title, const QString &subtitle, const QPointF &anchor);

    // The whole bubble with its pointer, in view points.
    QRectF rect() const;
    void paint(QPainter &painter) const;

private:
    QString m_title;
    QString m_subtitle;
    QPointF m_anchor;
    QRectF m_bubble;
};
