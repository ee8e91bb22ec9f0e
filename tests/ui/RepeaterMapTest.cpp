/*
 * Drives a real map widget on a cached store to check when pins appear, how style, zoom and the
 * saved centre behave, and what clicking a group of repeaters does. init builds the store and then
 * the map for each test and data row; tests that need other repeaters or another centre replace
 * both, map first. Pins are placed only once the window is shown and laid out, so tests show it
 * before they look for them. Effects that arrive through timers or animation are waited for with
 * QTRY checks, while a plain check right after a call demands an immediate effect.
 */
#include "map/view/RepeaterMap.h"
#include "map/Coordinator.h"
#include "map/view/StartupMapView.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "support/CachedStore.h"
#include "support/NoTileOverlay.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Hartford, Connecticut.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};

// Forty repeaters within about 30 km of the centre.
MacRepeaterList repeaters()
{
    // Lays out a grid of eight latitudes by five longitudes, so no two repeaters share a position.
    // For i = 5 the factors are 5 % 8 - 4 = 1 and 5 / 8 - 2 = -2, which puts it 0.06 degrees north
    // and 0.16 degrees west of the centre; i = 20 falls exactly on it.
    MacRepeaterList list;
    for (int i = 0; i < 40; ++i) {
        MacRepeater r;
        r.id = QString::number(i);
        r.callsign = QStringLiteral("W1M%1").arg(i);
        r.city = QStringLiteral("Town");
        r.frequency = 146940000 + i * 15000;
        r.latitude = kCenter.latitude + (i % 8 - 4) * 0.06;
        r.longitude = kCenter.longitude + (i / 8 - 2) * 0.08;
        r.operational = true;
        r.mode = QStringLiteral("FM");
        r.isGMRS = i % 3 == 0;
        list.append(r);
    }
    return list;
}

// Takes the frequency in megahertz and stores it in hertz. The id is what the selection is
// compared with later, the callsign is what the menu shows.
MacRepeater repeaterAt(const QString &id, const QString &callsign, double megahertz, double latitude, double longitude)
{
    MacRepeater r;
    r.id = id;
    r.callsign = callsign;
    r.city = QStringLiteral("Town");
    r.frequency = megahertz * 1000000;
    r.latitude = latitude;
    r.longitude = longitude;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    return r;
}

} // namespace

class RepeaterMapTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pinsComeWithTheFirstLayout();
    void styleSwitchKeepsTheCamera();
    void zoomControl();
    void openingTheMapLeavesTheSavedCentreAsItWas();
    void tappingAGroup_data();
    void tappingAGroup();
    void clearedSelectionStaysClearedAfterAZoom();

private:
    bool showMap();

    std::unique_ptr<TestSupport::CachedStore> m_cached;
    std::unique_ptr<RepeaterMap> m_map;
};

