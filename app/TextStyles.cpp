/*
 * Applies text styles by copying a widget's current font or palette, changing one aspect and
 * setting it back, so that everything else still follows the desktop.
 */
#include "app/TextStyles.h"

#include <QLabel>
#include <QPalette>

namespace TextStyles {

namespace {

// The factor applies to the present size, so styles add up: 10 points become 8.5 after one
// caption() and 7.225 after a second.
void scaleFont(QLabel *label, double factor)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    label->setFont(font);
}

// Sets both roles because labels draw with WindowText and entry widgets with Text. PlaceholderText
// is left alone, so secondary() still finds the dim colour afterwards.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

void headline(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

void caption(QLabel *label)
{
    scaleFont(label, 0.85);
}

void callout(QLabel *label)
{
    scaleFont(label, 0.93);
}

void secondary(QWidget *widget)
{
    setTextColour(widget, widget->palette().color(QPalette::PlaceholderText));
}

void error(QWidget *widget)
{
    setTextColour(widget, errorColour());
}

// A fixed red, the same in light and dark schemes.
QColor errorColour()
{
    return QColor(215, 38, 38);
}

} // namespace TextStyles
