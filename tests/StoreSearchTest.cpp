/*
 * Checks how the store turns cached repeaters into two published results, the list near the map
 * centre and the set drawn on the map, and how the command line's search answers from the same
 * kind of data. init writes a centre and a cache through a fresh fixture. A typical store test
 * then builds a store, lets both schedulers run dry, attaches signal spies, makes one change and
 * compares what was published. The map set is recomputed when its filter key changes, so the tests
 * watch the key, the map revision and the scheduler generations. cliSearch writes a cache and
 * settings of its own.
 */
#include "core/RepeaterCacheForm.h"
#include "core/RepeaterSearchScheduler.h"
#include "core/SurfaceDistance.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/NetworkHttpClient.h"
#include "platform/UserSettings.h"
#include "sources/CustomRepeaterSources.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "tools/FakeDovrelService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <cmath>

using TestSupport::StoreFixture;

namespace {

// A fixed moment in UTC, so the cache does not depend on the clock or time zone of the machine.
const QDateTime kCacheDate = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
// Hartford, Connecticut.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};
// One degree along a meridian, from the radius SurfaceDistance declares, so that distances placed
// here agree with distances measured with that radius. cliSearch relies on this to within 0.01 m.
constexpr double kMetersPerDegree = SurfaceDistance::kEarthRadiusMeters * 3.14159265358979323846 / 180;

// Moves along the meridian, where metres turn into degrees without a cosine factor: 1000 m is
// about 0.009 degrees at any latitude.
double northOf(double meters)
{
    return kCenter.latitude + meters / kMetersPerDegree;
}

// Builds an operational FM record due north of kCenter, so metersNorth is also its distance from
// the centre and decides its place in a list sorted by distance.
MacRepeater repeater(const QString &id, const QString &callsign, double metersNorth, bool gmrs = false)
{
    MacRepeater r;
    r.id = id;
    r.callsign = callsign;
    r.city = QStringLiteral("Town");
    // The offset is signed. An amateur record has 146.94 - 0.6 = 146.34 MHz on its other side,
    // which the frequency row of cliSearch_data looks for; the GMRS record has 462.55 + 5 = 467.55
    // MHz.
    r.frequency = gmrs ? 462550000 : 146940000;
    r.offset = gmrs ? 5000000 : -600000;
    r.latitude = northOf(metersNorth);
    r.longitude = kCenter.longitude;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    r.isGMRS = gmrs;
    return r;
}

// In cache order: amateur records under "ham", then the GMRS repository "Repo".
MacRepeaterList hamRecords()
{
    // The distances run 10, 1, 3 and 200 km, so a result in cache order can be told from one
    // sorted by distance. The 3 km record is the one off the air, and the 200 km record lies
    // outside the list's radius.
    MacRepeater off = repeater(QStringLiteral("off"), QStringLiteral("K1OFF"), 3000);
    off.operational = false;
    return {repeater(QStringLiteral("mid"), QStringLiteral("N1MID"), 10000),
            repeater(QStringLiteral("near"), QStringLiteral("W1XAA"), 1000), off,
            repeater(QStringLiteral("far"), QStringLiteral("W1XBB"), 200000)};
}

MacRepeaterList gmrsRecords()
{
    return {repeater(QStringLiteral("gmrs"), QStringLiteral("WRAA123"), 5000, true)};
}

// Takes any container of MacRepeater that a range loop accepts and keeps its order, because the
// tests compare order as well as content.
template <typename Records> QStringList callsigns(const Records &records)
{
    QStringList result;
    for (const MacRepeater &r : records)
        result.append(r.callsign);
    return result;
}

// The same walk by id. Records from a custom source are compared by callsign instead, as their ids
// are not chosen in these tests.
template <typename Records> QStringList ids(const Records &records)
{
    QStringList result;
    for (const MacRepeater &r : records)
        result.append(r.id);
    return result;
}

} // namespace

// The service and the HTTP client live for the whole suite, while the fixture is new for each test
// function and each data row, so settings and cache written by one test do not reach the next.
class StoreSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startComputesBothLists();
    void unchangedKeySchedulesNoMapWork();
    void showSettingsRecomputeTheMap_data();
    void showSettingsRecomputeTheMap();
    void malformedSwitchReadsAsItsDefault();
    void typingIsDebounced();
    void blankQuery();
    void mapMove_data();
    void mapMove();
    void mergeUnderwayKeepsTheMapCurrent();

    void cliSearch_data();
    void cliSearch();
    void cliSearchRejects_data();
    void cliSearchRejects();

