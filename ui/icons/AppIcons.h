#pragma once

#include "ui/icons/AppIcon.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

// Icons of the desktop's icon theme where it has one for the meaning, else our own drawings
// (SVG in the program's resources). Main thread only, like every QIcon use.
namespace AppIcons {

QIcon icon(AppIcon which);
// The freedesktop icon name tried first; empty where only our drawing fits.
QString themeName(AppIcon which);
// The resource path of our drawing.
QString fallbackPath(AppIcon which);
// Our drawing alone, painted in one colour at `size` device-independent pixels.
QPixmap tinted(AppIcon which, const QColor &colour, const QSize &size, qreal devicePixelRatio = 1.0);
// The window icon: the installed "com.dovrel.Vantoro" of the theme, else the same SVG from
// the resources.
QIcon applicationIcon();
// Every AppIcon, in declaration order.
QList<AppIcon> all();

} // namespace AppIcons
