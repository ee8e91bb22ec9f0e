/*
 * Paints a row in two passes: the style draws the background, then three lines of text and a round
 * "?" button go on top from the model's roles. updateFonts() derives the fonts and the common row
 * height from the view's font, and sizeHint(), paint() and helpEvent() call it before they
 * measure. instructionsButtonRect() gives the button's place for drawing, tool tips and the view's
 * clicks. It reads the cached headline font, so one of those three calls has to come first.
 */
#include "ui/main/RepeaterRowDelegate.h"

#include "store/NearbyListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// These colours apply to unselected rows only; a selected row uses the highlighted text colour,
// which suits its background.
const QColor kGmrsOrange(0xF0, 0x8A, 0x00);
const QColor kHamBlue(0x1E, 0x6F, 0xD9);
const QColor kOfflineRed(0xD7, 0x26, 0x1E);

// Draws `text` with every digit in a cell of the widest digit's width, so that frequencies
// line up from row to row whatever the font's own digits are.
void drawTabular(QPainter *painter, QPoint baseline, const QString &text)
{
    const QFontMetrics metrics = painter->fontMetrics();
    int digitWidth = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
    int x = baseline.x();
    qsizetype start = 0;
    // Runs one step past the end, so that text after the last digit is drawn too. In "146.94 FM"
    // each digit gets its own cell, "." is drawn when the loop reaches the 9, and " FM" when i
    // equals the size, 9.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool digit = i < text.size() && text.at(i).isDigit();
        if (!digit && i < text.size())
            continue;
        if (i > start) {
            const QString run = text.mid(start, i - start);
            painter->drawText(QPoint(x, baseline.y()), run);
            x += metrics.horizontalAdvance(run);
        }
        if (digit) {
            // A narrower digit is centred in its cell: 6 pixels wide in a cell of 8, it starts 1
            // pixel in, and x still advances by 8.
            const int width = metrics.horizontalAdvance(text.at(i));
            painter->drawText(QPoint(x + (digitWidth - width) / 2, baseline.y()), QString(text.at(i)));
            x += digitWidth;
        }
        start = i + 1;
    }
}

} // namespace

RepeaterRowDelegate::RepeaterRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QString RepeaterRowDelegate::instructionsToolTip(const QString &callsign)
{
    return QStringLiteral("Step-by-step instructions for ") + callsign;
}

QString RepeaterRowDelegate::instructionsAccessibleName(const QString &callsign)
{
    return QStringLiteral("Radio programming instructions for ") + callsign;
}

// Called for each painted row, so the work is done only when the font changes; a row height of 0
// marks the first call. The cached members are mutable because the callers are const.
void RepeaterRowDelegate::updateFonts(const QFont &base) const
{
    if (m_rowHeight > 0 && base == m_base)
        return;
    m_base = base;
    m_headline = base;
    m_headline.setBold(true);
    // A base of 10 points gives 11 for the headline, 9 for the caption and 8 for the second
    // caption.
    m_headline.setPointSizeF(base.pointSizeF() * 1.1);
    m_caption = base;
    m_caption.setPointSizeF(base.pointSizeF() * 0.9);
    m_caption2 = base;
    m_caption2.setPointSizeF(base.pointSizeF() * 0.8);
    // Must match the steps paint() takes downwards: padding above and below, two gaps and three
    // lines. With line heights of 20, 17 and 15 this is 10 + 8 + 52 = 70.
    m_rowHeight = 2 * kPadding + 2 * kSpacing + QFontMetrics(m_headline).height() + QFontMetrics(m_base).height() +
                  QFontMetrics(m_caption).height();
}

QSize RepeaterRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    updateFonts(option.font);
    // The width is only a nominal value; paint() lays the row out by the rectangle it is given.
    return {200, m_rowHeight};
}

QRect RepeaterRowDelegate::instructionsButtonRect(const QRect &rowRect) const
{
    const int lineHeight = QFontMetrics(m_headline).height();
    // right() is the last pixel inside the rectangle, hence the + 1. In a row 300 wide starting at
    // 0 it is 299, so the button covers 272 to 289 and leaves the margin of 10. With a headline 20
    // high it starts 5 + 1 pixels below the top, centred on the first line.
    return {rowRect.right() - kSideMargin - kButtonSize + 1, rowRect.top() + kPadding + (lineHeight - kButtonSize) / 2,
            kButtonSize, kButtonSize};
}

void RepeaterRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    updateFonts(option.font);
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption() has filled in the model's display text; it is removed so that the style
    // draws the background without it.
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A translucent copy of the main colour, so the third line is paler on both selected and
    // unselected rows.
    QColor secondary = primary;
    secondary.setAlphaF(0.65);

    painter->save();
    const QRect button = instructionsButtonRect(option.rect);
    const int left = option.rect.left() + kSideMargin;
    const int right = button.left() - 6;
    int top = option.rect.top() + kPadding;

    // Line 1: callsign, badge, instructions button.
    const QFontMetrics headline(m_headline);
    painter->setFont(m_headline);
    painter->setPen(primary);
    const bool gmrs = index.data(NearbyListModel::IsGMRSRole).toBool();
    const QString badge = index.data(NearbyListModel::BadgeRole).toString();
    const QFontMetrics badgeMetrics(m_caption2);
    const int badgeWidth = badgeMetrics.horizontalAdvance(badge);
    // The callsign gets what the badge leaves. In the 300 pixel row, left is 10 and right is 266,
    // so a badge 30 wide leaves 266 - 10 - 30 - 8 = 218, and a longer callsign ends in an
    // ellipsis.
    const QString callsign = headline.elidedText(index.data(NearbyListModel::CallsignRole).toString(), Qt::ElideRight,
                                                 right - left - badgeWidth - 8);
    painter->drawText(QPoint(left, top + headline.ascent()), callsign);
    painter->setFont(m_caption2);
    painter->setPen(selected ? primary : (gmrs ? kGmrsOrange : kHamBlue));
    // Uses the headline's ascent despite the smaller font, so that the badge shares the callsign's
    // baseline.
    painter->drawText(QPoint(right - badgeWidth, top + headline.ascent()), badge);

    painter->setRenderHint(QPainter::Antialiasing);
    QPen ring(selected ? primary : kHamBlue, 1.4);
    painter->setPen(ring);
    // Two pixels less on each side turn the 18 pixel square into a 14 pixel circle, so the 1.4
    // wide stroke stays inside the button.
    painter->drawEllipse(QRectF(button).adjusted(2, 2, -2, -2));
    QFont mark = m_caption2;
    mark.setBold(true);
    painter->setFont(mark);
    painter->drawText(button, Qt::AlignCenter, QStringLiteral("?"));
    top += headline.height() + kSpacing;

    // Line 2: frequency and mode; "Offline" at its end.
    const QFontMetrics body(m_base);
    painter->setFont(m_base);
    painter->setPen(primary);
    drawTabular(painter, QPoint(left, top + body.ascent()), index.data(NearbyListModel::FrequencyTextRole).toString());
    if (!index.data(NearbyListModel::OperationalRole).toBool()) {
        const QFontMetrics caption(m_caption);
        const QString offline = QStringLiteral("Offline");
        painter->setFont(m_caption);
        painter->setPen(selected ? primary : kOfflineRed);
        painter->drawText(
            QPoint(option.rect.right() - kSideMargin - caption.horizontalAdvance(offline) + 1, top + body.ascent()),
            offline);
    }
    top += body.height() + kSpacing;

    // Line 3: city and distance.
    const QFontMetrics caption(m_caption);
    painter->setFont(m_caption);
    painter->setPen(secondary);
    const QString distance = index.data(NearbyListModel::DistanceTextRole).toString();
    const int distanceWidth = caption.horizontalAdvance(distance);
    // The distance is measured first and shown whole; the city is shortened to the room left, less
    // a gap of 8.
    const int cityRight = option.rect.right() - kSideMargin - distanceWidth - 8;
    painter->drawText(
        QPoint(left, top + caption.ascent()),
        caption.elidedText(index.data(NearbyListModel::CityRole).toString(), Qt::ElideRight, cityRight - left));
    painter->drawText(QPoint(option.rect.right() - kSideMargin - distanceWidth + 1, top + caption.ascent()), distance);
    // The view goes on painting with the same painter, so the font, pen and antialiasing must not
    // carry over.
    painter->restore();
}

bool RepeaterRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        updateFonts(option.font);
        if (instructionsButtonRect(option.rect).contains(event->pos())) {
            // The rectangle limits the tip to the button, so it goes away when the cursor leaves
            // it.
            QToolTip::showText(event->globalPos(),
                               instructionsToolTip(index.data(NearbyListModel::CallsignRole).toString()), view,
                               instructionsButtonRect(option.rect));
            return true;
        }
        // Elsewhere in the row a tip still showing is removed, and returning true keeps the base
        // class from showing one of its own.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
