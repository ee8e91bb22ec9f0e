/*
 * Drives a Coordinator between a MacRepeaterStore and a windowless fake map surface and checks
 * what reaches each side. Before each test, init builds a fresh store, surface and coordinator
 * around one shared repeater layout. Store signals run updateMapView, which acts on the surface,
 * while moves and taps on the surface come back through its delegate and may end up in the store.
 * Grouping starts with the first region, so tests that need pins call open() first. Pins arrive
 * through the event loop, so tests wait for pinsApplied and then compare the calls the surface
 * recorded.
 */
#include "map/Coordinator.h"
#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "map/TileOverlay.h"
#include "store/MacRepeaterStore.h"
#include "support/CachedStore.h"
#include "support/FakeMapSurface.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using TestSupport::FakeMapSurface;

// QFETCH and addColumn carry values in a QVariant, which needs these metatypes: PinAppearance for
// the appearance rows, MapRect for the zoom button rows. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(PinAppearance)
Q_DECLARE_METATYPE(MapRect)

namespace {

// Hartford, Connecticut.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};
// The width also goes into cellSize, so changing it moves the grid on which layout() places its
// repeaters.
constexpr double kViewWidth = 800;
constexpr double kViewHeight = 600;
// Counted in nanoseconds: 60 * 10^9 is 60 seconds.
constexpr quint64 kLongDelay = 60000000000ULL; // a minute: never reached within a test

// Stands in for the topographic overlay. loadTile finishes without awaiting anything and hands
// back an error text, so a style test doesn't depend on a network or a tile server.
class TestOverlay : public TileOverlay
{
public:
    QString urlTemplate() const override { return QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"); }
    QCoro::Task<TileResult> loadTile(TilePath, std::shared_ptr<CancelToken>) override
    {
        co_return TileResult{{}, QStringLiteral("no tiles in tests")};
    }
};

// Takes a map point because the tests think in grid cells, and converts it to the latitude and
// longitude that the record stores. The callsign follows from the id, so "lone" becomes "W1LONE",
// which is the query some tests filter by.
MacRepeater repeaterAt(const QString &id, const MapPoint &point)
{
    const GeoCoordinate where = MapProjection::coordinate(point);
    MacRepeater r;
    r.id = id;
    r.callsign = QStringLiteral("W1") + id.toUpper();
    r.city = QStringLiteral("Town");
    r.frequency = 146940000;
    r.offset = -600000;
    r.latitude = where.latitude;
    r.longitude = where.longitude;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    return r;
}

// Where the fake surface opens, as the map view does: 100 km around the centre.
MapRect initialRect()
{
    // A throwaway surface of the same size gives the opening rectangle before any fixture exists,
    // since initTestCase runs ahead of the first init.
    FakeMapSurface probe(kViewWidth, kViewHeight);
    probe.restoreInitialRegion(kCenter);
    return probe.visibleMapRect();
}

// The repeaters of every test, laid out on the grid of the first view (cells of edge c):
// - "pairA", "pairB" share a cell that splits in two when zoomed in one step;
// - "lone" is alone in its cell at both zoom levels;
// - "t1".."t5" crowd within a few map points, "s1".."s5" spread over 20000 x 8000;
// - "far" lies 500 km east, outside the view.
MacRepeaterList layout()
{
    const MapRect view = initialRect();
    const double c = cellSize(view.width, kViewWidth);
    const MapPoint mid = view.center();
    // Rounds the view centre down to a grid corner: with c = 1000 and mid.x = 3700, bx is 3000. A
    // multiple of c is also a multiple of c / 2, so the corner is still a grid line after one zoom
    // step. In that example pairA sits at 3250 and pairB at 3750, together in 3000 to 4000 but on
    // different sides of the new line at 3500.
    const double bx = std::floor(mid.x / c) * c;
    const double by = std::floor(mid.y / c) * c;
    MacRepeaterList list{repeaterAt(QStringLiteral("pairA"), {bx + c / 4, by + c / 4}),
                         repeaterAt(QStringLiteral("pairB"), {bx + 3 * c / 4, by + c / 4}),
                         repeaterAt(QStringLiteral("lone"), {bx - c + c / 3, by + 3 * c / 4})};
    for (int i = 0; i < 5; ++i) {
        // The five start at the centre of their cell and step by 10 and 5, so they span 40 x 20
        // map points. That centre becomes a grid corner when the cell halves, and growing x and y
        // keep the five on the same side of it.
        list.append(repeaterAt(QStringLiteral("t%1").arg(i + 1), {bx + c + c / 2 + i * 10, by - c + c / 2 + i * 5}));
        // Measured from the cell corner, x runs from 10000 to 30000 and y from 20000 to 28000. The
        // zoom test expects all five in one cell afterwards as well, so half a cell edge has to
        // stay above 30000.
        list.append(repeaterAt(QStringLiteral("s%1").arg(i + 1), {bx + c + 10000 + i * 5000, by + 20000 + i * 2000}));
    }
    const double perMeter = MapProjection::mapPointsPerMeter(kCenter.latitude);
    // Map points per metre depend on latitude, so the 500 km are converted at the latitude of the
    // centre.
    list.append(repeaterAt(QStringLiteral("far"), {mid.x + 500000 * perMeter, mid.y}));
    return list;
}

// Wraps members in a pin without a coordinator or any grouping. The list must not be empty,
// because the position and the 1 x 1 bounds come from its first member. That is enough for tests
// that read texts and appearance, but not for those that need real bounds.
PinPtr pinWith(const MacRepeaterList &members, const QString &id = QStringLiteral("g"))
{
    const MapPoint p = MapProjection::mapPoint(members.first().latitude, members.first().longitude);
    return std::make_shared<const Pin>(
        MapRepeaterGroup(id, members, MapRepeaterGroup::signatureOf(members),
                         GeoCoordinate{members.first().latitude, members.first().longitude}, MapRect{p.x, p.y, 1, 1}));
}

// QHash iterates in no defined order, so keys are sorted before they are compared.
QStringList sortedKeys(const QHash<QString, PinPtr> &pins)
{
    QStringList keys = pins.keys();
    keys.sort();
    return keys;
}

// Repeated ids stay in the list. Compared with sortedKeys, whose hash keys are unique, a pin put
// on the surface twice therefore shows up as a difference.
QStringList sortedIDs(const QList<PinPtr> &pins)
{
    QStringList ids;
    for (const PinPtr &pin : pins)
        ids.append(pin->group().id());
    ids.sort();
    return ids;
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of a data-driven one. A slot ending in _data supplies the rows for the slot of the same
// name.
class CoordinatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pinTexts_data();
    void pinTexts();
    void appearance_data();
    void appearance();

    void noPinWorkBeforeTheInitialRegion();
    void smallPanKeepsEveryPin();
    void zoomingInSplitsGroupsInOneRemovalAndOneAddition();
    void newMapRevisionRegroupsAtOnce();
    void listSelectionGetsItsOwnSelectedPin_data();
    void listSelectionGetsItsOwnSelectedPin();
    void tappingAGroupZoomsIntoIt_data();
    void tappingAGroupZoomsIntoIt();
    void tappingASinglePinSelectsItOnce();
    void aBurstOfMovesRefreshesAndReportsOnce();
    void zoomButtons_data();
    void zoomButtons();
    void destinationIsAppliedOnceAndCleared();

    void sameStyleChangesNothing();
    void topographicOverlayComesAndGoes();
    void styleBeforeTheInitialRegionKeepsNoCamera();

    void dismantleEndsPendingWork();
    void coordinatorGoneWhileGrouping();

private:
    // Opens the map on its first region and waits for the first pins.
    bool open();
    // A pin of one repeater is keyed by that repeater's id, while a group has an id of its own. So
    // this gives null for "pairA" as long as pairA shares a group, and tests use that to tell the
    // two cases apart.
    PinPtr pin(const QString &id) const { return m_coordinator->pins().value(id); }
    PinPtr groupPinContaining(const QString &memberID) const;

    MacRepeaterList m_layout;
    // Owns the store. It is declared before the surface and the coordinator so that it is
    // destroyed after them, matching the order in cleanup.
    std::unique_ptr<TestSupport::CachedStore> m_cached;
    // Not owned: it points into m_cached and is valid only as long as that object lives.
    MacRepeaterStore *m_store = nullptr;
    std::unique_ptr<FakeMapSurface> m_surface;
    std::unique_ptr<Coordinator> m_coordinator;
    // Counts calls of the overlay factory, which shows whether a repeated style builds a second
    // overlay.
    int m_overlaysMade = 0;
};

void CoordinatorTest::initTestCase()
{
    // Computed once and then only read, so every test starts from the same positions.
    m_layout = layout();
}

void CoordinatorTest::init()
{
    m_cached = std::make_unique<TestSupport::CachedStore>(m_layout, kCenter);
    m_store = &m_cached->store();
    QVERIFY(m_cached->settle());
    // The map set must hold the whole layout, "far" included. Later tests count pins and removals
    // on that basis.
    QCOMPARE(m_store->mapRepeaters().size(), m_layout.size());

    m_overlaysMade = 0;
    m_surface = std::make_unique<FakeMapSurface>(kViewWidth, kViewHeight);
    // The coordinator takes a factory rather than an overlay, so one is built when the factory is
    // called and the counter records it.
    m_coordinator = std::make_unique<Coordinator>(*m_store, [this] {
        ++m_overlaysMade;
        return std::make_shared<TestOverlay>();
    });
    m_coordinator->setMap(m_surface.get());
    m_surface->setDelegate(m_coordinator.get());
    // The hook is stored in the surface, which outlives the coordinator in cleanup and in
    // coordinatorGoneWhileGrouping. The QPointer turns null when the coordinator is destroyed, so
    // a late call does nothing.
    QPointer<Coordinator> weak(m_coordinator.get());
    m_surface->onInitialRegionRestored = [weak] {
        if (weak)
            weak->schedulePins(0);
    };
    // As the map view does: every change of the store brings the map in line.
    for (auto signal : {&MacRepeaterStore::mapStyleChanged, &MacRepeaterStore::selectedIDChanged,
                        &MacRepeaterStore::mapRepeatersChanged, &MacRepeaterStore::repeatersChanged,
                        &MacRepeaterStore::destinationChanged})
        connect(m_store, signal, m_coordinator.get(), &Coordinator::updateMapView);
    // The signals report later changes only, so the state the store already has must be pulled in
    // once by hand. This call also applies the standard style that
    // styleBeforeTheInitialRegionKeepsNoCamera expects.
    m_coordinator->updateMapView();
}

void CoordinatorTest::cleanup()
{
    // The coordinator goes first, because it was built on a reference to the store and was given
    // the surface. The store goes last, with m_cached.
    m_coordinator.reset();
    m_surface.reset();
    m_store = nullptr;
    m_cached.reset();
}

bool CoordinatorTest::open()
{
    // The spy exists before the region is restored, so no signal slips past it. wait() counts only
    // signals that arrive while it runs, so this relies on the first pins being applied from the
    // event loop and not inside restoreInitialRegion. It returns false after 10 seconds without
    // pins.
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    m_surface->restoreInitialRegion(m_store->center());
    return applied.wait(10000);
}

PinPtr CoordinatorTest::groupPinContaining(const QString &memberID) const
{
    // Finds pins of a single repeater as well as groups, since both hold their members the same
    // way. The result is null when no pin has the member, as for "far" in the first view.
    for (const PinPtr &p : m_coordinator->pins()) {
        for (qsizetype i = 0; i < p->group().memberCount(); ++i) {
            if (p->group().member(i).id == memberID)
                return p;
        }
    }
    return nullptr;
}

// ---- Pins

void CoordinatorTest::pinTexts_data()
{
    QTest::addColumn<MacRepeaterList>("members");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");

    MacRepeater r = repeaterAt(QStringLiteral("a"), {1000, 1000});
    r.callsign = QStringLiteral("W1ABC");
    // The frequency is stored in hertz and shown in megahertz with four decimals: 146940000
    // becomes 146.9400.
    QTest::newRow("operational") << MacRepeaterList{r} << "W1ABC" << QString::fromUtf8("146.9400 MHz \u00B7 FM");
    MacRepeater off = r;
    // An offline repeater shows "Offline" in the place where the mode would be.
    off.operational = false;
    QTest::newRow("offline") << MacRepeaterList{off} << "W1ABC" << QString::fromUtf8("146.9400 MHz \u00B7 Offline");
    MacRepeater gmrs = r;
    gmrs.frequency = 462712500;
    gmrs.mode = QStringLiteral("FM/NXDN");
    QTest::newRow("rounds to four places")
        << MacRepeaterList{gmrs} << "W1ABC" << QString::fromUtf8("462.7125 MHz \u00B7 FM/NXDN");
    MacRepeaterList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(repeaterAt(QString::number(i), {1000.0 + i, 1000}));
    QTest::newRow("group") << twelve << "12 repeaters"
                           << "Zoom in to see repeaters";
}

void CoordinatorTest::pinTexts()
{
    QFETCH(MacRepeaterList, members);
    const PinPtr p = pinWith(members);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QCOMPARE(p->title(), title);
    QCOMPARE(p->subtitle(), subtitle);
}

void CoordinatorTest::appearance_data()
{
    QTest::addColumn<MacRepeaterList>("members");
    QTest::addColumn<bool>("topographic");
    QTest::addColumn<PinAppearance>("expected");

    const MacRepeater ham = repeaterAt(QStringLiteral("h"), {1000, 1000});
    MacRepeater hamOff = ham;
    hamOff.operational = false;
    MacRepeater gmrs = ham;
    gmrs.isGMRS = true;
    MacRepeater gmrsOff = gmrs;
    gmrsOff.operational = false;

    // What the rows for a single repeater have in common. The lambda below copies it and changes
    // the tint alone, so a row differs from its neighbours by one value.
    PinAppearance single;
    single.canShowCallout = true;
    single.repeaterGlyph = true;
    single.displayPriority = 1000;
    auto tinted = [single](PinAppearance::Tint tint) {
        PinAppearance a = single;
        a.tint = tint;
        return a;
    };
    PinAppearance group;
    group.tint = PinAppearance::Tint::blue;
    group.glyphText = QStringLiteral("5");
    group.displayPriority = 1000;
    // Mixes amateur and GMRS, working and offline members. The expected pin is blue with the glyph
    // "5" all the same, so a group's look depends on its member count and not on its kinds.
    const MacRepeaterList five{ham, hamOff, gmrs, gmrsOff, ham};

    QTest::newRow("amateur") << MacRepeaterList{ham} << false << tinted(PinAppearance::Tint::blue);
    QTest::newRow("amateur offline") << MacRepeaterList{hamOff} << false << tinted(PinAppearance::Tint::gray);
    QTest::newRow("gmrs") << MacRepeaterList{gmrs} << false << tinted(PinAppearance::Tint::orange);
    // Offline wins over the kind: gray, not the orange of a working GMRS repeater.
    QTest::newRow("gmrs offline") << MacRepeaterList{gmrsOff} << false << tinted(PinAppearance::Tint::gray);
    QTest::newRow("group of any kind") << five << false << group;

    // With the topographic style active, just the title and subtitle are hidden. Tint, glyph and
    // priority stay as in the plain rows.
    PinAppearance quietSingle = tinted(PinAppearance::Tint::orange);
    quietSingle.titleVisible = quietSingle.subtitleVisible = false;
    PinAppearance quietGroup = group;
    quietGroup.titleVisible = quietGroup.subtitleVisible = false;
    QTest::newRow("topographic single") << MacRepeaterList{gmrs} << true << quietSingle;
    QTest::newRow("topographic group") << five << true << quietGroup;
}

void CoordinatorTest::appearance()
{
    QFETCH(MacRepeaterList, members);
    QFETCH(bool, topographic);
    // appearanceFor reads the style from the coordinator, so the store change has to have reached
    // it first. The signal is connected within one thread and runs directly, so no waiting is
    // needed.
    if (topographic) {
        m_store->setMapStyle(MapStyle::topographic);
        QVERIFY(m_coordinator->topographicActive());
    }
    const std::optional<PinAppearance> got = m_coordinator->appearanceFor(*pinWith(members));
    QVERIFY(got.has_value());
    QFETCH(PinAppearance, expected);
    QCOMPARE(*got, expected);
}

// ---- Pins following the map and the store

void CoordinatorTest::noPinWorkBeforeTheInitialRegion()
{
    // The data is taken, but nothing is grouped for the surface's default region.
    QCOMPARE(m_coordinator->records(), m_store->mapRepeaters());
    QCOMPARE(m_coordinator->revision(), m_store->mapRevision());
    QSignalSpy centers(m_store, &MacRepeaterStore::centerChanged);
    // Moves the map before its first region. A report of this centre to the store would overwrite
    // the real one, which is why centerChanged must stay silent.
    m_surface->setCenterCoordinate({10, 10}, false);
    m_store->setSelectedID(QStringLiteral("lone"));
    QVERIFY(m_coordinator->selectedRepeater());
    QCOMPARE(m_coordinator->selectedRepeater()->id, QStringLiteral("lone"));
    // Longer than the 120 and 200 ms that aBurstOfMovesRefreshesAndReportsOnce requires as minimum
    // delays, so scheduled work would have had time to show up.
    QTest::qWait(400);
    QCOMPARE(m_coordinator->generation(), 0);
    QVERIFY(m_surface->addCalls.isEmpty());
    QCOMPARE(centers.count(), 0);

    // The first region brings the first pins, with the selection.
    QVERIFY(open());
    // Exactly one grouping: the move and the selection made earlier left nothing queued that would
    // add another.
    QCOMPARE(m_coordinator->generation(), 1);
    QCOMPARE(m_surface->addCalls.size(), 1);
    QVERIFY(m_surface->removeCalls.isEmpty());
    QCOMPARE(sortedKeys(m_coordinator->pins()), sortedIDs(m_surface->annotations()));
    QVERIFY(m_surface->selectedAnnotations().contains(pin(QStringLiteral("lone"))));
}

void CoordinatorTest::smallPanKeepsEveryPin()
{
    QVERIFY(open());
    // A callout that is open stays open.
    const PinPtr lone = pin(QStringLiteral("lone"));
    QVERIFY(lone);
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    m_surface->tap(lone);
    // Selecting a pin causes a pin pass of its own. It has to finish here, or the wait after the
    // pan could be satisfied by it.
    QTRY_COMPARE(applied.count(), 1);
    QCOMPARE(m_store->selectedID(), std::optional<QString>(QStringLiteral("lone")));
    const QHash<QString, PinPtr> before = m_coordinator->pins();
    QCOMPARE(before.size(), 4); // the pair, lone, the tight five, the spread five
    m_surface->clearCalls();

    const MapRect view = m_surface->visibleMapRect();
    // The shift of 1500 by 1000 map points is small against a cell, so the groups keep their
    // members.
    m_surface->setVisibleMapRect({view.x + 1500, view.y - 1000, view.width, view.height}, false);
    QVERIFY(applied.wait());
    QVERIFY(m_surface->addCalls.isEmpty());
    QVERIFY(m_surface->removeCalls.isEmpty());
    QVERIFY(m_surface->selectCalls.isEmpty());
    // PinPtr compares by address, so equal but rebuilt pins would fail here.
    QCOMPARE(m_coordinator->pins(), before); // the same pin objects
    QCOMPARE(m_surface->selectedAnnotations(), QList<PinPtr>{lone});
}

void CoordinatorTest::zoomingInSplitsGroupsInOneRemovalAndOneAddition()
{
    QVERIFY(open());
    const PinPtr pair = groupPinContaining(QStringLiteral("pairA"));
    const PinPtr lone = pin(QStringLiteral("lone"));
    const PinPtr spread = groupPinContaining(QStringLiteral("s1"));
    QCOMPARE(pair->group().memberCount(), 2);
    QCOMPARE(spread->group().memberCount(), 5);
    const double before = cellSize(m_surface->visibleMapRect().width, kViewWidth);
    m_surface->clearCalls();

    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    m_coordinator->zoomIn();
    QVERIFY(applied.wait());
    QCOMPARE(cellSize(m_surface->visibleMapRect().width, kViewWidth), before / 2);

    // The pair splits; the groups of five get the new cell size in their ids; lone stays.
    QCOMPARE(m_surface->removeCalls.size(), 1);
    QCOMPARE(m_surface->addCalls.size(), 1);
    QVERIFY(m_surface->removeCalls[0].contains(pair));
    QVERIFY(m_surface->removeCalls[0].contains(spread));
    QVERIFY(!m_surface->removeCalls[0].contains(lone));
    // The pair and the two groups of five leave. Four pins come in: pairA, pairB and the two
    // groups under new ids. With lone that makes five pins where there were four.
    QCOMPARE(m_surface->removeCalls[0].size(), 3);
    QCOMPARE(m_surface->addCalls[0].size(), 4);
    QCOMPARE(pin(QStringLiteral("lone")), lone);
    QVERIFY(pin(QStringLiteral("pairA")));
    QVERIFY(pin(QStringLiteral("pairB")));
    QCOMPARE(groupPinContaining(QStringLiteral("s1"))->group().memberCount(), 5);
    QCOMPARE(sortedKeys(m_coordinator->pins()), sortedIDs(m_surface->annotations()));
}

void CoordinatorTest::newMapRevisionRegroupsAtOnce()
{
    QVERIFY(open());
    const QStringList everyPin = sortedKeys(m_coordinator->pins());
    const PinPtr lone = pin(QStringLiteral("lone"));
    // A pending map move would take a minute; the new data must not wait for it.
    m_coordinator->setMoveDelays(kLongDelay, kLongDelay);
    // Leaves a refresh and a centre report pending under the long delays. If new data joined that
    // timer, the 10 second wait below would run out.
    m_coordinator->regionDidChange(false);
    m_surface->clearCalls();
    const qint64 revision = m_store->mapRevision();
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);

