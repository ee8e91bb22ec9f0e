/*
 * Runs a repeater store against a fake web service in this process and checks what the store
 * holds, prints, saves and requests. A test usually prepares settings, a cache file or custom
 * sources through the fixture, sets the service's replies, then makes a store and waits for a
 * refresh to end. That order matters, because the store takes its settings and saved files in at
 * start-up. The service and the HTTP client are shared by the whole run, while replies, recorded
 * requests and the fixture are renewed for each test and each data row. The last test starts the
 * command-line program against the same service instead.
 */
#include "store/MacRepeaterStore.h"
#include "core/RepeaterCacheForm.h"
#include "platform/HttpClient.h"
#include "platform/NetworkHttpClient.h"
#include "sources/CustomRepeaterSources.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "support/StoreFixture.h"
#include "tools/FakeDovrelService.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <stdexcept>

using TestSupport::amateurReply;
using TestSupport::finishTask;
using TestSupport::repositoryCsv;
using TestSupport::StoreFixture;

namespace {

// The amateur directory is asked first and the repository index second. The index path begins with
// the directory path, so requests have to be counted by their full path: one refresh expects a
// count of exactly 1 for the directory although the index is requested too.
const QString kAmateurPath = QStringLiteral("/api/repeaters/v1");
const QString kIndexPath = QStringLiteral("/api/repeaters/v1/repo");
// The only line printed when the directory itself fails, whatever the cause, because the refresh
// then stops before it reaches any other source.
const QString kNetworkLine = QStringLiteral("Could not refresh repeaters, check network connection.");

// For a refresh whose directory part succeeded while something later failed. The caller passes the
// failed names already joined by a comma and a space, and in the order the store has to report
// them.
QString failureLine(const QString &names)
{
    return QStringLiteral("Updated amateur repeaters. Could not update: ") + names +
           QStringLiteral(". Previous data was kept where available.");
}

// A fixed UTC moment for written caches. Tests derive their clock from it, for example 3 days or
// 3599 seconds later, so ages don't depend on the real time or the local zone.
const QDateTime kCacheDate = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// A file that cannot be opened gives an empty array, the same as an empty file. Tests that need a
// real cache therefore pass the bytes to readCache and verify that it returned a value before they
// look inside.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so a comparison of the result checks the merge order as well as the
// contents.
QStringList ids(const MacRepeaterList &repeaters)
{
    QStringList result;
    for (const MacRepeater &repeater : repeaters)
        result.append(repeater.id);
    return result;
}

// The callsign comes from the id: the part before the first colon, cut to three characters and put
// in upper case, so "Alpha:7:0" gives "K1ALP". The longitude is the same in every sample, so
// callers pass different latitudes when records must not lie at the same place.
MacRepeater sampleRepeater(const QString &id, bool gmrs, double latitude)
{
    MacRepeater repeater;
    repeater.id = id;
    repeater.callsign = QStringLiteral("K1") + id.section(u':', 0, 0).left(3).toUpper();
    repeater.city = QStringLiteral("Somewhere");
    repeater.frequency = gmrs ? 462550000 : 146940000;
    repeater.offset = gmrs ? 5000000 : -600000;
    repeater.latitude = latitude;
    repeater.longitude = -72.5;
    repeater.operational = true;
    repeater.mode = QStringLiteral("FM");
    repeater.isGMRS = gmrs;
    return repeater;
}

// An HTTP client whose every answer is an exception thrown by awaited work.
class ThrowingHttpClient : public HttpClient
{
public:
    QCoro::Task<HttpResult> get(HttpRequest) override
    {
        // Even a sleep of zero goes through the event loop, so the caller has been suspended by
        // the time the failure arrives. The co_await also makes this function a coroutine: the
        // exception is kept in the task and rethrown to whoever awaits it, instead of leaving
        // get() during the call.
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await pause;
        throw std::runtime_error("unreadable answer");
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and feeds a test from the slot of
// the same name ending in _data. init() and cleanup() run around every data row, so no row can
// lean on settings or files left by the row before it.
class MacRepeaterStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpReadsSettings_data();
    void startUpReadsSettings();
    void storedCenterMustBeValid_data();
    void storedCenterMustBeValid();
    void startUpShowsTheCache();
    void cacheLandsAfterStartUp();
    void customListLandsWithTheCache();
    void refreshDuringStartUpKeepsTheServiceData();
    void unreadableCacheIsIgnored_data();
    void unreadableCacheIsIgnored();

    void amateurFailureOnFirstStart_data();
    void amateurFailureOnFirstStart();
    void amateurFailureKeepsEverything();
    void fullRefreshRoundTrip();
    void repositoryIndexFailure_data();
    void repositoryIndexFailure();
    void repositoryAndCacheFailuresInNameOrder();
    void unusableRepositoryAddressesAreSkippedSilently();
    void requestsCarryTheUserAgent();
    void fetchDataStatus_data();
    void fetchDataStatus();
    void oversizedRepliesAreRefusedAtOnce_data();
    void oversizedRepliesAreRefusedAtOnce();
    void endlessDirectoryEndsTheRefresh();

    void secondRefreshReturnsAtOnce();
    void busyCoversTheCustomSources();
    void busyIsClearedOnEveryWayOut_data();
    void busyIsClearedOnEveryWayOut();
    void refreshIfDue_data();
    void refreshIfDue();

    void sourcesMergeInCodePointOrder();
    void duplicatesAcrossSourcesAndCustom();
    void selectedRepeaterThatVanishesIsCleared();
    void customChangesRebuild();

    void cliRefresh();

private:
    // The order of these members matters when the object is destroyed. Members go in reverse, so
    // the fixture, which was built from both the service and the client, goes first and the
    // service last.
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<StoreFixture> m_fixture;
};

void MacRepeaterStoreTest::initTestCase()
{
    // start() reports its error as text, with an empty string for success, so comparing the text
    // puts the reason into the test log. The client comes second because it is given the
    // certificate of the running service. If this slot fails, Qt Test skips the tests.
    QCOMPARE(m_service.start(), QString());
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

void MacRepeaterStoreTest::init()
{
    // The service lives through the whole run. Without these two calls a test could be answered by
    // a reply set in an earlier one, and the request counts and request lists checked below would
    // include old traffic.
    m_service.clearReplies();
    m_service.clearRequests();
    m_fixture = std::make_unique<StoreFixture>(m_service, *m_http);
}

void MacRepeaterStoreTest::cleanup()
{
    // A store is a local variable of its test and is gone by now, so the fixture whose files and
    // settings it used outlives it.
    m_fixture.reset();
}

// ---- Start-up -------------------------------------------------------------------------

void MacRepeaterStoreTest::startUpReadsSettings_data()
{
    // An invalid QVariant stands for a setting that was never written. The test skips the write
    // for it, which differs from storing an empty value.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<MapStyle>("expected");

    QTest::newRow("none") << QVariant() << MapStyle::standard;
    QTest::newRow("satellite") << QVariant(QStringLiteral("satellite")) << MapStyle::satellite;
    QTest::newRow("topographic") << QVariant(QStringLiteral("topographic")) << MapStyle::topographic;
    // The name is matched with its case: "Satellite" is treated like an unknown name and gives the
    // standard style.
    QTest::newRow("other case") << QVariant(QStringLiteral("Satellite")) << MapStyle::standard;
    QTest::newRow("unknown name") << QVariant(QStringLiteral("hybrid")) << MapStyle::standard;
}

void MacRepeaterStoreTest::startUpReadsSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(MapStyle, expected);
    if (stored.isValid())
        m_fixture->settings().setValue(QStringLiteral("mapStyle"), stored);

    auto store = m_fixture->makeStore();
    QCOMPARE(store->place().mapStyle(), expected);
    QVERIFY(store->data().firstRun());
    // Nothing wrote these settings, so the values are the defaults that can be read once a store
    // exists. The 3600 is the refresh interval which the "default" rows of refreshIfDue rely on.
    QCOMPARE(m_fixture->settings().integerValue(QStringLiteral("update_freq")), 3600);
    QCOMPARE(m_fixture->settings().boolValue(QStringLiteral("show_ham_repeaters")), true);
    QCOMPARE(m_fixture->settings().boolValue(QStringLiteral("show_gmrs_repeaters")), true);
    QCOMPARE(m_fixture->settings().boolValue(QStringLiteral("show_unavailable_repeaters")), false);
    QCOMPARE(m_fixture->settings().textValue(QStringLiteral("units")), QStringLiteral("km"));

    QSignalSpy changed(&store->place(), &MapPlace::mapStyleChanged);
    // One assignment has two effects, the signal and the write to the settings. Both are checked
    // straight after the call, without running the event loop, so both have to happen inside the
    // setter.
    store->place().setMapStyle(MapStyle::topographic);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m_fixture->settings().textValue(QStringLiteral("mapStyle")), QStringLiteral("topographic"));
    store->place().setMapStyle(MapStyle::topographic);
    QCOMPARE(changed.size(), 2); // every assignment is announced
}

void MacRepeaterStoreTest::storedCenterMustBeValid_data()
{
    QTest::addColumn<QVariant>("latitude");
    QTest::addColumn<QVariant>("longitude");
    QTest::addColumn<double>("expectedLatitude");
    QTest::addColumn<double>("expectedLongitude");

    QTest::newRow("valid") << QVariant(45.5) << QVariant(-122.6) << 45.5 << -122.6;
    // The limits themselves are allowed: a latitude of exactly -90 and a longitude of exactly 180
    // are kept as stored.
    QTest::newRow("corners") << QVariant(-90.0) << QVariant(180.0) << -90.0 << 180.0;
    QTest::newRow("stored as text") << QVariant(QStringLiteral("51.5")) << QVariant(QStringLiteral("-0.1")) << 51.5
                                    << -0.1;
    // One bad coordinate discards the pair. Here the longitude 10.0 is valid by itself, yet the
    // center becomes 40.0, -102.0 as a whole, so a stored half is never combined with a default
    // half.
    QTest::newRow("latitude beyond 90") << QVariant(91.0) << QVariant(10.0) << 40.0 << -102.0;
    QTest::newRow("longitude beyond 180") << QVariant(10.0) << QVariant(-180.5) << 40.0 << -102.0;
    // A missing value counts as a bad one. Were it read as zero, the center would be 10, 0 instead
    // of the default.
    QTest::newRow("latitude only") << QVariant(10.0) << QVariant() << 40.0 << -102.0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("north")) << QVariant(10.0) << 40.0 << -102.0;
}

