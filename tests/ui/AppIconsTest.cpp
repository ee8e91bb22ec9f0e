/*
 * Checks where icons come from: the program's own drawings when the desktop theme offers nothing,
 * and the theme's icon when it has one. init() points the icon search at a temporary folder and
 * names a theme that is not there; one case then writes a small theme into that folder. Pictures
 * are judged by coverage and sample pixels, not against stored images.
 */
#include "ui/icons/AppIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The share of pixels that are not fully transparent.
double coverage(const QImage &image)
{
    // An image without pixels ends in 0/0, a NaN, and so fails the callers' greater-than checks.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return double(drawn) / (image.width() * image.height());
}

// A one-icon theme whose "list-add" is a solid red square.
void writeTheme(const QString &root)
{
    QDir(root).mkpath(QStringLiteral("testtheme/scalable/actions"));
    QFile index(root + QStringLiteral("/testtheme/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=testtheme\nDirectories=scalable/actions\n\n"
                "[scalable/actions]\nSize=24\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    QFile icon(root + QStringLiteral("/testtheme/scalable/actions/list-add.svg"));
    QVERIFY(icon.open(QIODevice::WriteOnly));
    icon.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
               "<rect width=\"24\" height=\"24\" fill=\"#ff0000\"/></svg>");
}

} // namespace

class AppIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void ourDrawingsStandIn_data();
    void ourDrawingsStandIn();
    void themeIconWins();
    void tintedTakesTheColour();
    void applicationIconDraws();

private:
    // Shared by the whole suite, so a theme written by one case stays on disk; init() makes it
    // inactive again by changing the theme name.
    QTemporaryDir m_themes;
};

void AppIconsTest::init()
{
    // No desktop theme at all: every icon must come from our resources.
    QIcon::setThemeSearchPaths({m_themes.path()});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
}

void AppIconsTest::ourDrawingsStandIn_data()
{
    QTest::addColumn<AppIcon>("which");
    // The row is named after the drawing's path, so a failure tells which icon it was.
    for (const AppIcon which : AppIcons::all())
        QTest::newRow(qPrintable(AppIcons::fallbackPath(which))) << which;
}

void AppIconsTest::ourDrawingsStandIn()
{
    QFETCH(AppIcon, which);
    QVERIFY(QFile::exists(AppIcons::fallbackPath(which)) || !AppIcons::icon(which).isNull());
    const QIcon icon = AppIcons::icon(which);
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(QSize(48, 48)).toImage();
    QCOMPARE(image.size(), QSize(48, 48));
    const double drawn = coverage(image);
    // Catches an empty picture and a filled block: of 2304 pixels, 47 to 2073 may be drawn.
    QVERIFY2(drawn > 0.02 && drawn < 0.9, qPrintable(QString::number(drawn)));
}

void AppIconsTest::themeIconWins()
{
    writeTheme(m_themes.path());
    QIcon::setThemeName(QStringLiteral("testtheme"));
    const QImage themed = AppIcons::icon(AppIcon::add).pixmap(QSize(24, 24)).toImage();
    // A point near the corner tells the two apart: the theme's square covers it, while our drawing
    // leaves it transparent.
    QCOMPARE(QColor(themed.pixel(2, 2)), QColor(Qt::red));
    // A meaning the theme lacks still gets our drawing.
    const QImage ours = AppIcons::icon(AppIcon::remove).pixmap(QSize(24, 24)).toImage();
    QCOMPARE(qAlpha(ours.pixel(2, 2)), 0);
    QVERIFY(coverage(ours) > 0.02);
}

void AppIconsTest::tintedTakesTheColour()
{
    const QColor blue(74, 158, 255);
    const QImage image = AppIcons::tinted(AppIcon::antenna, blue, QSize(32, 32), 2.0).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(coverage(image) > 0.02);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly transparent edge pixels are left out, since their colour can be rounded when
            // alpha is applied.
            if (qAlpha(pixel) == 255)
                QCOMPARE(QColor(pixel), blue);
        }
    }
}

void AppIconsTest::applicationIconDraws()
{
    const QImage image = AppIcons::applicationIcon().pixmap(QSize(64, 64)).toImage();
    QVERIFY(coverage(image) > 0.5);
}

QTEST_MAIN(AppIconsTest)
#include "AppIconsTest.moc"