    m_store->setQuery(QStringLiteral("W1LONE"));
    QVERIFY(applied.wait(10000));
    QCOMPARE(m_store->mapRevision(), revision + 1);
    QCOMPARE(sortedKeys(m_coordinator->pins()), QStringList{QStringLiteral("lone")});
    QCOMPARE(pin(QStringLiteral("lone")), lone);
    QCOMPARE(m_surface->removeCalls.size(), 1);
    // Of the four pins, all but lone go. Its pin object is reused, hence no addition.
    QCOMPARE(m_surface->removeCalls[0].size(), 3);
    QVERIFY(m_surface->addCalls.isEmpty());

    // A store change that touches neither the map set nor the selection groups nothing.
    const qint64 generation = m_coordinator->generation();
    m_coordinator->updateMapView();
    QCOMPARE(m_coordinator->generation(), generation);

    // Every repeater again: a set picked from the same data once more brings back every pin.
    m_store->setQuery(QString());
    QVERIFY(applied.wait(10000));
    QCOMPARE(m_store->mapRevision(), revision + 2);
    QCOMPARE(sortedKeys(m_coordinator->pins()), everyPin);
    QCOMPARE(pin(QStringLiteral("lone")), lone);
}

void CoordinatorTest::listSelectionGetsItsOwnSelectedPin_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("id");
    QTest::newRow("grouped with another") << QString() << "pairA";
    QTest::newRow("outside the view") << QString() << "far";
    QTest::newRow("left out of the map set") << "W1LONE"
                                             << "far";
}

