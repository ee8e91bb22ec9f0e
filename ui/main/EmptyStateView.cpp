/*
 * Builds a vertically centred column with the antenna glyph, a title and two hints in a quieter
 * colour. The contents are fixed at construction except for the title, which setLoading switches
 * between its two texts and title() reads back from the label.
 */
#include "ui/main/EmptyStateView.h"

#include "map/view/AntennaGlyph.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QPixmap antennaPixmap(int size, const QColor &color, qreal ratio)
{
    // The pixmap gets real pixels for the screen's scale: size 44 at ratio 2 makes 88 by 88.
    // Setting the ratio on it lets the painter go on working in 44 by 44 units.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Puts the path's origin in the middle of the pixmap, at 22, 22 for size 44.
    painter.translate(size / 2.0, size / 2.0);
    painter.fillPath(antennaGlyphPath(size), color);
    return pixmap;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    // A colour role rather than a fixed colour lets the text follow palette changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

EmptyStateView::EmptyStateView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *icon = new QLabel(this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(antennaPixmap(44, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    icon->setAccessibleName(QStringLiteral("Repeaters"));

    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_title->setFont(titleFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // This stretch and the equal one at the end share the spare height, which keeps the column in
    // the middle.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(m_title);
    layout->addWidget(captionLabel(hintText(), this));
    layout->addWidget(captionLabel(searchHintText(), this));
    layout->addStretch(1);
    // Gives the title its first text, so it has to come after m_title is made.
    setLoading(false);
}

QString EmptyStateView::hintText()
{
    return QStringLiteral("Move the map, search for a place, or change the repeater filters in Settings.");
}

QString EmptyStateView::searchHintText()
{
    return QStringLiteral("The search field also takes a place name or a grid locator such as FN31pr: type it and "
                          "press Return to go there.");
}

void EmptyStateView::setLoading(bool loading)
{
    m_title->setText(loading ? QStringLiteral("Loading repeaters…") : QStringLiteral("No repeaters found"));
}

QString EmptyStateView::title() const
{
    return m_title->text();
}