void MacRepeaterStoreTest::storedCenterMustBeValid()
{
    QFETCH(QVariant, latitude);
    QFETCH(QVariant, longitude);
    QFETCH(double, expectedLatitude);
    QFETCH(double, expectedLongitude);
    // Each coordinate is written only if its row has one, which is how the "latitude only" row
    // leaves the other key absent.
    if (latitude.isValid())
        m_fixture->settings().setValue(QStringLiteral("macLatitude"), latitude);
    if (longitude.isValid())
        m_fixture->settings().setValue(QStringLiteral("macLongitude"), longitude);

    auto store = m_fixture->makeStore();
    QCOMPARE(store->place().center().latitude, expectedLatitude);
    QCOMPARE(store->place().center().longitude, expectedLongitude);
}

void MacRepeaterStoreTest::startUpShowsTheCache()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(3));
    const MacRepeaterList alpha =
        m_fixture->csvRecords(repositoryCsv(2, QStringLiteral("WRA")), QStringLiteral("Alpha"));
    // The cache must be on disk before the store is made, since the store reads it at start-up.
    // The keys of this map are the source names that later decide the merge order.
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}, {QStringLiteral("Alpha"), alpha}});

    auto store = m_fixture->makeStore();
    QVERIFY(!store->data().firstRun());
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(kCacheDate));
    QCOMPARE(store->data().repeaters(), alpha + ham); // "Alpha" sorts before "ham"
    QCOMPARE(store->data().sources().size(), size_t(2));
    QVERIFY(store->data().dataRevision() >= 1);
    QVERIFY(!store->data().busy());
    // Showing cached data at start-up must not touch the network; a download begins only when
    // refresh() or refreshIfDue() is called.
    QVERIFY(m_service.requests().isEmpty());
    QVERIFY(m_fixture->consoleLines().isEmpty());
}

void MacRepeaterStoreTest::cacheLandsAfterStartUp()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(3));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}});

    // Unlike makeStore(), whose result can be checked at once, this hands back a store whose files
    // are still being read. No event loop runs between this line and the checks below, so the
    // loaded data cannot land in between.
    auto store = m_fixture->makeLoadingStore();
    // The window can show at once: nothing of the cache is there yet.
    QVERIFY(store->data().loading());
    QVERIFY(store->data().repeaters().isEmpty());
    // This is already settled while the contents are still unread, so it has to depend on the
    // presence of the cache file and not on the records in it.
    QVERIFY(!store->data().firstRun());
    QSignalSpy repeaters(&store->data(), &RepeaterData::repeatersChanged);
    QTRY_VERIFY(!store->data().loading());
    QCOMPARE(store->data().repeaters(), ham);
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(kCacheDate));
    // Exactly one change, from the empty list to the full one. More would mean that listeners were
    // shown an intermediate state.
    QCOMPARE(repeaters.size(), 1);
}