void CoordinatorTest::listSelectionGetsItsOwnSelectedPin()
{
    QFETCH(QString, query);
    QFETCH(QString, id);
    QVERIFY(open());
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    if (!query.isEmpty()) {
        m_store->setQuery(query);
        QVERIFY(applied.wait(10000));
        // Makes sure the filter really dropped the repeater. Otherwise this row would repeat the
        // one for a repeater outside the view.
        QVERIFY(std::none_of(m_store->mapRepeaters().cbegin(), m_store->mapRepeaters().cend(),
                             [&id](const MacRepeater &r) { return r.id == id; }));
    }
    QVERIFY(!pin(id));
    m_surface->clearCalls();

    m_store->setSelectedID(id);
    QVERIFY(applied.wait());
    const PinPtr selected = pin(id);
    QVERIFY(selected);
    QCOMPARE(selected->group().memberCount(), 1);
    QCOMPARE(selected->group().member(0).id, id);
    QCOMPARE(m_surface->selectedAnnotations(), QList<PinPtr>{selected});
    QCOMPARE(m_surface->selectCalls.size(), 1);
    // The selection came from the list, not from a tap, and the pin is selected without animation.
    QVERIFY(!m_surface->selectCalls[0].animated);
}

void CoordinatorTest::tappingAGroupZoomsIntoIt_data()
{
    QTest::addColumn<QString>("member");
    QTest::newRow("tight: at least 1000 map points") << "t1";
    QTest::newRow("spread: 1.4 times the bounds") << "s1";
}