private:
    std::unique_ptr<MacRepeaterStore> makeSettledStore();
    static bool settled(const MacRepeaterStore &store);

    // Members are destroyed in reverse order, so the fixture goes before the client and the
    // service it was built from. Keep them declared in this order.
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<StoreFixture> m_fixture;
};

// start reports a failure as text, so an empty string means success. If this function fails,
// QtTest runs none of the tests, which is why init can dereference m_http without a check.
void StoreSearchTest::initTestCase()
{
    QCOMPARE(m_service.start(), QString());
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

// The centre and the cache have to be written before a test calls makeStore, since the store
// begins its first searches at once. A test that needs other data writes it again before making
// its store.
void StoreSearchTest::init()
{
    m_fixture = std::make_unique<StoreFixture>(m_service, *m_http);
    m_fixture->settings().setNumber(QStringLiteral("macLatitude"), kCenter.latitude);
    m_fixture->settings().setNumber(QStringLiteral("macLongitude"), kCenter.longitude);
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), hamRecords()}, {QStringLiteral("Repo"), gmrsRecords()}});
}

// Runs after the test function has returned, so a store held in a local variable is already
// destroyed when its fixture goes.
void StoreSearchTest::cleanup()
{
    m_fixture.reset();
}

// Idle means that filtering is off and that neither scheduler holds a task. The tests count
// signals and generations from this state, so a leftover task would spill into their counts.
bool StoreSearchTest::settled(const MacRepeaterStore &store)
{
    return !store.search().filtering() && !store.search().searchScheduler().hasTask() &&
           !store.search().mapSearchScheduler().hasTask();
}

// Runs the event loop until the first searches have ended. After 20 seconds it only warns and
// returns the store unsettled: QVERIFY leaves a function without a value, which this one cannot
// do, so a failure has to show in the calling test's own checks.
std::unique_ptr<MacRepeaterStore> StoreSearchTest::makeSettledStore()
{
    auto store = m_fixture->makeStore();
    const MacRepeaterStore *s = store.get();
    if (!QTest::qWaitFor([s] { return settled(*s); }, 20000))
        qWarning("the searches at start did not end");
    return store;
}

// ---- Computation and publication ------------------------------------------------------

void StoreSearchTest::startComputesBothLists()
{
    auto store = m_fixture->makeStore();
    // The store is already filtering when makeStore returns; the results come later, through the
    // event loop.
    QVERIFY(store->search().filtering());
    QTRY_VERIFY(settled(*store));

    // Nearest first, within 50 km, the off-air record hidden.
    QCOMPARE(ids(store->search().nearby()), (QStringList{"near", "gmrs", "mid"}));
    // The map: repeaters order (the repository "Repo" sorts before "ham"), no radius.
    QCOMPARE(ids(store->search().mapRepeaters()), (QStringList{"gmrs", "mid", "near", "far"}));
    // The first map set has revision 1. The tests below take the revision of a settled store and
    // expect one more for each new map set.
    QCOMPARE(store->search().mapRevision(), 1);
    QCOMPARE(store->search().appliedQuery(), QString());
    // The key joins the data revision, the amateur, GMRS and off-air switches and the query with
    // colons. With data revision 5 and an empty query it would read 5:true:true:false: with
    // nothing after the last colon.
    QCOMPARE(store->search().mapFilterKey(),
             QString::number(store->data().dataRevision()) + QStringLiteral(":true:true:false:"));
}

