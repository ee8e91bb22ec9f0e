/*
 * Checks a map toolbar from the outside: the repeater link it builds, its style picker, its busy
 * bar and its location button. Each test builds its own bar with a callback in place of the
 * browser, finds the child widgets by type or label, drives them with clicks, keys or setters, and
 * reads back signals, properties or recorded URLs. The link test runs once per row of its data
 * function, the others once.
 */
#include "ui/main/MapToolbar.h"

#include <QComboBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Searches children at any depth by their exact text and gives the first match, or null when there
// is none, so callers verify the pointer before they use it.
QToolButton *toolButton(QWidget &bar, const QString &text)
{
    for (QToolButton *b : bar.findChildren<QToolButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class MapToolbarTest : public QObject
{
    Q_OBJECT

private slots:
    void addRepeaterAddress_data();
    void addRepeaterAddress();
    void stylePicker();
    void busyIndicator();
    void locate();
};

void MapToolbarTest::addRepeaterAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<GeoCoordinate>("center");
    QTest::addColumn<QString>("address");

    QTest::newRow("Denver") << QStringLiteral("dovrel.com") << GeoCoordinate{39.7392, -104.9903}
                            << QStringLiteral("https://dovrel.com/repeaters/add?lat=39.7392&lon=-104.9903");
    // Whole numbers are written without a decimal part: 40 and -102, not 40.0.
    QTest::newRow("whole degrees") << QStringLiteral("dovrel.com") << GeoCoordinate{40, -102}
                                   << QStringLiteral("https://dovrel.com/repeaters/add?lat=40&lon=-102");
    // A default six-digit conversion would turn 41.76583333333333 into 41.7658, so this row fails
    // if the address is built that way.
    QTest::newRow("every digit kept") << QStringLiteral("dovrel.com") << GeoCoordinate{41.76583333333333, -72.6734}
                                      << QStringLiteral(
                                             "https://dovrel.com/repeaters/add?lat=41.76583333333333&lon=-72.6734");
    QTest::newRow("service with a port") << QStringLiteral("127.0.0.1:8443") << GeoCoordinate{-33.8688, 151.2093}
                                         << QStringLiteral(
                                                "https://127.0.0.1:8443/repeaters/add?lat=-33.8688&lon=151.2093");
}

void MapToolbarTest::addRepeaterAddress()
{
    QFETCH(QString, host);
    QFETCH(GeoCoordinate, center);
    QFETCH(QString, address);

    QList<QUrl> opened;
    // The callback captures the list by reference, so the list is declared ahead of the bar and
    // outlives it.
    MapToolbar bar(ServiceEndpoints(host), nullptr, [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // The address follows the centre the map came to.
    bar.setCenter({1.5, 2.5});
    bar.setCenter(center);
    QToolButton *add = toolButton(bar, QStringLiteral("Add Repeater"));
    QVERIFY(add);
    QCOMPARE(add->toolTip(), QStringLiteral("Add a repeater at the current map center"));
    add->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].toString(QUrl::FullyEncoded), address);
    QCOMPARE(bar.addRepeaterUrl(), opened[0]);
}

void MapToolbarTest::stylePicker()
{
    MapToolbar bar(ServiceEndpoints(QStringLiteral("dovrel.com")), nullptr, [](const QUrl &) { return true; });
    auto *picker = bar.findChild<QComboBox *>();
    QVERIFY(picker);
    QCOMPARE(picker->count(), 3);
    QCOMPARE(picker->itemText(0), QStringLiteral("Standard"));
    QCOMPARE(picker->itemText(1), QStringLiteral("Satellite"));
    QCOMPARE(picker->itemText(2), QStringLiteral("Topographic"));
    QCOMPARE(picker->width(), MapToolbar::kPickerWidth);
    QCOMPARE(picker->accessibleName(), QStringLiteral("Map"));
    QCOMPARE(picker->toolTip(), QStringLiteral("Choose Standard, Satellite, or Topographic"));

    QSignalSpy chosen(&bar, &MapToolbar::mapStyleChosen);
    // A style set from code moves the picker but must not count as a choice, hence the zero below.
    bar.setMapStyle(MapStyle::satellite);
    QCOMPARE(picker->currentText(), QStringLiteral("Satellite"));
    QCOMPARE(chosen.count(), 0);

    // The user's pick, with the keyboard.
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    picker->setFocus();
    // Down moves from index 1, Satellite, to index 2, Topographic, which makes exactly one signal
    // since the spy started.
    QTest::keyClick(picker, Qt::Key_Down);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].value<MapStyle>(), MapStyle::topographic);
    QCOMPARE(bar.mapStyle(), MapStyle::topographic);
}

void MapToolbarTest::busyIndicator()
{
    MapToolbar bar(ServiceEndpoints(QStringLiteral("dovrel.com")), nullptr, [](const QUrl &) { return true; });
    // isVisible() is false for any child of an unshown window, so the bar is shown first;
    // otherwise the check for a hidden busy bar would prove nothing.
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto *busy = bar.findChild<QProgressBar *>();
    QVERIFY(busy);
    QVERIFY(!busy->isVisible());
    // The toolbar lays its items out again from the event loop.
    bar.setBusy(true);
    QTRY_VERIFY(busy->isVisible());
    bar.setBusy(false);
    QTRY_VERIFY(!busy->isVisible());
}

void MapToolbarTest::locate()
{
    MapToolbar bar(ServiceEndpoints(QStringLiteral("dovrel.com")), nullptr, [](const QUrl &) { return true; });
    QSignalSpy locate(&bar, &MapToolbar::locateRequested);
    QToolButton *button = toolButton(bar, QStringLiteral("My Location"));
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), QStringLiteral("My Location"));
    button->click();
    QCOMPARE(locate.count(), 1);
}

QTEST_MAIN(MapToolbarTest)
#include "MapToolbarTest.moc"