void CoordinatorTest::tappingAGroupZoomsIntoIt()
{
    QFETCH(QString, member);
    QVERIFY(open());
    const PinPtr group = groupPinContaining(member);
    QCOMPARE(group->group().memberCount(), 5);
    m_surface->clearCalls();
    QSignalSpy selection(m_store, &MacRepeaterStore::selectedIDChanged);

    m_surface->tap(group);
    const MapRect bounds = group->group().bounds();
    QCOMPARE(m_surface->rectCalls.size(), 1);
    const FakeMapSurface::RectCall zoom = m_surface->rectCalls[0];
    QVERIFY(zoom.animated);
    // The larger of 1.4 times the bounds and 1000 applies to each side separately. The tight group
    // spans about 40 x 20, giving 56 x 28, so both sides become 1000. The spread group spans about
    // 20000 x 8000, giving 28000 x 11200.
    QCOMPARE(zoom.rect.width, std::max(bounds.width * 1.4, 1000.0));
    QCOMPARE(zoom.rect.height, std::max(bounds.height * 1.4, 1000.0));
    QCOMPARE(zoom.rect.midX(), bounds.midX());
    QCOMPARE(zoom.rect.midY(), bounds.midY());
    // The group pin is deselected straight away, so the surface no longer counts it as selected
    // and it can be tapped again.
    QCOMPARE(m_surface->deselectCalls.size(), 1);
    QCOMPARE(m_surface->deselectCalls[0].pin, group);
    QVERIFY(!m_surface->deselectCalls[0].animated);
    QVERIFY(m_surface->selectedAnnotations().isEmpty());
    // Selections from taps are written through the event loop, so it has to run for a while before
    // the absence of one means anything.
    QTest::qWait(50);
    QCOMPARE(selection.count(), 0);
}

