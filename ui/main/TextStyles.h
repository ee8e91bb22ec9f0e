#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QPushButton;
class QWidget;

// The few text looks of the main window, scaled from the widget's own font so that they follow
// the desktop's font size.
namespace TextStyles {

enum class Size { title2, headline, body, callout, caption, caption2 };

QFont font(const QWidget &widget, Size size);
// Grey text that still reads on the window background.
QColor secondaryColor(const QWidget &widget);
// Sets the font and, when given, a text colour that wins over the palette.
void style(QLabel &label, Size size, const QColor &color = {});

// Room on both sides of a push button's label, which some styles draw right against the frame.
void padButton(QPushButton &button);

// Colours of a repeater's state, dark enough for text on a light background.
inline const QColor kOperationalGreen{0x24, 0x8a, 0x3d};
inline const QColor kOfflineRed{0xd7, 0x00, 0x15};

} // namespace TextStyles
