/*
 * Paints each result row by hand over the style's own background, and measures rows with the same
 * fonts, paddings and text column. paint and sizeHint share nameFont, addressFont and textRect, so
 * a change to the layout in one must be matched in the other, or addresses get cut off or leave
 * gaps. The name and address come from the model's display role and PlaceResultList::kAddressRole.
 */
#include "ui/main/PlaceResultDelegate.h"

#include "ui/main/PlaceResultList.h"
#include "ui/main/TextStyles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont nameFont(const QStyleOptionViewItem &option)
{
    QFont font = option.font;
    font.setBold(true);
    return font;
}

QFont addressFont(const QStyleOptionViewItem &option)
{
    QFont font = option.font;
    // A font sized in pixels reports a point size of -1, so 10 stands in for it. A 10 point font
    // gives an 8.8 point address.
    font.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 10) * 0.88);
    return font;
}

// The text column: right of the glyph, inside the row's padding.
QRect textRect(const QRect &row)
{
    // With 8 pixels on each side of an 18 pixel glyph, text starts 34 pixels into the row. For a
    // row from 0 that is 300 wide, right() is 299, so the column is 299 - 8 - 34 = 257 wide.
    const int left = row.left() + 8 + PlaceResultDelegate::kGlyphSize + 8;
    return QRect(left, row.top() + PlaceResultDelegate::kPadding, row.right() - 8 - left,
                 row.height() - 2 * PlaceResultDelegate::kPadding);
}

void paintPin(QPainter &painter, const QRectF &box, const QColor &color)
{
    // A circled map pin.
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    // The inset is half the 1.5 pen width, which keeps the whole outline inside the box.
    painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    const QPointF c = box.center();
    // For an 18 pixel box r is 3.06: the head's centre lies about 1.8 above the middle and the tip
    // about 6.1 below it.
    const double r = box.width() * 0.17;
    QPainterPath pin;
    pin.addEllipse(QPointF(c.x(), c.y() - r * 0.6), r, r);
    pin.moveTo(c.x() - r * 0.8, c.y() - r * 0.1);
    pin.lineTo(c.x(), c.y() + r * 2.0);
    pin.lineTo(c.x() + r * 0.8, c.y() - r * 0.1);
    pin.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The head and the point overlap, and the path's default odd-even fill would leave a hole
    // there; simplified() merges them into one outline.
    painter.drawPath(pin.simplified());
}

} // namespace

void PlaceResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text and icon removed, the style draws just the background and selection, and the
    // content is not painted twice.
    background.text.clear();
    background.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // The view uses the same painter for other rows, so the pen, font and render hint are put back
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor accent = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Highlight);
    const QRect row = option.rect;
    paintPin(*painter, QRectF(row.left() + 8, row.top() + kPadding + 1, kGlyphSize, kGlyphSize), accent);

    const QRect text = textRect(row);
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    QColor secondary = primary;
    // The address colour is derived from the name's colour, so it stays readable on a selected row
    // too.
    secondary.setAlphaF(0.65);

    const QFont name = nameFont(option);
    const QFontMetrics nameMetrics(name);
    painter->setFont(name);
    painter->setPen(primary);
    // The name is cut to a single line, which is why sizeHint counts one line height for it; the
    // address wraps instead.
    const QString nameText =
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
    painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      nameText);

    const QString address = index.data(PlaceResultList::kAddressRole).toString();
    if (!address.isEmpty()) {
        painter->setFont(addressFont(option));
        painter->setPen(secondary);
        // QRect::bottom() is top + height - 1, hence the + 1. With a text area from 6 that is 40
        // high and a name 16 high, the address starts at 26 and gets 45 - 26 + 1 = 20.
        const QRect addressRect(text.left(), text.top() + nameMetrics.height() + kSpacing, text.width(),
                                text.bottom() - (text.top() + nameMetrics.height() + kSpacing) + 1);
        painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, address);
    }
    painter->restore();
}

QSize PlaceResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics nameMetrics(nameFont(option));
    int height = nameMetrics.height();
    const QString address = index.data(PlaceResultList::kAddressRole).toString();
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The address must wrap at the width the row is painted with, so the viewport's width is used
    // when a view is known.
    const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 300);
    if (!address.isEmpty()) {
        const QFontMetrics addressMetrics(addressFont(option));
        // Only the width of this rectangle matters; the heights here and below are just large
        // enough not to limit the text.
        const QRect text = textRect(QRect(0, 0, width, 1000));
        height += kSpacing + addressMetrics
                                 .boundingRect(QRect(0, 0, std::max(text.width(), 40), 10000),
                                               Qt::AlignLeft | Qt::TextWordWrap, address)
                                 .height();
    }
    // The glyph sets the minimum: a 16 pixel name with no address gives 18 + 12 = 30. With 28
    // pixels of address it is 16 + 4 + 28 + 12 = 60.
    return QSize(width, std::max(height, kGlyphSize) + 2 * kPadding);
}