void CoordinatorTest::tappingASinglePinSelectsItOnce()
{
    QVERIFY(open());
    QSignalSpy selection(m_store, &MacRepeaterStore::selectedIDChanged);
    const PinPtr lone = pin(QStringLiteral("lone"));
    m_surface->tap(lone);
    // Queued, never written from inside the surface's callback.
    QCOMPARE(selection.count(), 0);
    QTRY_COMPARE(m_store->selectedID(), std::optional<QString>(QStringLiteral("lone")));
    QCOMPARE(selection.count(), 1);
    QVERIFY(m_surface->deselectCalls.isEmpty());
    QCOMPARE(m_surface->selectedAnnotations(), QList<PinPtr>{lone});

    // Tapping it again writes nothing.
    m_surface->tap(lone);
    QTest::qWait(50);
    QCOMPARE(selection.count(), 1);
}

void CoordinatorTest::aBurstOfMovesRefreshesAndReportsOnce()
{
    QVERIFY(open());
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    QSignalSpy centers(m_store, &MacRepeaterStore::centerChanged);
    QElapsedTimer sinceLastMove;
    // Stays at -1 if no pins are applied, which then fails the check for at least 120 ms.
    qint64 pinsAfter = -1;
    connect(m_coordinator.get(), &Coordinator::pinsApplied, this, [&] { pinsAfter = sinceLastMove.elapsed(); });

    const MapRect view = m_surface->visibleMapRect();
    for (int i = 1; i <= 3; ++i) {
        sinceLastMove.start(); // before the move, so that the delays cannot look shorter than they were
        // The steps add up to 60000 map points from the start, since each is measured from the
        // original view. The centre at that last position is the one the store must receive.
        m_surface->setVisibleMapRect({view.x + i * 20000.0, view.y, view.width, view.height}, true);
        QCoreApplication::processEvents();
    }
    const GeoCoordinate rest = m_surface->centerCoordinate();

    QVERIFY(centers.wait());
    const qint64 reportedAfter = sinceLastMove.elapsed();
    QTest::qWait(300); // nothing else may follow
    QCOMPARE(applied.count(), 1);
    QCOMPARE(centers.count(), 1);
    // Both delays count from the last move: a move restarts the wait, so the burst ends in one
    // refresh and one report.
    QVERIFY2(pinsAfter >= 120, qPrintable(QString::number(pinsAfter)));
    QVERIFY2(reportedAfter >= 200, qPrintable(QString::number(reportedAfter)));
    QCOMPARE(m_store->center(), rest);
}