void MacRepeaterStoreTest::customListLandsWithTheCache()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(3));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}});
    const QUuid id = QUuid::createUuid();
    // Only the UUID is put in upper case; the "custom-" prefix stays in lower case. Ids of custom
    // records start with this key, so a list written with another spelling would not look like one
    // the store made itself.
    const QString key = QStringLiteral("custom-") + id.toString(QUuid::WithoutBraces).toUpper();
    const MacRepeaterList custom{sampleRepeater(key + QStringLiteral(":1:0"), true, 43.0),
                                 sampleRepeater(key + QStringLiteral(":2:1"), true, 44.0)};
    m_fixture->writeCustomSources({{id, m_service.url("/custom.csv"), custom}});

    // Both files are read off the main thread; the repeaters change once, to both together,
    // never to either alone.
    auto store = m_fixture->makeLoadingStore();
    QVERIFY(store->data().loading());
    QVERIFY(!store->data().customSources().isLoaded());
    QVERIFY(store->data().customSources().entries().isEmpty());
    QList<MacRepeaterList> shown;
    // Copies the list at the moment of each signal. Looking only at the final list could not show
    // whether the cached and the custom records arrived together or in two steps.
    connect(&store->data(), &RepeaterData::repeatersChanged, this, [&] { shown.append(store->data().repeaters()); });
    QVERIFY(finishTask(store->data().waitForLoad()));
    QVERIFY(store->data().customSources().isLoaded());
    // Compares the history as well as the contents: a single snapshot, with the service records
    // before the custom ones.
    QCOMPARE(shown, QList<MacRepeaterList>{ham + custom});
    QCOMPARE(store->data().customRepeaters(), custom);
}

void MacRepeaterStoreTest::refreshDuringStartUpKeepsTheServiceData()
{
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), m_fixture->amateurRecords(amateurReply(3))}});
    // Two records against the three in the cache, so the final list tells which of the two sources
    // won.
    const QByteArray amateur = amateurReply(2, 100);
    m_service.setReply(kAmateurPath, FakeReply::ok(amateur, "application/json"));
    m_service.setReply(kIndexPath, FakeReply::ok("{}", "application/json"));

    auto store = m_fixture->makeLoadingStore();
    const QDateTime now = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6), Qt::UTC);
    // A fixed clock lets the update time be compared exactly. The lambda holds its own copy of the
    // date, so it doesn't depend on the local variable.
    store->data().setClock([now] { return now; });
    // The refresh is requested while the cache is still being read. If the cached data landed
    // after the download and replaced it, the checks below would find three old records dated 2024
    // in place of two new ones dated 2025.
    QVERIFY(finishTask(store->data().refresh()));
    QVERIFY(!store->data().loading());
    QCOMPARE(store->data().repeaters(), m_fixture->amateurRecords(amateur));
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(now));
}

void MacRepeaterStoreTest::unreadableCacheIsIgnored_data()
{
    QTest::addColumn<QByteArray>("contents");

    QTest::addColumn<QString>("reason");

    QTest::newRow("empty file") << QByteArray() << QStringLiteral("the file is empty");
    QTest::newRow("not JSON") << QByteArray("{\"date\": 1, \"sources\": ") << QStringLiteral("not complete JSON");
    // Ends in the middle of a string, as after an interrupted write. The first record is partly
    // readable, but nothing is salvaged from it; the whole file is refused.
    QTest::newRow("cut off in a record")
        << QByteArray("{\"date\":1,\"sources\":{\"ham\":[{\"id\":\"ham:1:0\",\"callsign\":\"W1A")
        << QStringLiteral("not complete JSON");
    // From here to the record without a callsign the text is complete JSON of the wrong shape, so
    // the reason changes from a syntax problem to a content problem.
    QTest::newRow("no date") << QByteArray("{\"sources\": {}}") << QStringLiteral("not a list of repeaters");
    QTest::newRow("no sources") << QByteArray("{\"date\": 700000000}") << QStringLiteral("not a list of repeaters");
    QTest::newRow("record without callsign")
        << QByteArray("{\"date\":1,\"sources\":{\"ham\":[{\"id\":\"ham:1:0\",\"city\":\"\",\"frequency\":1,"
                      "\"offset\":0,\"latitude\":0,\"longitude\":0,\"operational\":true,\"mode\":\"\",\"encode\":\"\","
                      "\"decode\":\"\",\"notes\":\"\",\"isGMRS\":false}]}}")
        << QStringLiteral("not a list of repeaters");
    // The number is valid JSON and fits in a double, so parsing succeeds. It is the later
    // conversion to a date that has to refuse it.
    QTest::newRow("date out of range") << QByteArray("{\"date\": 1e300, \"sources\": {}}")
                                       << QStringLiteral("date is out of range");
}

void MacRepeaterStoreTest::unreadableCacheIsIgnored()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    // The folder for the cache may not exist yet in a new fixture, and opening a file for writing
    // does not create its parent folders.
    QVERIFY(QDir().mkpath(QFileInfo(m_fixture->cacheFile).absolutePath()));
    QFile file(m_fixture->cacheFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    auto store = m_fixture->makeStore();
    QVERIFY(!store->data().firstRun()); // the file exists
    QVERIFY(!store->data().lastUpdated());
    QVERIFY(store->data().sources().empty());
    QVERIFY(store->data().repeaters().isEmpty());
    // Said once, with the reason, so an empty map after start is not a mystery.
    const QStringList lines = m_fixture->consoleLines();
    QCOMPARE(lines.size(), 1);
    // The message is checked in three pieces, its start, the reason and its end, so that further
    // detail may stand in the parentheses without the test having to know it.
    QVERIFY2(lines.first().startsWith(QStringLiteral("Could not read the offline cache (")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    QVERIFY(lines.first().endsWith(QStringLiteral("it will be downloaded again by the next refresh.")));
}

// ---- Refresh --------------------------------------------------------------------------

void MacRepeaterStoreTest::amateurFailureOnFirstStart_data()
{
    // Every row must end in the same way, whether the transfer failed, the status was bad, or the
    // answer arrived and held nothing usable.
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("connection dropped") << FakeReply::dropped();
    QTest::newRow("server error") << FakeReply::withStatus(503, "[]");
    QTest::newRow("not found") << FakeReply::withStatus(404);
    QTest::newRow("not JSON") << FakeReply::ok("<html>maintenance</html>");
    QTest::newRow("object instead of array") << FakeReply::ok("{\"repeaters\": []}");
    // One element that is not an object spoils the whole array; the first element is not kept on
    // its own.
    QTest::newRow("array with a number") << FakeReply::ok("[{\"id\": 1}, 2]");
    QTest::newRow("empty array") << FakeReply::ok("[]");
    // A latitude of 95 lies beyond 90, so the only record is dropped and the list ends up empty.
    // That counts as a failure, just like an empty array, and not as a successful update to no
    // repeaters.
    QTest::newRow("no usable repeater") << FakeReply::ok("[{\"id\": 1, \"latitude\": 95}]");
}

void MacRepeaterStoreTest::amateurFailureOnFirstStart()
{
    QFETCH(FakeReply, reply);
    m_service.setReply(kAmateurPath, reply);
    // The index would answer properly, so only the directory can cause the failure, and a request
    // count of zero for the index shows that the refresh really ended early.
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));

    auto store = m_fixture->makeStore();
    QVERIFY(store->data().firstRun());
    QSignalSpy lastUpdated(&store->data(), &RepeaterData::lastUpdatedChanged);
    QVERIFY(finishTask(store->data().refresh()));

    QCOMPARE(m_fixture->consoleLines(), QStringList{kNetworkLine});
    QVERIFY(!store->data().lastUpdated());
    QCOMPARE(lastUpdated.size(), 0);
    QVERIFY(store->data().repeaters().isEmpty());
    QVERIFY(store->data().sources().empty());
    QVERIFY(!QFile::exists(m_fixture->cacheFile));
    QCOMPARE(m_service.requestCount(kIndexPath), 0); // the refresh stops at the directory
    QVERIFY(!store->data().busy());
    // Still true after the failed attempt, because no cache was written. A later start would count
    // as a first run too.
    QVERIFY(store->data().firstRun());
}