void StoreSearchTest::unchangedKeySchedulesNoMapWork()
{
    auto store = makeSettledStore();
    // The generation rises when work is scheduled, so an unchanged number shows that no map task
    // was queued, not merely that its result was the same.
    const qint64 mapGeneration = store->search().mapSearchScheduler().generation();
    const qint64 mapRevision = store->search().mapRevision();
    const MacRepeaterList nearby = store->search().nearby();
    QSignalSpy nearbyChanged(&store->search(), &RepeaterSearchState::nearbyChanged);
    QSignalSpy mapChanged(&store->search(), &RepeaterSearchState::mapRepeatersChanged);
    QSignalSpy appliedChanged(&store->search(), &RepeaterSearchState::appliedQueryChanged);
    QList<bool> filtering;
    // Stores the value seen at each emission, so that the sequence of on and off can be compared
    // and not just the number of signals.
    connect(&store->search(), &RepeaterSearchState::filteringChanged, this,
            [&filtering, &store] { filtering.append(store->search().filtering()); });

    // No input has changed. The list is searched again all the same, while the map is left out
    // because its key is equal.
    store->search().scheduleSearch(0);
    QCOMPARE(store->search().mapSearchScheduler().generation(), mapGeneration);
    QVERIFY(!store->search().mapSearchScheduler().hasTask());
    // appliedQueryChanged is emitted for a finished list search even if the text was empty before
    // and after. That makes it the signal to wait for when nearbyChanged must not come.
    QVERIFY(appliedChanged.wait());
    QTRY_VERIFY(settled(*store));

    // The same list again: not reassigned, so its observers stay asleep.
    QCOMPARE(nearbyChanged.count(), 0);
    QCOMPARE(store->search().nearby(), nearby);
    QCOMPARE(appliedChanged.count(), 1);
    QCOMPARE(filtering, (QList<bool>{true, false}));
    QCOMPARE(mapChanged.count(), 0);
    QCOMPARE(store->search().mapRevision(), mapRevision);
}

// Each row turns one switch away from its default. The flags expected in the key stand in the
// order amateur, GMRS, off-air.
void StoreSearchTest::showSettingsRecomputeTheMap_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("keyFlags");
    QTest::addColumn<QStringList>("nearby");
    QTest::addColumn<QStringList>("map");

    // Both results are given because they differ in order and reach: the list goes by distance and
    // ends at 50 km, the map keeps source and cache order and includes the record at 200 km.
    QTest::newRow("no GMRS") << "show_gmrs_repeaters" << false << ":true:false:false:" << QStringList{"near", "mid"}
                             << QStringList{"mid", "near", "far"};
    QTest::newRow("no amateur") << "show_ham_repeaters" << false << ":false:true:false:" << QStringList{"gmrs"}
                                << QStringList{"gmrs"};
    // At 3 km the off-air record comes between 1 and 5 km in the list. On the map it keeps its
    // cache position, after "near".
    QTest::newRow("off-air too") << "show_unavailable_repeaters" << true
                                 << ":true:true:true:" << QStringList{"near", "off", "gmrs", "mid"}
                                 << QStringList{"gmrs", "mid", "near", "off", "far"};
}

void StoreSearchTest::showSettingsRecomputeTheMap()
{
    QFETCH(QString, setting);
    QFETCH(bool, value);
    QFETCH(QString, keyFlags);
    QFETCH(QStringList, nearby);
    QFETCH(QStringList, map);

    auto store = makeSettledStore();
    const qint64 mapRevision = store->search().mapRevision();
    const qint64 dataRevision = store->data().dataRevision();
    QSignalSpy mapChanged(&store->search(), &RepeaterSearchState::mapRepeatersChanged);

    // What the settings window does.
    m_fixture->settings().setBool(setting, value);
    store->search().scheduleSearch(0);
    // Waits for the map's own signal, as this change must publish a new map set; the check after
    // it covers a list search that is still running.
    QVERIFY(mapChanged.wait());
    QTRY_VERIFY(settled(*store));

    // One switch makes one new map set. The data revision stays as it was, because a switch
    // filters the records without changing them, and the flags alone make the key differ.
    QCOMPARE(store->search().mapRevision(), mapRevision + 1);
    QCOMPARE(store->data().dataRevision(), dataRevision);
    QCOMPARE(store->search().mapFilterKey(), QString::number(dataRevision) + keyFlags);
    QCOMPARE(ids(store->search().mapRepeaters()), map);
    QCOMPARE(ids(store->search().nearby()), nearby);
}

void StoreSearchTest::malformedSwitchReadsAsItsDefault()
{
    // A value the settings' table does not accept counts as the key's default, for the
    // store as for the settings window.
    m_fixture->settings().setValue(UserSettings::Names::showHamRepeaters, QStringLiteral("maybe"));
    // The two switches have opposite defaults, amateur on and off-air off. Code that read each bad
    // value as false would fail on the first, and code that read it as true would fail on the
    // second.
    m_fixture->settings().setValue(UserSettings::Names::showUnavailableRepeaters, QStringLiteral("on!"));
    auto store = makeSettledStore();
    QCOMPARE(store->search().mapFilterKey(),
             QString::number(store->data().dataRevision()) + QStringLiteral(":true:true:false:"));
}

