/*
 * Lays out and paints a text bubble whose pointer ends at an anchor point. The constructor
 * shortens the texts and computes the bubble from their font metrics; rect() and paint() reuse
 * that geometry. Measuring and painting share the font functions, since different fonts would make
 * the text miss its space.
 */
#include "map/view/Callout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr double kPaddingX = 12;
constexpr double kPaddingY = 8;
constexpr double kPointer = 8;
constexpr double kRadius = 8;
constexpr double kMaximumTextWidth = 260;

QFont titleFont()
{
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont subtitleFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

} // namespace

Callout::Callout(const QString &title, const QString &subtitle, const QPointF &anchor)
    : m_title(QFontMetricsF(titleFont()).elidedText(title, Qt::ElideRight, kMaximumTextWidth))
    , m_subtitle(QFontMetricsF(subtitleFont()).elidedText(subtitle, Qt::ElideRight, kMaximumTextWidth))
    , m_anchor(anchor)
{
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF subtitleMetrics(subtitleFont());
    double width = titleMetrics.horizontalAdvance(m_title);
    double height = titleMetrics.height();
    if (!m_subtitle.isEmpty()) {
        width = std::max(width, subtitleMetrics.horizontalAdvance(m_subtitle));
        // The gap of 2 between the lines is repeated in paint(); change both together.
        height += subtitleMetrics.height() + 2;
    }
    // A text 100 wide gives a bubble of 124; one 20 wide gives 44, which is raised to 60.
    width = std::max(width + 2 * kPaddingX, 60.0);
    height += 2 * kPaddingY;
    // With the anchor at y 100 and a height of 40, the bubble spans 52 to 92 and the pointer fills
    // the last 8.
    m_bubble = QRectF(anchor.x() - width / 2, anchor.y() - kPointer - height, width, height);
}

QRectF Callout::rect() const
{
    return m_bubble.adjusted(0, 0, 0, kPointer);
}

void Callout::paint(QPainter &painter) const
{
    QPainterPath shape;
    shape.addRoundedRect(m_bubble, kRadius, kRadius);
    QPainterPath pointer;
    // The pointer's base starts 1 inside the bubble, so the two shapes overlap and unite into one
    // outline.
    pointer.moveTo(m_anchor.x() - kPointer, m_bubble.bottom() - 1);
    pointer.lineTo(m_anchor);
    pointer.lineTo(m_anchor.x() + kPointer, m_bubble.bottom() - 1);
    pointer.closeSubpath();
    shape = shape.united(pointer);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow is the same shape moved down by 2, painted first so the bubble covers it.
    painter.fillPath(shape.translated(0, 2), QColor(0, 0, 0, 40));
    painter.setPen(QPen(QColor(0, 0, 0, 45), 0.8));
    painter.setBrush(QColor(0xFD, 0xFD, 0xFD));
    painter.drawPath(shape);

    const QRectF text = m_bubble.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    painter.setFont(titleFont());
    painter.setPen(QColor(0x1C, 0x1C, 0x1E));
    const double titleHeight = QFontMetricsF(titleFont()).height();
    painter.drawText(QRectF(text.left(), text.top(), text.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     m_title);
    if (!m_subtitle.isEmpty()) {
        painter.setFont(subtitleFont());
        painter.setPen(QColor(0x6C, 0x6C, 0x70));
        painter.drawText(
            QRectF(text.left(), text.top() + titleHeight + 2, text.width(), text.height() - titleHeight - 2),
            Qt::AlignHCenter | Qt::AlignTop, m_subtitle);
    }
    painter.restore();
}