void MacRepeaterStoreTest::amateurFailureKeepsEverything()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(2));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}});
    // The bytes are taken before the refresh and compared after it, which would also catch a
    // rewrite with the same records and a new date.
    const QByteArray cacheBefore = readFile(m_fixture->cacheFile);
    m_service.setReply(kAmateurPath, FakeReply::ok("[]"));

    auto store = m_fixture->makeStore();
    QVERIFY(finishTask(store->data().refresh()));
    QCOMPARE(m_fixture->consoleLines(), QStringList{kNetworkLine});
    QCOMPARE(store->data().repeaters(), ham);
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(kCacheDate));
    QCOMPARE(readFile(m_fixture->cacheFile), cacheBefore);
}

void MacRepeaterStoreTest::fullRefreshRoundTrip()
{
    const QByteArray amateur = amateurReply(4);
    const QByteArray alphaCsv = repositoryCsv(3, QStringLiteral("WRA"));
    const QByteArray zuluCsv = repositoryCsv(2, QStringLiteral("WRZ"), 30.1);
    m_service.setReply(kAmateurPath, FakeReply::ok(amateur, "application/json"));
    // The index names "zulu" before "Alpha" on purpose, so the fetch order checked below cannot
    // simply be the order of the members in the reply.
    m_service.setReply(kIndexPath, FakeReply::ok(QStringLiteral("{\"zulu\": \"%1\", \"Alpha\": \"%2\"}")
                                                     .arg(m_service.url("/csv/zulu.csv").toString(),
                                                          m_service.url("/csv/alpha.csv").toString())
                                                     .toUtf8()));
    m_service.setReply("/csv/alpha.csv", FakeReply::ok(alphaCsv, "text/csv"));
    m_service.setReply("/csv/zulu.csv", FakeReply::ok(zuluCsv, "text/csv"));

    auto store = m_fixture->makeStore();
    // The 789 milliseconds have a purpose: the second store must read back exactly this moment, so
    // a cache date cut to whole seconds would fail the comparison.
    const QDateTime now = QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    store->data().setClock([now] { return now; });
    QSignalSpy busy(&store->data(), &RepeaterData::busyChanged);
    QVERIFY(finishTask(store->data().refresh()));

    QCOMPARE(m_fixture->consoleLines(), QStringList());
    QCOMPARE(busy.size(), 2);
    // Source names are ordered by their characters, with capitals first: "A" is 65, "h" is 104 and
    // "z" is 122. The amateur records therefore stand between the two repositories and have no
    // fixed place at the front.
    const MacRepeaterList expected = m_fixture->csvRecords(alphaCsv, QStringLiteral("Alpha")) +
                                     m_fixture->amateurRecords(amateur) +
                                     m_fixture->csvRecords(zuluCsv, QStringLiteral("zulu"));
    QCOMPARE(store->data().repeaters(), expected);
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(now));
    // Repositories are fetched one after another in name order.
    QStringList paths;
    for (const RecordedRequest &request : m_service.requests())
        paths.append(request.path);
    QCOMPARE(paths, (QStringList{kAmateurPath, kIndexPath, "/csv/alpha.csv", "/csv/zulu.csv"}));

    const auto cache = RepeaterCacheForm::readCache(readFile(m_fixture->cacheFile));
    QVERIFY(cache);
    QCOMPARE(cache->date, TestSupport::referenceSeconds(now));

    // The next start shows the same data without the network.
    m_service.clearRequests();
    // A second store on the same cache file stands in for a restart. It must show the full list,
    // with the update time, while the request list stays empty.
    auto next = m_fixture->makeStore();
    QVERIFY(!next->data().firstRun());
    QCOMPARE(next->data().lastUpdated(), std::optional<QDateTime>(now));
    QCOMPARE(next->data().repeaters(), expected);
    QVERIFY(m_service.requests().isEmpty());
}

void MacRepeaterStoreTest::repositoryIndexFailure_data()
{
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("unreachable") << FakeReply::dropped();
    QTest::newRow("server error") << FakeReply::withStatus(500);
    // The number under "Beta" makes the whole index invalid. "Alpha" is not tried either, since
    // otherwise a failure there would put its name in the printed line.
    QTest::newRow("member not a string") << FakeReply::ok("{\"Alpha\": \"https://127.0.0.1/a.csv\", \"Beta\": 7}");
    QTest::newRow("array") << FakeReply::ok("[]");
}

void MacRepeaterStoreTest::repositoryIndexFailure()
{
    QFETCH(FakeReply, reply);
    // Two old amateur records against three new ones, so a replaced list cannot be mistaken for a
    // kept one.
    const MacRepeaterList oldHam = m_fixture->amateurRecords(amateurReply(2, 100));
    const MacRepeaterList beta = m_fixture->csvRecords(repositoryCsv(2, QStringLiteral("WRB")), QStringLiteral("Beta"));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), oldHam}, {QStringLiteral("Beta"), beta}});
    const QByteArray amateur = amateurReply(3, 500);
    m_service.setReply(kAmateurPath, FakeReply::ok(amateur));
    m_service.setReply(kIndexPath, reply);

    auto store = m_fixture->makeStore();
    const QDateTime now = kCacheDate.addDays(3);
    store->data().setClock([now] { return now; });
    QVERIFY(finishTask(store->data().refresh()));

    // With no usable index there are no repository names to report, so a general name stands for
    // all of them.
    QCOMPARE(m_fixture->consoleLines(), QStringList{failureLine(QStringLiteral("GMRS repositories"))});
    const MacRepeaterList newHam = m_fixture->amateurRecords(amateur);
    QCOMPARE(store->data().sources().at(QStringLiteral("ham")), newHam);
    QCOMPARE(store->data().sources().at(QStringLiteral("Beta")), beta);
    QCOMPARE(store->data().repeaters(), beta + newHam);
    // The update time moves forward three days although the repositories failed. The new directory
    // is enough for that, and "Beta" keeps its old records under the newer date, both in memory
    // and in the file.
    QCOMPARE(store->data().lastUpdated(), std::optional<QDateTime>(now));

    const auto cache = RepeaterCacheForm::readCache(readFile(m_fixture->cacheFile));
    QVERIFY(cache);
    QCOMPARE(cache->date, TestSupport::referenceSeconds(now));
    QCOMPARE(cache->sources.at(QStringLiteral("ham")), newHam);
    QCOMPARE(cache->sources.at(QStringLiteral("Beta")), beta);
}