void StoreSearchTest::typingIsDebounced()
{
    auto store = makeSettledStore();
    const qint64 listGeneration = store->search().searchScheduler().generation();
    const qint64 mapRevision = store->search().mapRevision();
    QSignalSpy queryChanged(&store->search(), &RepeaterSearchState::queryChanged);
    QSignalSpy appliedChanged(&store->search(), &RepeaterSearchState::appliedQueryChanged);
    QSignalSpy nearbyChanged(&store->search(), &RepeaterSearchState::nearbyChanged);
    QSignalSpy mapChanged(&store->search(), &RepeaterSearchState::mapRepeatersChanged);
    QList<bool> filtering;
    connect(&store->search(), &RepeaterSearchState::filteringChanged, this,
            [&filtering, &store] { filtering.append(store->search().filtering()); });

    QElapsedTimer sinceLastKey;
    // Each call schedules the list search anew and takes the place of the one still pending, so
    // the generation rises by 3 although a single search is carried out.
    store->search().setQuery(QStringLiteral("w"));
    store->search().setQuery(QStringLiteral("w1"));
    store->search().setQuery(QStringLiteral("w1x"));
    // Started once the last setQuery has returned, so the measured time can come out slightly
    // shorter than the real pause, never longer on that account.
    sinceLastKey.start();
    QCOMPARE(queryChanged.count(), 3);
    QCOMPARE(store->search().query(), QStringLiteral("w1x"));
    QCOMPARE(store->search().searchScheduler().generation(), listGeneration + 3);
    QVERIFY(store->search().filtering());
    // query follows the typing at once, but appliedQuery changes together with the result, so it
    // names the text the shown list was made for.
    QCOMPARE(store->search().appliedQuery(), QString());

    QVERIFY(appliedChanged.wait());
    // Never before the pause after the last key (the timer counts whole milliseconds).
    QVERIFY2(sinceLastKey.elapsed() >= 349, qPrintable(QString::number(sinceLastKey.elapsed())));
    QTRY_VERIFY(settled(*store));

    // One list and one map computation, for the last text only.
    QCOMPARE(appliedChanged.count(), 1);
    QCOMPARE(store->search().appliedQuery(), QStringLiteral("w1x"));
    QCOMPARE(nearbyChanged.count(), 1);
    // A query lifts the 50 km radius and ignores case: w1x finds W1XAA at 1 km and W1XBB at 200
    // km.
    QCOMPARE(ids(store->search().nearby()), (QStringList{"near", "far"}));
    QCOMPARE(mapChanged.count(), 1);
    QCOMPARE(store->search().mapRevision(), mapRevision + 1);
    QCOMPARE(ids(store->search().mapRepeaters()), (QStringList{"near", "far"}));
    // filteringChanged comes with each of the three keys, even while filtering is already true,
    // and once more when the result is in.
    QCOMPARE(filtering, (QList<bool>{true, true, true, false}));
}

void StoreSearchTest::blankQuery()
{
    auto store = makeSettledStore();
    const MacRepeaterList nearby = store->search().nearby();
    const qint64 mapRevision = store->search().mapRevision();
    QSignalSpy nearbyChanged(&store->search(), &RepeaterSearchState::nearbyChanged);
    QSignalSpy appliedChanged(&store->search(), &RepeaterSearchState::appliedQueryChanged);

    store->search().setQuery(QStringLiteral("  "));
    QVERIFY(appliedChanged.wait());
    QTRY_VERIFY(settled(*store));

    // Filters like the empty query, but is a query of its own for the key and appliedQuery.
    QCOMPARE(store->search().appliedQuery(), QStringLiteral("  "));
    QCOMPARE(nearbyChanged.count(), 0);
    QCOMPARE(store->search().nearby(), nearby);
    // The key ends with the raw text, two spaces, and so differs from the key of the empty query.
    // The map therefore gets a new revision, while the list comes out equal and is not reassigned.
    QVERIFY(store->search().mapFilterKey().endsWith(QStringLiteral(":false:  ")));
    QCOMPARE(store->search().mapRevision(), mapRevision + 1);
}