// The store has to settle before the map is built on it, so that each test starts from loaded
// repeaters and a known centre.
void RepeaterMapTest::init()
{
    m_cached = std::make_unique<TestSupport::CachedStore>(repeaters(), kCenter);
    QVERIFY(m_cached->settle());
    m_map =
        std::make_unique<RepeaterMap>(m_cached->store(), [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
}

void RepeaterMapTest::cleanup()
{
    // The map was built on the store inside m_cached, so it has to go first.
    m_map.reset();
    m_cached.reset();
}

// Reports failure through its result because QVERIFY in a helper would leave only the helper, and
// the test would carry on. It returns true once the coordinator has pins, which may be before the
// view has all its annotations.
bool RepeaterMapTest::showMap()
{
    m_map->resize(800, 600);
    m_map->show();
    if (!QTest::qWaitForWindowExposed(m_map.get()))
        return false;
    return QTest::qWaitFor([this] { return !m_map->coordinator()->pins().isEmpty(); }, 10000);
}

// The 300 ms wait gives early work a chance to show itself: without a layout there must still be
// no region, no pins and generation 0. Showing the window then uses up initialCenter.
void RepeaterMapTest::pinsComeWithTheFirstLayout()
{
    StartupMapView *view = m_map->mapView();
    QVERIFY(view->initialCenter.has_value());
    QTest::qWait(300);
    QVERIFY(!view->hasRestoredInitialRegion());
    QVERIFY(m_map->coordinator()->pins().isEmpty());
    QVERIFY(view->annotations().isEmpty());
    QCOMPARE(m_map->coordinator()->generation(), 0);

    QVERIFY(showMap());
    QVERIFY(view->hasRestoredInitialRegion());
    QVERIFY(!view->initialCenter.has_value());
    const GeoCoordinate center = view->centerCoordinate();
    QVERIFY(std::abs(center.latitude - kCenter.latitude) < 1e-6);
    QVERIFY(std::abs(center.longitude - kCenter.longitude) < 1e-6);
    QTRY_COMPARE(view->annotations().size(), m_map->coordinator()->pins().size());
    // Every repeater is on the map, alone or in a group.
    qsizetype members = 0;
    // A group counts with all its members, so the sum is 40 however the pins are clustered at this
    // zoom.
    for (const PinPtr &pin : view->annotations())
        members += pin->group().memberCount();
    QCOMPARE(members, 40);
}

void RepeaterMapTest::styleSwitchKeepsTheCamera()
{
    QVERIFY(showMap());
    StartupMapView *view = m_map->mapView();
    // The camera is read once and compared after each switch, so a small shift at any step fails.
    // Topographic is the standard map type plus one overlay, which has to go again on leaving that
    // style.
    const MapCamera camera = view->camera();

    m_cached->store().place().setMapStyle(MapStyle::satellite);
    QCOMPARE(view->mapType(), MapType::satellite);
    QCOMPARE(view->camera(), camera);

    m_cached->store().place().setMapStyle(MapStyle::topographic);
    QCOMPARE(view->mapType(), MapType::standard);
    QCOMPARE(view->overlays().size(), 1);
    QVERIFY(m_map->coordinator()->topographicActive());
    QCOMPARE(view->camera(), camera);

    m_cached->store().place().setMapStyle(MapStyle::standard);
    QVERIFY(view->overlays().isEmpty());
    QVERIFY(!m_map->coordinator()->topographicActive());
    QCOMPARE(view->camera(), camera);
}

void RepeaterMapTest::zoomControl()
{
    QVERIFY(showMap());
    StartupMapView *view = m_map->mapView();
    QWidget *control = m_map->zoomControl();
    QCOMPARE(control->parentWidget(), view);
    QVERIFY(control->isVisible());
    // Right edge 70 points from the map's left edge, bottom edge 32 points below its top.
    QCOMPARE(control->geometry().x() + control->geometry().width(), 70);
    QCOMPARE(control->geometry().y() + control->geometry().height(), 32);

    const QList<QPushButton *> buttons = control->findChildren<QPushButton *>();
    QCOMPARE(buttons.size(), 2);
    // findChildren says nothing about the order on screen, so the left button is picked by its x
    // position.
    QPushButton *out = buttons[0]->x() < buttons[1]->x() ? buttons[0] : buttons[1];
    QPushButton *in = out == buttons[0] ? buttons[1] : buttons[0];
    QCOMPARE(out->text(), QString(QChar(0x2212)));
    QCOMPARE(out->toolTip(), QStringLiteral("Zoom out"));
    QCOMPARE(out->accessibleName(), QStringLiteral("Zoom out"));
    QCOMPARE(in->text(), QStringLiteral("+"));
    QCOMPARE(in->toolTip(), QStringLiteral("Zoom in"));
    QCOMPARE(in->accessibleName(), QStringLiteral("Zoom in"));
    for (QPushButton *button : buttons) {
        QCOMPARE(button->size(), QSize(34, 32));
        QCOMPARE(button->font().pixelSize(), 20);
    }
    // QRect::right() is left + width - 1, so a button at 0 that is 34 wide has its right edge at
    // 33 and its neighbour starts at 34.
    QCOMPARE(out->geometry().right() + 1, in->geometry().left()); // no spacing

    const double start = view->camera().zoomLevel;
    QTest::mouseClick(in, Qt::LeftButton);
    // Both conditions stand in one check so that they hold at the same moment. Clicking again
    // while the animation still ran would start from a level in between.
    QTRY_VERIFY(std::abs(view->camera().zoomLevel - (start + 1)) < 0.01 && !view->isAnimating());
    QTest::mouseClick(out, Qt::LeftButton);
    QTRY_VERIFY(std::abs(view->camera().zoomLevel - start) < 0.01 && !view->isAnimating());
}

void RepeaterMapTest::openingTheMapLeavesTheSavedCentreAsItWas()
{
    // A centre whose projection there and back comes out a little off.
    const GeoCoordinate saved{37.8, -122.4};
    // Assigning m_cached destroys the old store, so the map built on it is dropped beforehand.
    m_map.reset();
    m_cached = std::make_unique<TestSupport::CachedStore>(repeaters(), saved);
    QVERIFY(m_cached->settle());
    MacRepeaterStore &store = m_cached->store();
    m_map = std::make_unique<RepeaterMap>(store, [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
    // Attached before the window is shown, so that a write during opening is counted too. The one
    // change allowed at the end is the pan; a write caused by the opening or the resize would make
    // it two.
    QSignalSpy centreChanges(&store.place(), &MapPlace::centerChanged);

    StartupMapView *view = m_map->mapView();
    m_map->resize(800, 600);
    m_map->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_map.get()));
    QTRY_VERIFY(view->hasRestoredInitialRegion());
    // The window's layout settling resizes the map, which reports where it is (0.2 s later),
    // before a pan reports where it went.
    m_map->resize(900, 640);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTRY_VERIFY(store.place().center().longitude > saved.longitude + 0.01);
    QCOMPARE(centreChanges.size(), 1);
    QCOMPARE(store.place().center().latitude, view->centerCoordinate().latitude);
}

void RepeaterMapTest::tappingAGroup_data()
{
    QTest::addColumn<double>("spacing"); // degrees between neighbouring members
    QTest::addColumn<bool>("menu");

    // A 2 m, a 70 cm and a 1.25 m machine on one tower: no zoom parts them.
    QTest::newRow("one tower") << 0.0 << true;
    // Two metres apart: still closer than the closest zoom's grid.
    QTest::newRow("one site") << 0.00001 << true;
    // Half a kilometre apart: zooming parts them.
    QTest::newRow("one town") << 0.005 << false;
}

void RepeaterMapTest::tappingAGroup()
{
    QFETCH(double, spacing);
    QFETCH(bool, menu);

    // The first three share a site: b lies spacing degrees north of a, and c the same number of
    // degrees east. The last one is 0.3 degrees north, about 33 km, and has to stay outside the
    // group, or no pin would have exactly three members.
    const MacRepeaterList site{
        repeaterAt(QStringLiteral("a"), QStringLiteral("W1AAA"), 146.94, kCenter.latitude, kCenter.longitude),
        repeaterAt(QStringLiteral("b"), QStringLiteral("W1BBB"), 443.05, kCenter.latitude + spacing, kCenter.longitude),
        repeaterAt(QStringLiteral("c"), QStringLiteral("W1CCC"), 224.5, kCenter.latitude, kCenter.longitude + spacing),
        repeaterAt(QStringLiteral("far"), QStringLiteral("W1FAR"), 147.0, kCenter.latitude + 0.3, kCenter.longitude)};
    m_map.reset();
    m_cached = std::make_unique<TestSupport::CachedStore>(site, kCenter);
    QVERIFY(m_cached->settle());
    MacRepeaterStore &store = m_cached->store();
    m_map = std::make_unique<RepeaterMap>(store, [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
    QVERIFY(showMap());
    StartupMapView *view = m_map->mapView();

    // Looks through the current pins on every call, because the coordinator may replace them while
    // the test waits.
    const auto threeMembers = [this]() -> PinPtr {
        for (const PinPtr &pin : m_map->coordinator()->pins()) {
            if (pin->group().memberCount() == 3)
                return pin;
        }
        return nullptr;
    };
    QTRY_VERIFY(threeMembers());
    const PinPtr group = threeMembers();
    const MapCamera before = view->camera();
    const QRectF marker = view->markerRectOf(group);
    QVERIFY(!marker.isEmpty());
    QTest::mouseClick(view, Qt::LeftButton, {}, marker.center().toPoint());

    if (!menu) {
        // More than one level closer proves a zoom made for the group. Neither a menu nor a
        // selection may come with it.
        QTRY_VERIFY(view->camera().zoomLevel > before.zoomLevel + 1 && !view->isAnimating());
        QVERIFY(!m_map->memberMenu());
        QVERIFY(view->selectedAnnotations().isEmpty());
        return;
    }
    QTRY_VERIFY(m_map->memberMenu() && m_map->memberMenu()->isVisible());
    QMenu *members = m_map->memberMenu();
    QStringList titles;
    for (QAction *action : members->actions())
        titles.append(action->text());
    // The entries follow the callsigns, not the frequencies, which would put 224.5000 second.
    QCOMPARE(titles,
             (QStringList{QStringLiteral("W1AAA · 146.9400 MHz · FM"), QStringLiteral("W1BBB · 443.0500 MHz · FM"),
                          QStringLiteral("W1CCC · 224.5000 MHz · FM")}));
    // The map stays where it was and the group is not left selected.
    QCOMPARE(view->camera(), before);
    QVERIFY(view->selectedAnnotations().isEmpty());

    // Chosen from the keyboard: the first entry is active, Down moves to the second.
    QTest::keyClick(members, Qt::Key_Down);
    QTest::keyClick(members, Qt::Key_Return);
    QTRY_COMPARE(store.place().selectedID(), std::optional<QString>(QStringLiteral("b")));
    QTRY_VERIFY(!view->selectedAnnotations().isEmpty());
    // The chosen repeater has to lead the selected pin, although W1AAA came before it in the menu.
    QCOMPARE(view->selectedAnnotations().constFirst()->group().member(0).id, QStringLiteral("b"));
    QTRY_VERIFY(!m_map->memberMenu());
}

// The selection lives both in the view and, as an ID, in the store. If a click cleared only one of
// them, placing the pins again after a zoom could bring the selection back.
void RepeaterMapTest::clearedSelectionStaysClearedAfterAZoom()
{
    QVERIFY(showMap());
    StartupMapView *view = m_map->mapView();
    MacRepeaterStore &store = m_cached->store();
    QSignalSpy applied(m_map->coordinator(), &Coordinator::pinsApplied);

    store.place().setSelectedID(QStringLiteral("5"));
    QTRY_VERIFY(!view->selectedAnnotations().isEmpty());
    QCOMPARE(view->selectedAnnotations().constFirst()->group().member(0).id, QStringLiteral("5"));

    // A click on the map away from every pin (and the callout).
    QPoint empty;
    // Tries points near the edges of the 800 by 600 window and takes the first without a pin. The
    // top left corner is left out because the zoom control sits there.
    for (const QPoint candidate : {QPoint(790, 590), QPoint(10, 590), QPoint(790, 50), QPoint(400, 590)}) {
        if (!view->pinAt(candidate)) {
            empty = candidate;
            break;
        }
    }
    // A default QPoint is (0, 0), which is not among the candidates, so it means that none was
    // free.
    QVERIFY(!empty.isNull());
    applied.clear();
    QTest::mouseClick(view, Qt::LeftButton, {}, empty);
    // The view has to drop the selection at once; the store follows later and is waited for.
    QVERIFY(view->selectedAnnotations().isEmpty());
    QTRY_COMPARE(store.place().selectedID(), std::nullopt);
    QTRY_VERIFY(applied.count() > 0);

    // Cleared so that the next count comes from the zoom and not from the deselection.
    applied.clear();
    m_map->coordinator()->zoomIn();
    QTRY_VERIFY(applied.count() > 0 && !view->isAnimating());
    QVERIFY(view->selectedAnnotations().isEmpty());
    QCOMPARE(store.place().selectedID(), std::nullopt);
}

QTEST_MAIN(RepeaterMapTest)
#include "RepeaterMapTest.moc"