void MacRepeaterStoreTest::repositoryAndCacheFailuresInNameOrder()
{
    // A regular file where the cache folder should be: no user (root included) can create it.
    QFile blocker(m_fixture->path(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path is changed before the store is made. "blocker" is a regular file, so no folder can
    // be created below it and the save at the end of the refresh has to fail.
    m_fixture->cacheFile = m_fixture->path(QStringLiteral("blocker/Vantoro/repeaters.json"));

    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(2)));
    const QString index =
        QStringLiteral("{\"mike\": \"%1\", \"Zulu\": \"%2\", \"bravo\": \"%3\", \"delta\": \"%4\"}")
            .arg(m_service.url("/csv/mike.csv").toString(), m_service.url("/csv/zulu.csv").toString(),
                 m_service.url("/csv/bravo.csv").toString(), m_service.url("/csv/delta.csv").toString());
    m_service.setReply(kIndexPath, FakeReply::ok(index.toUtf8()));
    // The one repository that works. Its name must be missing from the failure line and present
    // among the sources, although others before and after it in the index fail.
    m_service.setReply("/csv/mike.csv", FakeReply::ok(repositoryCsv(1, QStringLiteral("WRM"))));
    m_service.setReply("/csv/zulu.csv", FakeReply::withStatus(404));
    // The byte 0xFF cannot occur in UTF-8, so this reply fails on its encoding. The next one
    // decodes well but has only callsign and city columns, so it fails on its contents. Both are
    // reported by name just like the 404.
    m_service.setReply("/csv/bravo.csv", FakeReply::ok("latitude,longitude,frequency\n41,-72,462.5\xff\n"));
    m_service.setReply("/csv/delta.csv", FakeReply::ok("callsign,city\nWRD1,Dover\n"));

    auto store = m_fixture->makeStore();
    QVERIFY(store->data().firstRun());
    QVERIFY(finishTask(store->data().refresh()));

    // The order is by character and not by the alphabet: "Z" is 90 and comes before "b" at 98 and
    // "d" at 100. The failed save is listed after the repositories.
    QCOMPARE(m_fixture->consoleLines(), QStringList{failureLine(QStringLiteral("Zulu, bravo, delta, offline cache"))});
    // Set even though nothing could be saved: the downloaded data is in use for this run, and only
    // the next start would lack it.
    QVERIFY(store->data().lastUpdated());
    QCOMPARE(store->data().sources().size(), size_t(2)); // ham and mike
    QVERIFY(store->data().sources().count(QStringLiteral("mike")));
}

void MacRepeaterStoreTest::unusableRepositoryAddressesAreSkippedSilently()
{
    const MacRepeaterList plain =
        m_fixture->csvRecords(repositoryCsv(2, QStringLiteral("WRP")), QStringLiteral("Plain"));
    // "Plain" has cached records before the refresh. Its address in the new index will be
    // unusable, which lets the test tell skipping a source from removing it.
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("Plain"), plain}});
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(1)));
    QString plainUrl = m_service.url("/csv/plain.csv").toString();
    plainUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
    QString shoutedUrl = m_service.url("/csv/shouted.csv").toString();
    // The same working address with its scheme in capitals. It is expected to be skipped as well,
    // so the check on the scheme is strict about case.
    shoutedUrl.replace(QStringLiteral("https:"), QStringLiteral("HTTPS:"));
    const QString index =
        QStringLiteral("{\"Plain\": \"%1\", \"Shouted\": \"%2\", \"Junk\": \"not a url\", \"Ftp\": \"ftp://%3/x.csv\", "
                       "\"Good\": \"%4\"}")
            .arg(plainUrl, shoutedUrl, m_service.hostAndPort(), m_service.url("/csv/good.csv").toString());
    m_service.setReply(kIndexPath, FakeReply::ok(index.toUtf8()));
    m_service.setReply("/csv/good.csv", FakeReply::ok(repositoryCsv(1, QStringLiteral("WRG"))));

    auto store = m_fixture->makeStore();
    QVERIFY(finishTask(store->data().refresh()));

    // An unusable address is not a failed update: nothing is printed, in contrast to a repository
    // that answers with an error.
    QCOMPARE(m_fixture->consoleLines(), QStringList());
    // The name is still in the index, and the old records stay because no new ones replaced them.
    QCOMPARE(store->data().sources().at(QStringLiteral("Plain")), plain);
    QVERIFY(store->data().sources().count(QStringLiteral("Good")));
    QVERIFY(!store->data().sources().count(QStringLiteral("Shouted")));
    QCOMPARE(m_service.requests().size(), 3); // directory, index, good.csv
}

void MacRepeaterStoreTest::requestsCarryTheUserAgent()
{
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(1)));
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));
    auto store = m_fixture->makeStore();
    QVERIFY(finishTask(store->data().refresh()));
    // Checked before the loop, because a loop over an empty list would pass without having tested
    // a single header.
    QCOMPARE(m_service.requests().size(), 2);
    for (const RecordedRequest &request : m_service.requests()) {
        QCOMPARE(request.header("User-Agent"), QByteArray("Vantoro-macOS/1.0"));
        QVERIFY(!request.hasHeader("Cache-Control"));
    }
}

void MacRepeaterStoreTest::fetchDataStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");

    // Codes from 200 to 299 count as success, the last one included; the body is then handed over
    // unchanged. The rows from 400 upward must fail even though the service sends a body with them
    // as well.
    QTest::newRow("200") << 200 << true;
    QTest::newRow("203") << 203 << true;
    QTest::newRow("299") << 299 << true;
    QTest::newRow("400") << 400 << false;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
}