// The centre follows every valid move, but the list is searched again only after a move that is
// long enough. The rows bracket that limit between 24 m and 30 m.
void StoreSearchTest::mapMove_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("searches");
    QTest::addColumn<QStringList>("nearby");

    const QStringList unchanged{"near", "gmrs", "mid"};
    QTest::newRow("20 m") << northOf(20) << kCenter.longitude << true << false << unchanged;
    // A degree of longitude shrinks with the cosine of the latitude, about 0.746 here, so 24 m
    // east is roughly 0.00029 degrees. Without the factor the row would test a move of only about
    // 18 m.
    const double metersPerDegreeEast = kMetersPerDegree * std::cos(qDegreesToRadians(kCenter.latitude));
    QTest::newRow("24 m east") << kCenter.latitude << kCenter.longitude + 24 / metersPerDegreeEast << true << false
                               << unchanged;
    QTest::newRow("30 m") << northOf(30) << kCenter.longitude << true << true << unchanged;
    // Seen from 200 km north, the next record, "mid", is 190 km away and beyond the radius, so
    // only "far" is left.
    QTest::newRow("to the far one") << northOf(200000) << kCenter.longitude << true << true << QStringList{"far"};
    QTest::newRow("same centre") << kCenter.latitude << kCenter.longitude << false << false << unchanged;
    // A coordinate out of range or not a number is dropped as a whole: no signal, no search, and
    // the centre and the stored settings keep their values.
    QTest::newRow("latitude beyond 90") << 90.5 << kCenter.longitude << false << false << unchanged;
    QTest::newRow("longitude beyond 180") << kCenter.latitude << -180.25 << false << false << unchanged;
    QTest::newRow("not a number") << qQNaN() << kCenter.longitude << false << false << unchanged;
}

void StoreSearchTest::mapMove()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, moves);
    QFETCH(bool, searches);
    QFETCH(QStringList, nearby);

    auto store = makeSettledStore();
    const qint64 listGeneration = store->search().searchScheduler().generation();
    const qint64 mapGeneration = store->search().mapSearchScheduler().generation();
    QSignalSpy centerChanged(&store->place(), &MapPlace::centerChanged);
    QSignalSpy appliedChanged(&store->search(), &RepeaterSearchState::appliedQueryChanged);

    store->place().updateMapCenter(latitude, longitude);

    QCOMPARE(centerChanged.count(), moves ? 1 : 0);
    // A rejected or equal position leaves the centre that init stored, in the place object as well
    // as in the settings.
    const GeoCoordinate expected = moves ? GeoCoordinate{latitude, longitude} : kCenter;
    QCOMPARE(store->place().center(), expected);
    // NaN stands in for a missing setting. The expected value is finite in every row, so a setting
    // that was never written fails the comparison.
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLatitude")).value_or(qQNaN()), expected.latitude);
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLongitude")).value_or(qQNaN()), expected.longitude);
    // A move never recomputes the map set.
    QCOMPARE(store->search().mapSearchScheduler().generation(), mapGeneration);
    QCOMPARE(store->search().searchScheduler().generation(), listGeneration + (searches ? 1 : 0));
    // All of this is checked before the event loop runs again: updateMapCenter has stored the
    // centre and scheduled the search by the time it returns.
    QCOMPARE(store->search().filtering(), searches);
    if (searches) {
        QVERIFY(appliedChanged.wait());
        QTRY_VERIFY(settled(*store));
    }
    QCOMPARE(ids(store->search().nearby()), nearby);
}

