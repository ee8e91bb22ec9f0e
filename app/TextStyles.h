#pragma once

#include <QColor>

class QLabel;
class QWidget;

// The few text styles of the shell's windows, relative to the desktop's own font and palette.
namespace TextStyles {

// Titles of a section.
void headline(QLabel *label);
// Notes and secondary lines: smaller than body text.
void caption(QLabel *label);
// Between body and caption: empty-state texts and messages under a field.
void callout(QLabel *label);
// Dimmer than body text, for notes.
void secondary(QWidget *widget);
// Failure messages.
void error(QWidget *widget);
QColor errorColour();

} // namespace TextStyles