void CoordinatorTest::zoomButtons_data()
{
    QTest::addColumn<MapRect>("visible");
    QTest::addColumn<bool>("in");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");

    const double w = MapProjection::kMapWorldWidth;
    QTest::newRow("out: whole world stays the world") << MapProjection::worldRect() << false << w << w;
    // Doubling gives 1.6 w by 1.2 w. The width is listed already capped, while the height of 1.2 w
    // is capped in zoomButtons by std::min, so the expected rectangle is w by w.
    QTest::newRow("out: capped at the world") << MapRect{1000, 2000, 0.8 * w, 0.6 * w} << false << w << 1.2 * w;
    QTest::newRow("out: doubles") << MapRect{5000, 7000, 4000, 3000} << false << 8000.0 << 6000.0;
    QTest::newRow("in: halves") << MapRect{5000, 7000, 4000, 3000} << true << 2000.0 << 1500.0;
    // Halving gives 75 x 56.25, and each side is raised to 100 on its own, so the shape turns
    // square.
    QTest::newRow("in: not below 100") << MapRect{5000, 7000, 150, 112.5} << true << 100.0 << 100.0;
}

void CoordinatorTest::zoomButtons()
{
    QFETCH(MapRect, visible);
    QFETCH(bool, in);
    QFETCH(double, width);
    QFETCH(double, height);
    // Sets the rectangle without a recorded rect call, so the one call counted below belongs to
    // the button.
    m_surface->placeVisibleMapRect(visible);
    in ? m_coordinator->zoomIn() : m_coordinator->zoomOut();
    QCOMPARE(m_surface->rectCalls.size(), 1);
    const FakeMapSurface::RectCall call = m_surface->rectCalls[0];
    QVERIFY(call.animated);
    QCOMPARE(call.rect.width, std::min(width, MapProjection::kMapWorldWidth));
    QCOMPARE(call.rect.height, std::min(height, MapProjection::kMapWorldWidth));
    // The zoom keeps the centre, even where a side is capped.
    QCOMPARE(call.rect.midX(), visible.midX());
    QCOMPARE(call.rect.midY(), visible.midY());
}