void MacRepeaterStoreTest::fetchDataStatus()
{
    QFETCH(int, status);
    QFETCH(bool, ok);
    FakeReply reply = FakeReply::withStatus(status, "payload");
    m_service.setReply("/data", reply);
    auto store = m_fixture->makeStore();

    // The result is shared between the test and the coroutine. If the wait fails, the test returns
    // early and its variables go away, while the coroutine's own pointer keeps the place it writes
    // to alive.
    auto fetched = std::make_shared<std::optional<RepeaterData::FetchResult>>();
    // Everything is passed as a parameter and nothing is captured. Parameters are copied into the
    // coroutine's frame, while captures live in the lambda object, which may be gone when the
    // coroutine resumes.
    auto run = [](MacRepeaterStore *s, QUrl url,
                  std::shared_ptr<std::optional<RepeaterData::FetchResult>> out) -> QCoro::Task<> {
        QCoro::Task<RepeaterData::FetchResult> fetching =
            s->data().fetchData(url, ServiceTransferLimits::repositoryIndex());
        *out = co_await fetching;
    };
    const QUrl url = m_service.url("/data");
    QVERIFY(finishTask(run(store.get(), url, fetched)));
    QVERIFY(fetched->has_value());
    QCOMPARE((*fetched)->ok(), ok);
    if (ok)
        QCOMPARE((*fetched)->body, QByteArray("payload"));
    else
        QCOMPARE((*fetched)->failure->kind, HttpFailure::Kind::badServerResponse);
}

void MacRepeaterStoreTest::oversizedRepliesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<QString>("line");

    // Just over each cap: 256 MiB for the directory, 1 MiB for the index.
    QTest::newRow("directory") << kAmateurPath << qint64(256) * 1024 * 1024 + 1 << kNetworkLine;
    // 1024 * 1024 + 1 is 1048577, one byte over the cap. The outcome differs from the row above:
    // an oversized directory ends the refresh, while an oversized index costs only the
    // repositories.
    QTest::newRow("repository index") << kIndexPath << qint64(1024) * 1024 + 1
                                      << failureLine(QStringLiteral("GMRS repositories"));
}

void MacRepeaterStoreTest::oversizedRepliesAreRefusedAtOnce()
{
    QFETCH(QString, path);
    QFETCH(qint64, announced);
    QFETCH(QString, line);
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(2)));
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));
    // The announced length is refused before any of the body is awaited; a client that
    // waited for it would sit here for far longer than the test allows.
    FakeReply huge = FakeReply::trickled(QByteArray(200, '['), 1, 200);
    // The header claims far more than the 200 bytes of the real body, so a refusal can only come
    // from the announced length and not from counting what arrived.
    huge.headers.append({"Content-Length", QByteArray::number(announced)});
    // Has to come after the two ordinary replies, since it replaces the one for the path under
    // test and leaves the other working.
    m_service.setReply(path, huge);

    auto store = m_fixture->makeStore();
    QVERIFY(finishTask(store->data().refresh(), 8000));
    QCOMPARE(m_fixture->consoleLines(), QStringList{line});
}

void MacRepeaterStoreTest::endlessDirectoryEndsTheRefresh()
{
    // A server that never stops sending: the download ends at the directory's cap.
    m_service.setReply(kAmateurPath, FakeReply::endlessBody(256 * 1024, 0));
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));

    auto store = m_fixture->makeStore();
    // Without an announced length the client has to take in data up to the 256 MiB cap before it
    // can give up, so the wait allowed is 120000 here against 8000 in the test before.
    QVERIFY(finishTask(store->data().refresh(), 120000));
    QCOMPARE(m_fixture->consoleLines(), QStringList{kNetworkLine});
    QVERIFY(!store->data().lastUpdated());
}

void MacRepeaterStoreTest::secondRefreshReturnsAtOnce()
{
    FakeReply slow = FakeReply::ok(amateurReply(2));
    // Keeps the first refresh waiting for its answer long enough for the second call and the
    // checks after it to fall inside that time.
    slow.delayMs = 400;
    m_service.setReply(kAmateurPath, slow);
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));
    auto store = m_fixture->makeStore();
    QSignalSpy busy(&store->data(), &RepeaterData::busyChanged);

    // A QCoro task starts running when it is called and goes on until its first suspension. That
    // is why busy() can be checked on the next line, before anything has awaited the task.
    QCoro::Task<> first = store->data().refresh();
    QVERIFY(store->data().busy());
    QCoro::Task<> second = store->data().refresh();
    // Ready without the event loop having run: the second call found the first in progress and
    // ended without waiting for it.
    QVERIFY(second.isReady());
    // The early return must leave the flag alone. Clearing it here would report the store as idle
    // while the first download still runs, and would let a third call start another.
    QVERIFY(store->data().busy());
    QVERIFY(!first.isReady());

    QVERIFY(finishTask(std::move(first)));
    QVERIFY(!store->data().busy());
    QCOMPARE(busy.size(), 2); // true once, false once
    QCOMPARE(m_service.requestCount(kAmateurPath), 1);
    QCOMPARE(store->data().repeaters().size(), 2);
}

void MacRepeaterStoreTest::busyIsClearedOnEveryWayOut_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("repository");
    QTest::addColumn<bool>("throwing");

    const QByteArray amateur = amateurReply(2);
    // Qt Test calls data functions after initTestCase(), so the service is already running and its
    // address can be built into the index.
    const QByteArray index = QStringLiteral("{\"one\": \"%1\"}").arg(m_service.url("/csv/one.csv").toString()).toUtf8();
    const QByteArray csv = repositoryCsv(2, QStringLiteral("WRA"));
    // Each row breaks a later stage than the one before: the directory, the index, then the
    // decoding of a repository. The last row has good replies but uses the client that throws, so
    // the exception comes out of the awaited request itself.
    QTest::newRow("directory that does not parse") << QByteArray("[{\"id\": ") << index << csv << false;
    QTest::newRow("index that does not parse") << amateur << QByteArray("{\"one\"") << csv << false;
    QTest::newRow("repository that is not UTF-8") << amateur << index << QByteArray("Call\xff\xfe\n") << false;
    QTest::newRow("awaited work throws") << amateur << index << csv << true;
}

void MacRepeaterStoreTest::busyIsClearedOnEveryWayOut()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, repository);
    QFETCH(bool, throwing);
    m_service.setReply(kAmateurPath, FakeReply::ok(directory, "application/json"));
    m_service.setReply(kIndexPath, FakeReply::ok(index, "application/json"));
    m_service.setReply("/csv/one.csv", FakeReply::ok(repository, "text/csv"));

    // Declared before the fixture that refers to it, and both before the store, so destruction in
    // reverse order takes the store first and the client last.
    ThrowingHttpClient throwingHttp;
    StoreFixture throwingFixture(m_service, throwingHttp);
    auto store = throwing ? throwingFixture.makeStore() : m_fixture->makeStore();
    QSignalSpy busy(&store->data(), &RepeaterData::busyChanged);
    QCoro::Task<> refreshing = store->data().refresh();
    // Waits on the signal and not on the task, because awaiting a QCoro task that ended in an
    // exception throws it again. Two changes mean that the flag went to true and came back to
    // false.
    QTRY_COMPARE(busy.size(), 2);
    QVERIFY(!store->data().busy());

    // Nothing is left half-done: the next refresh runs rather than returning at once.
    QCoro::Task<> again = store->data().refresh();
    QVERIFY(store->data().busy());
    QTRY_VERIFY(!store->data().busy());
}

