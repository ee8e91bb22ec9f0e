/*
 * Checks how the main window's minimum and initial sizes follow the available screen area, first
 * as plain numbers and then on a real window. The limits test feeds rectangles to
 * MainWindowSize::forAvailableArea(); the window test applies the same function to the primary
 * screen. That screen comes from main(), which writes a screen description and selects the
 * offscreen platform before the application object exists.
 */
#include "app/MainWindowSize.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// Runs on an offscreen screen of 1600 × 1000 pixels at scale factor 2 (see main below).
class MainWindowSizeTest : public QObject
{
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void windowOnAScaledSmallScreen();
};

void MainWindowSizeTest::limits_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("initial");

    QTest::newRow("large screen") << QRect(0, 0, 2560, 1400) << QSize(900, 600) << QSize(1200, 800);
    QTest::newRow("1600 x 1000 at scale factor 2") << QRect(0, 0, 800, 500) << QSize(800, 500) << QSize(800, 500);
    // Each side is capped on its own: a height of 560 lowers 600 and 800 to 560, while a width of
    // 1920 leaves 900 and 1200 as they are.
    QTest::newRow("wide but low") << QRect(0, 30, 1920, 560) << QSize(900, 560) << QSize(1200, 560);
    QTest::newRow("just the minimum") << QRect(0, 0, 900, 600) << QSize(900, 600) << QSize(900, 600);
    QTest::newRow("between minimum and initial") << QRect(0, 0, 1000, 700) << QSize(900, 600) << QSize(1000, 700);
}

void MainWindowSizeTest::limits()
{
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QSize, initial);
    const MainWindowSize size = MainWindowSize::forAvailableArea(available);
    QCOMPARE(size.minimum, minimum);
    QCOMPARE(size.initial, initial);
}

void MainWindowSizeTest::windowOnAScaledSmallScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // These two checks prove that the configuration from main() took effect; the limits below
    // would mean little on another screen.
    QCOMPARE(screen->devicePixelRatio(), 2.0);
    QCOMPARE(screen->availableGeometry().size(), QSize(800, 500));

    QMainWindow window;
    const MainWindowSize size = MainWindowSize::forAvailableArea(screen->availableGeometry());
    window.setMinimumSize(size.minimum);
    window.resize(size.initial);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.width() <= 800);
    QVERIFY(window.height() <= 500);
    QCOMPARE(window.minimumSize(), QSize(800, 500));
}

int main(int argc, char *argv[])
{
    // Declared before the application, so the folder outlives it and is removed after it.
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // With a scale factor of its own the offscreen platform takes the screen's size in points:
    // 800 × 500 points at 2 are the 1600 × 1000 pixels of the screen.
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 500,
                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})");
    file.close();
    // The platform plugin is chosen while QApplication is constructed, so the variable has to be
    // set, and the file closed, before that.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    MainWindowSizeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowSizeTest.moc"