void CoordinatorTest::destinationIsAppliedOnceAndCleared()
{
    QVERIFY(open());
    m_surface->clearCalls();
    const GeoCoordinate target{42.1, -71.9};
    QSignalSpy destination(m_store, &MacRepeaterStore::destinationChanged);
    m_store->setDestination(target);
    // Other signals of the same change bring the coordinator back before the clearing.
    m_coordinator->updateMapView();
    // The store still holds the destination here, because clearing it is left to the event loop.
    // The second updateMapView saw the same value and must not move the map again.
    QCOMPARE(m_store->destination(), std::optional<GeoCoordinate>(target));
    QCOMPARE(m_surface->centerCalls.size(), 1);
    QCOMPARE(m_surface->centerCalls[0].center, target);
    QVERIFY(m_surface->centerCalls[0].animated);

    QTRY_VERIFY(!m_store->destination());
    // One signal for setting and one for clearing. The clearing calls updateMapView too, which
    // must not cause another centre call.
    QCOMPARE(destination.count(), 2);
    QTest::qWait(50);
    QCOMPARE(m_surface->centerCalls.size(), 1);

    // The same place asked for again later moves the map again.
    m_store->setDestination(target);
    // Clearing also makes the coordinator forget the value it applied, or the same target would
    // look like a repeat and be skipped.
    QCOMPARE(m_surface->centerCalls.size(), 2);
    QTRY_VERIFY(!m_store->destination());
}

// ---- Styles

void CoordinatorTest::sameStyleChangesNothing()
{
    QVERIFY(open());
    m_store->setMapStyle(MapStyle::topographic);
    m_surface->clearCalls();
    m_store->setMapStyle(MapStyle::topographic);
    m_coordinator->updateMapView();
    QVERIFY(m_surface->mapTypeCalls.isEmpty());
    QVERIFY(m_surface->overlayLevels.isEmpty());
    QCOMPARE(m_surface->overlayRemovals, 0);
    QVERIFY(m_surface->cameraCalls.isEmpty());
    // The one overlay comes from the first switch to topographic. The repeated style and the extra
    // update ask for none.
    QCOMPARE(m_overlaysMade, 1);
}

