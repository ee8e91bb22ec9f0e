#pragma once

#include <QStyledItemDelegate>

// Draws a place result as a pin, its name in bold and its address below in grey.
class PlaceResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int kPadding = 6;
    static constexpr int kGlyphSize = 18;
    static constexpr int kSpacing = 4;
};
