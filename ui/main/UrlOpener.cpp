/*
 * Passes addresses to Qt's desktop services and returns their success result.
 */
#include "ui/main/UrlOpener.h"

#include <QDesktopServices>

UrlOpener desktopUrlOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}
