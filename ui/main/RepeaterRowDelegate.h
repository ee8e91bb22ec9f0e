#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Draws a row of the repeater list from the list model's roles: callsign, the GMRS or HAM
// badge and the instructions button on the first line, frequency and mode in fixed-width
// digits on the second ("Offline" in red at its end), city and distance on the third. Every
// row has the same height, so the view lays out 100,000 rows without asking each one.
class RepeaterRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RepeaterRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the instructions button of a row drawn in `rowRect` sits.
    QRect instructionsButtonRect(const QRect &rowRect) const;

    static QString instructionsToolTip(const QString &callsign);
    static QString instructionsAccessibleName(const QString &callsign);

private:
    void updateFonts(const QFont &base) const;

    static constexpr int kPadding = 5;
    static constexpr int kSpacing = 4;
    static constexpr int kSideMargin = 10;
    static constexpr int kButtonSize = 18;

    mutable QFont m_base;
    mutable QFont m_headline;
    mutable QFont m_caption;
    mutable QFont m_caption2;
    mutable int m_rowHeight = 0;
};
