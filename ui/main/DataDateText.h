#pragma once

#include <QDateTime>
#include <QLocale>

// When the data was obtained, as the window shows it: the local abbreviated date and short
// time of the user's locale.
QString dataDateText(const QDateTime &when, const QLocale &locale = QLocale());
