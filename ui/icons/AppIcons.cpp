/*
 * Turns an AppIcon into something to draw, through one table that pairs each meaning with a theme
 * icon name and the name of a bundled SVG. Icons come from the desktop theme with the bundled
 * drawing as the fallback, while tinted pixmaps use the bundled drawing alone. Each function that
 * loads a drawing first makes sure the resources are registered, since a resource path finds
 * nothing before that.
 */
#include "ui/icons/AppIcons.h"

#include <QPainter>

// Outside any namespace, as the resource initialiser requires. The icons live in a static
// library, whose resource object the linker keeps only when something refers to it.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace AppIcons {

namespace {

// An empty theme name means that no theme is asked; file is the SVG's name without folder or
// extension.
struct IconNames {
    AppIcon which;
    const char *theme;
    const char *file;
};

// The rows follow the enum's order, which all() passes on. A new AppIcon needs a row here, or
// namesOf gives it the names of the search icon.
constexpr IconNames kNames[] = {
    {AppIcon::search, "edit-find", "search"},
    {AppIcon::clear, "edit-clear", "clear"},
    {AppIcon::location, "find-location", "location"},
    {AppIcon::add, "list-add", "add"},
    {AppIcon::remove, "list-remove", "remove"},
    {AppIcon::refresh, "view-refresh", "refresh"},
    {AppIcon::help, "help-contents", "help"},
    {AppIcon::settings, "preferences-system", "settings"},
    {AppIcon::share, "document-share", "share"},
    {AppIcon::close, "window-close", "close"},
    {AppIcon::back, "go-previous", "back"},
    {AppIcon::print, "document-print", "print"},
    {AppIcon::instructions, "help-faq", "instructions"},
    {AppIcon::elevation, "image-x-generic", "elevation"},
    {AppIcon::placePin, "mark-location", "placePin"},
    // No theme has our antenna; the welcome panel shows it tinted, so it stays ours.
    {AppIcon::antenna, "", "antenna"},
};

const IconNames &namesOf(AppIcon which)
{
    for (const IconNames &names : kNames) {
        if (names.which == which)
            return names;
    }
    return kNames[0];
}

void ensureResources()
{
    // A function-local static is initialised once, so later calls cost just a check.
    static const bool initialised = [] {
        initIconResources();
        return true;
    }();
    Q_UNUSED(initialised);
}

} // namespace

QString themeName(AppIcon which)
{
    return QString::fromLatin1(namesOf(which).theme);
}

QString fallbackPath(AppIcon which)
{
    return QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(namesOf(which).file));
}

QIcon icon(AppIcon which)
{
    ensureResources();
    const QIcon ours(fallbackPath(which));
    const QString theme = themeName(which);
    return theme.isEmpty() ? ours : QIcon::fromTheme(theme, ours);
}

QPixmap tinted(AppIcon which, const QColor &colour, const QSize &size, qreal devicePixelRatio)
{
    ensureResources();
    QPixmap pixmap = QIcon(fallbackPath(which)).pixmap(size, devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency of the drawing and replaces its colour, so the fill shows
    // only where the icon has ink.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), size), colour);
    return pixmap;
}

QIcon applicationIcon()
{
    ensureResources();
    return QIcon::fromTheme(QStringLiteral("com.dovrel.Vantoro"),
                            QIcon(QStringLiteral(":/icons/com.dovrel.Vantoro.svg")));
}

QList<AppIcon> all()
{
    QList<AppIcon> icons;
    for (const IconNames &names : kNames)
        icons.append(names.which);
    return icons;
}

} // namespace AppIcons
