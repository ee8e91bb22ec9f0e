/*
 * Converts to local time before splitting, so a UTC moment near midnight shows the user's own
 * date.
 */
#include "ui/main/DataDateText.h"

QString dataDateText(const QDateTime &when, const QLocale &locale)
{
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}