void StoreSearchTest::mergeUnderwayKeepsTheMapCurrent()
{
    // Enough far-away records that merging takes a while on any machine.
    MacRepeaterList bulk;
    // Lays out 100 rows of 200 points, 0.01 degrees apart, from latitude 30 and longitude -100. i
    // / 200 is an integer division, so record 399 lands in row 1, column 199. None is within 50 km
    // of the centre, so they swell the map but not the list.
    for (int i = 0; i < 20000; ++i) {
        MacRepeater r = repeater(QStringLiteral("bulk-%1").arg(i), QStringLiteral("KB%1").arg(i), 0);
        r.latitude = 30 + (i / 200) * 0.01;
        r.longitude = -100 + (i % 200) * 0.01;
        bulk.append(r);
    }
    // Replaces the cache written by init, which has to happen before the store is made.
    m_fixture->writeCache(kCacheDate,
                          {{QStringLiteral("ham"), hamRecords() + bulk}, {QStringLiteral("Repo"), gmrsRecords()}});
    auto store = makeSettledStore();
    // The CSV holds two repeaters, WRX0 and WRX1, from 2 km north on, so they belong between
    // "near" at 1 km and "gmrs" at 5 km.
    m_service.setReply("/added.csv", FakeReply::ok(TestSupport::repositoryCsv(2, QStringLiteral("WRX"), northOf(2000),
                                                                              kCenter.longitude)));

    // A search that starts while the custom source's records are being merged, as when the
    // user types at that moment.
    bool searched = false;
    bool mergeUnderway = false;
    // entriesChanged can arrive before the new source has any records, so the handler passes over
    // such calls. searched is set before setQuery, so the handler acts only once even if the
    // signal comes again.
    connect(&store->data().customSources(), &CustomRepeaterSources::entriesChanged, this, [&] {
        const QList<CustomRepeaterSource> &entries = store->data().customSources().entries();
        if (searched || entries.isEmpty() || entries.last().repeaters.isEmpty())
            return;
        searched = true;
        // The merged list lacks WRX0 until the merge is published, so its absence shows that the
        // search starts in between.
        mergeUnderway = !callsigns(store->data().repeaters()).contains(QStringLiteral("WRX0"));
        // The text stays empty, so the final list and map are not narrowed by a query.
        store->search().setQuery(QString());
    });
    // waitFor runs a local event loop until the coroutine ends, so the handler can fire during
    // this call. On success the variant holds the QUuid of the new source.
    const auto added = QCoro::waitFor(store->data().customSources().addSource(m_service.url("/added.csv").toString()));
    QVERIFY(std::holds_alternative<QUuid>(added));
    QTRY_VERIFY(searched);
    // A busy machine can hold the main thread back until the merge has finished; the
    // outcome below must be the same either way, so only say when the race was missed.
    if (!mergeUnderway)
        qInfo("the merge finished before the search started");
    QTRY_VERIFY(callsigns(store->data().repeaters()).contains(QStringLiteral("WRX0")));
    QTRY_VERIFY(settled(*store));

    // The custom repeaters are on the map and in the list, both made from the merged data.
    QVERIFY(store->search().mapFilterKey().startsWith(QString::number(store->data().dataRevision()) + u':'));
    // The total is 20000 bulk records, 3 amateur records on the air, 1 GMRS record and 2 custom
    // ones. The custom source comes last in the map's order, so its repeaters stand at the end.
    const QStringList onMap = callsigns(store->search().mapRepeaters());
    QCOMPARE(onMap.size(), 20006); // everything but the off-air repeater
    QCOMPARE(onMap.mid(onMap.size() - 2), (QStringList{"WRX0", "WRX1"}));
    QCOMPARE(callsigns(store->search().nearby()), (QStringList{"W1XAA", "WRX0", "WRX1", "WRAA123", "N1MID"}));
}

// ---- Command line ---------------------------------------------------------------------

void StoreSearchTest::cliSearch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // Tells whether the output objects carry a distance; the rows with --map expect none.
    QTest::addColumn<bool>("distances");

    // The stored settings hide GMRS and show off-air repeaters; the stored centre is at "far".
    QTest::newRow("stored centre and settings") << QStringList{} << QStringList{"far"} << true;
    // 17 significant digits are enough to carry a double through text unchanged, so the command
    // searches from exactly kCenter.
    const QString center = QStringLiteral("%1,%2").arg(kCenter.latitude, 0, 'g', 17).arg(kCenter.longitude, 0, 'g', 17);
    QTest::newRow("centre") << QStringList{"--center", center} << QStringList{"near", "off", "mid"} << true;
    QTest::newRow("centre=") << QStringList{"--center=" + center} << QStringList{"near", "off", "mid"} << true;
    // Options win over the stored switches both ways: --gmrs shows what the settings hide, and
    // --no-unavailable hides what they show.
    QTest::newRow("flags override") << QStringList{"--center", center, "--gmrs", "--no-unavailable"}
                                    << QStringList{"near", "gmrs", "mid"} << true;
    QTest::newRow("GMRS only") << QStringList{"--center", center, "--gmrs", "--no-ham"} << QStringList{"gmrs"} << true;
    QTest::newRow("query lifts the radius")
        << QStringList{"--center", center, "--query", "w1x"} << QStringList{"near", "far"} << true;
    // The blanks around the number do not count. 146.34 is no record's own frequency but 146.94
    // with the offset of -0.6 added, so all four amateur records match and the GMRS record, though
    // switched on, does not.
    QTest::newRow("frequency") << QStringList{"--center", center, "--query", " 146.34 ", "--gmrs"}
                               << QStringList{"near", "off", "mid", "far"} << true;
    // The map output has no radius and follows the cache order, so "far" is included and "mid"
    // comes before "near".
    QTest::newRow("map") << QStringList{"--map"} << QStringList{"mid", "near", "off", "far"} << false;
    QTest::newRow("map with query") << QStringList{"--map", "--query=W1X", "--no-unavailable"}
                                    << QStringList{"near", "far"} << false;
}