void MacRepeaterStoreTest::busyCoversTheCustomSources()
{
    const QUuid id = QUuid::createUuid();
    // The custom source starts without stored records, so any custom repeater seen later must come
    // from the download made by this refresh.
    m_fixture->writeCustomSources({{id, m_service.url("/custom.csv"), {}}});
    FakeReply slowCsv = FakeReply::ok(repositoryCsv(2, QStringLiteral("WRC"), 35.0));
    // Makes the custom download finish well after the directory and the index, so a store that
    // went idle once those two were done would be caught.
    slowCsv.delayMs = 600;
    m_service.setReply("/custom.csv", slowCsv);
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(1)));
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));

    auto store = m_fixture->makeStore();
    bool customEnded = false;
    connect(&m_service, &FakeDovrelService::replyEnded, this, [&](const QString &path) {
        if (path == u"/custom.csv")
            customEnded = true;
    });
    // Records whether the custom reply had ended at the moment the store became idle. Checking
    // after the wait would prove less, because the reply could have ended in between.
    bool customEndedBeforeIdle = false;
    connect(&store->data(), &RepeaterData::busyChanged, this, [&] {
        if (!store->data().busy())
            customEndedBeforeIdle = customEnded;
    });
    QVERIFY(finishTask(store->data().refresh()));
    QVERIFY(customEndedBeforeIdle);
    QCOMPARE(store->data().customRepeaters().size(), 2);
    // The downloaded custom repeaters are merged by the time the refresh ends.
    QCOMPARE(store->data().repeaters().size(), 3);
    // One amateur record and two custom ones make three; the custom ones stand at the end, behind
    // all service data.
    QVERIFY(store->data().repeaters().last().id.startsWith(QStringLiteral("custom-")));
}

void MacRepeaterStoreTest::refreshIfDue_data()
{
    QTest::addColumn<QVariant>("frequency");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("refreshes");

    // Without a cache there is no age to compare, so a refresh is due at once and the age in this
    // row plays no part.
    QTest::newRow("nothing downloaded yet") << QVariant() << false << qint64(0) << true;
    QTest::newRow("default, 3599 s") << QVariant() << true << qint64(3599) << false;
    // The interval is inclusive: at 3600 seconds the data is due, at 3599 it is not.
    QTest::newRow("default, 3600 s") << QVariant() << true << qint64(3600) << true;
    QTest::newRow("60, 59 s") << QVariant(60) << true << qint64(59) << false;
    QTest::newRow("60, 60 s") << QVariant(60) << true << qint64(60) << true;
    QTest::newRow("3600, 3599 s") << QVariant(3600) << true << qint64(3599) << false;
    QTest::newRow("3600, 3601 s") << QVariant(3600) << true << qint64(3601) << true;
    QTest::newRow("86400, 86399 s") << QVariant(86400) << true << qint64(86399) << false;
    QTest::newRow("86400, 86400 s") << QVariant(86400) << true << qint64(86400) << true;
    // Intervals below 60 are raised to 60. With a stored 0, an age of 59 seconds is not yet due
    // and 60 is, so a setting of zero cannot cause a download at every check.
    QTest::newRow("0, 59 s") << QVariant(0) << true << qint64(59) << false;
    QTest::newRow("0, 60 s") << QVariant(0) << true << qint64(60) << true;
    // The row that proves the lower limit: 45 seconds would be due for an interval of 30, but is
    // not for the 60 that is used instead.
    QTest::newRow("30, 45 s") << QVariant(30) << true << qint64(45) << false;
    QTest::newRow("negative, 60 s") << QVariant(-5) << true << qint64(60) << true;
    QTest::newRow("stored as text") << QVariant(QStringLiteral("60")) << true << qint64(61) << true;
    // The clock stands two hours before the cache date, so the age is negative. It counts as due;
    // a plain comparison with the interval would hold back refreshes until the clock had caught
    // up.
    QTest::newRow("dated in the future") << QVariant() << true << qint64(-7200) << true;
}

void MacRepeaterStoreTest::refreshIfDue()
{
    QFETCH(QVariant, frequency);
    QFETCH(bool, cached);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, refreshes);
    if (frequency.isValid())
        m_fixture->settings().setValue(QStringLiteral("update_freq"), frequency);
    if (cached)
        m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), m_fixture->amateurRecords(amateurReply(1))}});
    // Whether the refresh succeeds doesn't matter here. Only the request is counted, and a failing
    // directory keeps each due row down to that single request.
    m_service.setReply(kAmateurPath, FakeReply::withStatus(503));

    auto store = m_fixture->makeStore();
    const QDateTime now = kCacheDate.addSecs(ageSeconds);
    store->data().setClock([now] { return now; });
    QVERIFY(finishTask(store->data().refreshIfDue()));
    // Counts requests instead of looking at the data, which stays the same in both cases because
    // the reply is an error.
    QCOMPARE(m_service.requestCount(kAmateurPath), refreshes ? 1 : 0);
    QVERIFY(!store->data().busy());
}

// ---- Merge ----------------------------------------------------------------------------

void MacRepeaterStoreTest::sourcesMergeInCodePointOrder()
{
    // Code-point order: upper case before lower case, U+FF21 before U+1F600 (UTF-16 code
    // units would put the emoji's surrogates first).
    const QString fullWidth = QString(QChar(0xFF21));
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A std::map with QString keys sorts by UTF-16 code units, so it puts the emoji, starting with
    // 0xD83D, before the full-width letter at 0xFF21. The order expected below differs, so it
    // cannot be taken over from this map.
    std::map<QString, MacRepeaterList> sources;
    const QStringList keys{
        QStringLiteral("ham"),       QStringLiteral("Zulu"), QStringLiteral("alpha"), emoji, fullWidth,
        QStringLiteral("\u00c4rger")};
    double latitude = 30;
    for (const QString &key : keys) {
        // Only "ham" gets an amateur record; the other keys get GMRS ones. The latitude grows by
        // one for each key, so no two records share a place and none is dropped as a duplicate.
        sources[key] = {sampleRepeater(key + QStringLiteral(":1:0"), key != u"ham", latitude)};
        latitude += 1;
    }
    m_fixture->writeCache(kCacheDate, sources);

    auto store = m_fixture->makeStore();
    // By first character: Z is U+005A, a is U+0061, h is U+0068, the umlaut is U+00C4, then U+FF21
    // and U+1F600. An order by the rules of a language would put the umlaut next to "alpha".
    QCOMPARE(ids(store->data().repeaters()),
             (QStringList{QStringLiteral("Zulu:1:0"), QStringLiteral("alpha:1:0"), QStringLiteral("ham:1:0"),
                          QStringLiteral("\u00c4rger:1:0"), fullWidth + QStringLiteral(":1:0"),
                          emoji + QStringLiteral(":1:0")}));
}