void CoordinatorTest::topographicOverlayComesAndGoes()
{
    QVERIFY(open());
    m_surface->clearCalls();
    QSignalSpy active(m_coordinator.get(), &Coordinator::topographicActiveChanged);
    const MapCamera camera = m_surface->camera();

    m_store->setMapStyle(MapStyle::topographic);
    QCOMPARE(m_surface->overlays().size(), 1);
    QCOMPARE(m_surface->overlays()[0], m_coordinator->topographicOverlay());
    QCOMPARE(m_surface->overlayLevels, QList<int>{1});
    QCOMPARE(m_surface->mapType(), MapType::standard);
    QVERIFY(m_coordinator->topographicActive());
    QCOMPARE(m_surface->appearanceRefreshes, 1);
    QCOMPARE(m_surface->camera(), camera);

    m_store->setMapStyle(MapStyle::satellite);
    QVERIFY(m_surface->overlays().isEmpty());
    QCOMPARE(m_surface->overlayRemovals, 1);
    QVERIFY(!m_coordinator->topographicOverlay());
    QCOMPARE(m_surface->mapType(), MapType::satellite);
    QVERIFY(!m_coordinator->topographicActive());
    QCOMPARE(m_surface->appearanceRefreshes, 2);
    QCOMPARE(active.count(), 2);
    // One camera call per style change, putting back the view that was there before the switch.
    QCOMPARE(m_surface->cameraCalls.size(), 2);
    QVERIFY(m_surface->cameraCalls.last() == camera);
    QCOMPARE(m_surface->camera(), camera);
    QCOMPARE(m_coordinator->style(), std::optional<MapStyle>(MapStyle::satellite));
}

void CoordinatorTest::styleBeforeTheInitialRegionKeepsNoCamera()
{
    // init applied the standard style already, without touching the camera.
    QCOMPARE(m_surface->mapTypeCalls, QList<MapType>{MapType::standard});
    QCOMPARE(m_surface->cameraReads, 0);
    m_store->setMapStyle(MapStyle::satellite);
    QCOMPARE(m_surface->mapTypeCalls, (QList<MapType>{MapType::standard, MapType::satellite}));
    // Before the first region the surface has only its default view. Reading and restoring that
    // camera would pin the map to a place nobody chose.
    QCOMPARE(m_surface->cameraReads, 0);
    QVERIFY(m_surface->cameraCalls.isEmpty());
    QVERIFY(m_surface->rectCalls.isEmpty());
}

// ---- Lifetime

void CoordinatorTest::dismantleEndsPendingWork()
{
    QVERIFY(open());
    m_surface->clearCalls();
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    QSignalSpy centers(m_store, &MacRepeaterStore::centerChanged);
    const MapRect view = m_surface->visibleMapRect();
    // Panning by a full view width leaves both a pin refresh and a centre report waiting when
    // dismantle is called.
    m_surface->setVisibleMapRect({view.x + view.width, view.y, view.width, view.height}, false);
    m_coordinator->dismantle();
    QVERIFY(!m_surface->delegate());
    QTest::qWait(400);
    QCOMPARE(applied.count(), 0);
    QCOMPARE(centers.count(), 0);
}

void CoordinatorTest::coordinatorGoneWhileGrouping()
{
    QVERIFY(open());
    m_surface->clearCalls();
    m_coordinator->schedulePins(0);
    // The surface lives on after the coordinator here, so its delegate is cleared before the
    // object behind it is destroyed.
    m_surface->setDelegate(nullptr);
    m_coordinator.reset();
    QTest::qWait(200);
    QVERIFY(m_surface->addCalls.isEmpty());
    QVERIFY(m_surface->removeCalls.isEmpty());

    // And the other way round: the surface goes while the coordinator waits for a grouping.
    cleanup();
    // Called by hand, cleanup and init give the second half a fresh fixture. Qt Test runs cleanup
    // once more at the end, which works because resetting an empty pointer does nothing.
    init();
    QVERIFY(open());
    QSignalSpy applied(m_coordinator.get(), &Coordinator::pinsApplied);
    m_coordinator->schedulePins(0);
    m_surface.reset();
    QTest::qWait(200);
    QCOMPARE(applied.count(), 0);
    // The coordinator must notice that the surface is gone and report no map, rather than keep the
    // old pointer for the grouping that comes back later.
    QVERIFY(!m_coordinator->map());
}

// Runs on a QCoreApplication: timers and queued calls need an event loop, but no window system.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(CoordinatorTest)
#include "CoordinatorTest.moc"