void StoreSearchTest::cliSearch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QFETCH(bool, distances);

    // The data folder and the user's settings of this suite's home (set up by CTest).
    const QString cacheFile = AppFolders::applicationSupportFile(QStringLiteral("repeaters.json"));
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7e8;
    cache.sources = {{QStringLiteral("ham"), hamRecords()}, {QStringLiteral("Repo"), gmrsRecords()}};
    // AtomicFile::write returns something that tests as true on failure, hence the negation.
    QVERIFY(!AtomicFile::write(cacheFile, RepeaterCacheForm::writeCache(cache)));
    {
        // The block ends this settings object before the command runs, so the command has to find
        // the values in the stored settings.
        UserSettings settings;
        settings.setBool(QStringLiteral("show_gmrs_repeaters"), false);
        settings.setBool(QStringLiteral("show_unavailable_repeaters"), true);
        settings.setNumber(QStringLiteral("macLatitude"), northOf(200000));
        settings.setNumber(QStringLiteral("macLongitude"), kCenter.longitude);
    }

    const auto result = TestSupport::runCli(QStringList{QStringLiteral("search")} + arguments);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());

    // The expected callsign and frequency come from the records that were written to the cache,
    // looked up by the id in the output.
    const MacRepeaterList all = hamRecords() + gmrsRecords();
    QStringList got;
    // Starts below zero because the first distance can be 0, as in the row where the stored centre
    // is the position of "far". Equal distances are allowed.
    double previous = -1;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        const QString id = object.value(QStringLiteral("id")).toString();
        got.append(id);
        const auto record = std::find_if(all.begin(), all.end(), [&id](const MacRepeater &r) { return r.id == id; });
        QVERIFY(record != all.end());
        QCOMPARE(object.value(QStringLiteral("callsign")).toString(), record->callsign);
        QCOMPARE(object.value(QStringLiteral("frequency")).toDouble(), record->frequency);
        QCOMPARE(object.contains(QStringLiteral("distance")), distances);
        if (distances) {
            const double distance = object.value(QStringLiteral("distance")).toDouble();
            QVERIFY(distance >= previous);
            previous = distance;
        }
    }
    QCOMPARE(got, expected);
    // first() needs a non-empty list, so a row must expect at least one record. "near" was placed
    // 1000 m from kCenter, which checks both the unit and the earth radius, to within a
    // centimetre.
    if (expected.first() == u"near" && distances)
        QVERIFY(qAbs(document.array().first().toObject().value(QStringLiteral("distance")).toDouble() - 1000) < 0.01);
}

// A bad value for --center gets a message of its own, also when it is a pair of numbers out of
// range such as 91,0. A missing value or an unknown option gets the usage text.
void StoreSearchTest::cliSearchRejects_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    QTest::newRow("centre not a pair") << QStringList{"--center", "41.7"} << "--center needs LAT,LON";
    QTest::newRow("centre not numbers") << QStringList{"--center", "north,west"} << "--center needs LAT,LON";
    QTest::newRow("latitude beyond 90") << QStringList{"--center", "91,0"} << "--center needs LAT,LON";
    QTest::newRow("centre without value") << QStringList{"--center"} << "Usage: vantoro-cli search";
    QTest::newRow("unknown option") << QStringList{"--radius", "5"} << "Usage: vantoro-cli search";
}

void StoreSearchTest::cliSearchRejects()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto result = TestSupport::runCli(QStringList{QStringLiteral("search")} + arguments);
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QByteArray());
    // Only the start is compared, so more text may follow the message.
    QVERIFY2(QString::fromUtf8(result.err).startsWith(message), result.err.constData());
}

// Creates a QCoreApplication without a GUI, whose event loop the timers and network replies need.
// The .moc include below is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(StoreSearchTest)
#include "StoreSearchTest.moc"