void MacRepeaterStoreTest::duplicatesAcrossSourcesAndCustom()
{
    const MacRepeater gmrs = sampleRepeater(QStringLiteral("Alpha:7:0"), true, 41.0);
    const MacRepeater ham = sampleRepeater(QStringLiteral("ham:9:0"), false, 42.0);
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), {ham}}, {QStringLiteral("Alpha"), {gmrs}}});

    const QUuid id = QUuid::createUuid();
    const QString key = QStringLiteral("custom-") + id.toString(QUuid::WithoutBraces).toUpper();
    // Differs from the repository record in its id, its city and the case of its callsign, and
    // must still be recognised as the same repeater. None of the three may therefore decide
    // whether two records are duplicates.
    MacRepeater customCopyOfGmrs = gmrs;
    customCopyOfGmrs.id = key + QStringLiteral(":7:0");
    customCopyOfGmrs.city = QStringLiteral("Other spelling");
    customCopyOfGmrs.callsign = gmrs.callsign.toLower();
    // The same values as the amateur record, but from a custom source: a GMRS record.
    MacRepeater customLikeHam = ham;
    customLikeHam.id = key + QStringLiteral(":9:1");
    // The flag is the one difference besides the id, and it is enough to keep both records: an
    // amateur and a GMRS repeater are not merged even if all their other values agree.
    customLikeHam.isGMRS = true;
    MacRepeater customOnly = sampleRepeater(key + QStringLiteral(":3:2"), true, 43.0);
    m_fixture->writeCustomSources({{id, m_service.url("/custom.csv"), {customCopyOfGmrs, customLikeHam, customOnly}}});

    auto store = m_fixture->makeStore();
    // Dropping duplicates affects only the merged list. The custom list keeps all three records,
    // including the one that is not shown.
    QCOMPARE(store->data().customRepeaters().size(), 3);
    // Five records go in and four come out. The copy that came first stays, so the repository's
    // record with its own city is shown and the custom one disappears.
    QCOMPARE(store->data().repeaters(), (MacRepeaterList{gmrs, ham, customLikeHam, customOnly}));
}

void MacRepeaterStoreTest::selectedRepeaterThatVanishesIsCleared()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(3));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}});
    m_service.setReply(kIndexPath, FakeReply::ok("{}"));

    auto store = m_fixture->makeStore();
    // Still there after the refresh: the selection stays.
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(3)));
    // The third of three records is selected, the one that will be missing when the directory
    // returns only two.
    store->place().setSelectedID(ham[2].id);
    QVERIFY(finishTask(store->data().refresh()));
    QCOMPARE(store->place().selectedID(), std::optional<QString>(ham[2].id));

    // Gone: the selection is cleared.
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(2)));
    // Attached after the first refresh, so it counts only the change made by clearing and not the
    // selection set above.
    QSignalSpy selected(&store->place(), &MapPlace::selectedIDChanged);
    QVERIFY(finishTask(store->data().refresh()));
    QCOMPARE(store->place().selectedID(), std::nullopt);
    QCOMPARE(selected.size(), 1);
}

void MacRepeaterStoreTest::customChangesRebuild()
{
    const MacRepeaterList ham = m_fixture->amateurRecords(amateurReply(2));
    m_fixture->writeCache(kCacheDate, {{QStringLiteral("ham"), ham}});
    auto store = m_fixture->makeStore();
    const qint64 revision = store->data().dataRevision();
    QSignalSpy repeaters(&store->data(), &RepeaterData::repeatersChanged);

    m_service.setReply("/added.csv", FakeReply::ok(repositoryCsv(2, QStringLiteral("WRX"), 33.0)));
    // waitFor() runs an event loop until the task has its value, so the fake service can answer
    // meanwhile. The result is a variant, and holding a QUuid means that the source was added.
    const auto added = QCoro::waitFor(store->data().customSources().addSource(m_service.url("/added.csv").toString()));
    QVERIFY(std::holds_alternative<QUuid>(added));
    // Two cached and two added records. The test polls because the merged list may be rebuilt
    // after addSource() has already returned its result.
    QTRY_COMPARE(store->data().repeaters().size(), 4);
    QCOMPARE(store->data().repeaters().mid(0, 2), ham);
    QVERIFY(store->data().dataRevision() > revision);
    QVERIFY(repeaters.size() >= 1);

    store->data().customSources().removeSource(std::get<QUuid>(added));
    // Removal needs no refresh: the list shrinks back to exactly the cached records, in their old
    // order.
    QTRY_COMPARE(store->data().repeaters(), ham);
}

// ---- Command line ---------------------------------------------------------------------

void MacRepeaterStoreTest::cliRefresh()
{
    QTemporaryDir home;
    m_service.setReply(kAmateurPath, FakeReply::ok(amateurReply(3)));
    m_service.setReply(
        kIndexPath,
        FakeReply::ok(QStringLiteral("{\"Beta\": \"%1\"}").arg(m_service.url("/csv/beta.csv").toString()).toUtf8()));
    m_service.setReply("/csv/beta.csv", FakeReply::withStatus(500));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the program's data and settings to the temporary folder, so it neither reads nor
    // changes those of the user running the tests. The cache is looked up under the same folder at
    // the end.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(environment);
    // VANTORO_CLI_PATH has to be a string literal defined by the build, because QStringLiteral
    // accepts nothing else. The two options make the program talk to the fake service and accept
    // its certificate.
    process.start(QStringLiteral(VANTORO_CLI_PATH),
                  {QStringLiteral("--service-host"), m_service.hostAndPort(), QStringLiteral("--ca-file"),
                   m_service.caCertificatePath(), QStringLiteral("refresh")});
    QVERIFY(process.waitForStarted());
    // The fake service answers from this thread's event loop while the program runs.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 60000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A partly failed refresh still exits with 0. The failed repository is reported in the output
    // alone, so a script cannot detect it from the exit code.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), (failureLine(QStringLiteral("Beta")) + u'\n').toUtf8());

    // The amateur records were saved although "Beta" failed. Reading the file here also shows that
    // the program wrote it in the form readCache() understands.
    const auto cache =
        RepeaterCacheForm::readCache(readFile(home.filePath(QStringLiteral("data/Vantoro/repeaters.json"))));
    QVERIFY(cache);
    QCOMPARE(cache->sources.at(QStringLiteral("ham")).size(), 3);
}

// Supplies main() with a QCoreApplication, which provides the event loop without needing a
// display. The .moc file is included after it because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(MacRepeaterStoreTest)
#include "MacRepeaterStoreTest.moc"
