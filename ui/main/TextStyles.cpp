/*
 * Derives label fonts and colours from what a widget already has. font() scales the widget's
 * current font, so calling style() twice with a scaled size applies the factor twice; headline and
 * body keep the size.
 */
#include "ui/main/TextStyles.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace TextStyles {

QFont font(const QWidget &widget, Size size)
{
    QFont result = widget.font();
    // A font set in pixels reports a point size of -1; 10 is used then, which makes title2 13
    // points.
    const qreal base = result.pointSizeF() > 0 ? result.pointSizeF() : 10;
    switch (size) {
    case Size::title2:
        result.setPointSizeF(base * 1.3);
        result.setBold(true);
        break;
    case Size::headline:
        result.setBold(true);
        break;
    case Size::body:
        break;
    case Size::callout:
        result.setPointSizeF(base * 0.95);
        break;
    case Size::caption:
        result.setPointSizeF(base * 0.88);
        break;
    case Size::caption2:
        result.setPointSizeF(base * 0.82);
        break;
    }
    return result;
}

QColor secondaryColor(const QWidget &widget)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    // Transparency instead of a fixed grey lets the colour follow light and dark palettes.
    color.setAlphaF(0.62);
    return color;
}

void style(QLabel &label, Size size, const QColor &color)
{
    label.setFont(font(label, size));
    // The default argument is an invalid colour, which leaves the label's palette untouched.
    if (color.isValid()) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        label.setPalette(palette);
    }
}

void padButton(QPushButton &button)
{
    // Adds one average character per side: a hint of 80 with characters 7 wide gives a minimum of
    // 94.
    button.setMinimumWidth(button.sizeHint().width() + 2 * button.fontMetrics().averageCharWidth());
}

} // namespace TextStyles
