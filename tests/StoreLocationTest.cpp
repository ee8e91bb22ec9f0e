/*
 * Drives the store's location handling through a fake location service, then runs the real
 * "locate" command. locateUser() marks a request as pending and, by authorization status, asks for
 * permission, asks for one fix or shows a message. A later authorization change turns a pending
 * request into a fix request or ends it with a message. A delivered fix moves the map, is saved in
 * the settings and clears the pending mark. Store, location fake and settings are new for each
 * test, while the service and HTTP client are shared by all.
 */
#include "platform/NetworkHttpClient.h"
#include "store/MacRepeaterStore.h"
#include "support/FakeLocationService.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "tools/FakeDovrelService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using TestSupport::FakeLocationService;
using TestSupport::StoreFixture;

namespace {

// Shown when access is already denied or restricted at the moment the user asks; kDenied below is
// for a refusal that arrives while a request is pending.
const QString kUnavailable =
    QStringLiteral("Location access is unavailable. Enable Vantoro in System Settings → Privacy & Security → Location "
                   "Services, or search for a place or Maidenhead grid.");
const QString kDenied = QStringLiteral(
    "Location access was denied. Search for a place or grid, or enable location access in System Settings.");

// Three distinct places, so the centre alone tells whether the map stayed put or which fix moved
// it.
constexpr GeoCoordinate kStart{41.7658, -72.6734};
constexpr GeoCoordinate kOlderFix{42.3601, -71.0589};
constexpr GeoCoordinate kNewestFix{40.7128, -74.0060};

} // namespace

class StoreLocationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void locateUser_data();
    void locateUser();
    void authorizationChange_data();
    void authorizationChange();
    void grantAfterAskingFetchesOneFix();
    void refusalAfterAskingEndsTheRequest();
    void laterGrantCompletesAPendingRequest();
    void fixesMoveTheMapWhenever_data();
    void fixesMoveTheMapWhenever();
    void failedFixIsAConsoleLine();
    void answersFromAnotherThreadApplyOnTheMainThread();
    void answersAfterTheStoreIsGoneDoNothing();

    void cliLocateRejects_data();
    void cliLocateRejects();
    void cliLocateEndsWithAPositionOrOneReason();

private:
    void makeStore();
    void expectMovedTo(const GeoCoordinate &fix);

    // Declared so that each object comes after those it relies on; members are destroyed in
    // reverse, so the store goes before the location service, the fixture and the HTTP client.
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<FakeLocationService> m_location;
    std::unique_ptr<MacRepeaterStore> m_store;
};

void StoreLocationTest::initTestCase()
{
    QCOMPARE(m_service.start(), QString());
    // Made after start(), because the client takes the certificate path from the service.
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

void StoreLocationTest::init()
{
    m_fixture = std::make_unique<StoreFixture>(m_service, *m_http);
    // The saved position has to be written before the store is made, since the store takes its
    // first centre from it.
    m_fixture->settings().setNumber(QStringLiteral("macLatitude"), kStart.latitude);
    m_fixture->settings().setNumber(QStringLiteral("macLongitude"), kStart.longitude);
    m_location = std::make_unique<FakeLocationService>();
    makeStore();
}

void StoreLocationTest::cleanup()
{
    // The store goes first: it was given a bare pointer to the location service and works with the
    // fixture's settings.
    m_store.reset();
    m_location.reset();
    m_fixture.reset();
}

void StoreLocationTest::makeStore()
{
    m_store = m_fixture->makeStore();
    // The store gets a plain pointer and m_location keeps ownership, so the fake must not be
    // replaced while the store lives.
    m_store->setLocationService(m_location.get());
    QCOMPARE(m_store->center(), kStart);
}

// A fix has to arrive everywhere at once: as location, destination and centre, and in the saved
// settings for the next start. It also ends the pending request.
void StoreLocationTest::expectMovedTo(const GeoCoordinate &fix)
{
    QCOMPARE(m_store->location(), std::optional<GeoCoordinate>(fix));
    QCOMPARE(m_store->destination(), std::optional<GeoCoordinate>(fix));
    QCOMPARE(m_store->center(), fix);
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLatitude")), std::optional<double>(fix.latitude));
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLongitude")), std::optional<double>(fix.longitude));
    QVERIFY(!m_store->locationRequested());
}

void StoreLocationTest::locateUser_data()
{
    QTest::addColumn<LocationAuthorization>("status");
    QTest::addColumn<int>("permissionRequests");
    QTest::addColumn<int>("locationRequests");
    QTest::addColumn<QString>("message");

    // At most one of the two counters is 1: permission and a fix are never asked for in the same
    // step.
    QTest::newRow("not determined: asks") << LocationAuthorization::notDetermined << 1 << 0 << QString();
    QTest::newRow("restricted") << LocationAuthorization::restricted << 0 << 0 << kUnavailable;
    QTest::newRow("denied") << LocationAuthorization::denied << 0 << 0 << kUnavailable;
    QTest::newRow("authorized: one fix") << LocationAuthorization::authorized << 0 << 1 << QString();
}

void StoreLocationTest::locateUser()
{
    QFETCH(LocationAuthorization, status);
    QFETCH(int, permissionRequests);
    QFETCH(int, locationRequests);
    QFETCH(QString, message);

    // Setting the field announces nothing, so the store meets this status only when locateUser()
    // looks at it.
    m_location->status = status;
    m_store->locateUser();

    QCOMPARE(m_location->permissionRequests, permissionRequests);
    QCOMPARE(m_location->locationRequests, locationRequests);
    // A null string in the table stands for no message at all, which the store reports as an empty
    // optional.
    QCOMPARE(m_store->message(), message.isNull() ? std::nullopt : std::optional<QString>(message));
    // Pending in every case, also while access is unavailable.
    QVERIFY(m_store->locationRequested());
    // Asking alone moves nothing; only a fix does.
    QCOMPARE(m_store->center(), kStart);
    QCOMPARE(m_store->location(), std::nullopt);
}

void StoreLocationTest::authorizationChange_data()
{
    QTest::addColumn<bool>("requested");
    QTest::addColumn<LocationAuthorization>("next");
    QTest::addColumn<int>("locationRequests");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stillRequested");

    // A grant leads to one fix request and leaves the pending mark set, because the fix itself has
    // not come yet.
    QTest::newRow("granted") << true << LocationAuthorization::authorized << 1 << QString() << true;
    QTest::newRow("denied") << true << LocationAuthorization::denied << 0 << kDenied << false;
    // Restricted is treated like denied here: the message appears and the request is over.
    QTest::newRow("restricted") << true << LocationAuthorization::restricted << 0 << kDenied << false;
    QTest::newRow("still undecided") << true << LocationAuthorization::notDetermined << 0 << QString() << true;
    // With nothing pending, a change of authorization causes neither a fix request nor a message.
    QTest::newRow("granted, nothing asked") << false << LocationAuthorization::authorized << 0 << QString() << false;
    QTest::newRow("denied, nothing asked") << false << LocationAuthorization::denied << 0 << QString() << false;
}

void StoreLocationTest::authorizationChange()
{
    QFETCH(bool, requested);
    QFETCH(LocationAuthorization, next);
    QFETCH(int, locationRequests);
    QFETCH(QString, message);
    QFETCH(bool, stillRequested);

    if (requested)
        m_store->locateUser();
    // The fake starts out undecided, so the request asks for permission once and then waits for
    // the answer given below.
    QCOMPARE(m_location->permissionRequests, requested ? 1 : 0);
    m_location->changeAuthorization(next);

    QCOMPARE(m_location->locationRequests, locationRequests);
    QCOMPARE(m_store->message(), message.isNull() ? std::nullopt : std::optional<QString>(message));
    QCOMPARE(m_store->locationRequested(), stillRequested);
}

void StoreLocationTest::grantAfterAskingFetchesOneFix()
{
    m_store->locateUser();
    QCOMPARE(m_location->permissionRequests, 1);
    QCOMPARE(m_location->locationRequests, 0);

    m_location->changeAuthorization(LocationAuthorization::authorized);
    QCOMPARE(m_location->locationRequests, 1);

    // Connected only now, so the count covers the delivery alone.
    QSignalSpy destinationChanged(m_store.get(), &MacRepeaterStore::destinationChanged);
    // The batch runs from older to newer and the last fix is the one applied. A single
    // destinationChanged shows that the map does not stop at the older place on the way.
    m_location->deliver({kOlderFix, kNewestFix});
    expectMovedTo(kNewestFix);
    QCOMPARE(destinationChanged.count(), 1);
    // The nearby list follows the new centre.
    QVERIFY(m_store->filtering());
    QCOMPARE(m_store->message(), std::nullopt);
    QCOMPARE(m_location->locationRequests, 1);
}

void StoreLocationTest::refusalAfterAskingEndsTheRequest()
{
    m_store->locateUser();
    m_location->changeAuthorization(LocationAuthorization::denied);
    QCOMPARE(m_store->message(), std::optional<QString>(kDenied));
    QVERIFY(!m_store->locationRequested());

    // A grant much later is not a request of the user's any more.
    m_location->changeAuthorization(LocationAuthorization::authorized);
    QCOMPARE(m_location->locationRequests, 0);
    QCOMPARE(m_store->center(), kStart);
}

void StoreLocationTest::laterGrantCompletesAPendingRequest()
{
    m_location->status = LocationAuthorization::denied;
    // Access is refused before the user asks. Unlike a refusal that answers the question, this
    // shows the message but keeps the request pending, so access enabled later in the system
    // settings still completes it.
    m_store->locateUser();
    QCOMPARE(m_store->message(), std::optional<QString>(kUnavailable));

    m_location->changeAuthorization(LocationAuthorization::authorized);
    QCOMPARE(m_location->locationRequests, 1);
    m_location->deliver({kNewestFix});
    expectMovedTo(kNewestFix);
}

void StoreLocationTest::fixesMoveTheMapWhenever_data()
{
    QTest::addColumn<bool>("requested");
    QTest::newRow("asked for") << true;
    QTest::newRow("not asked for") << false;
}

void StoreLocationTest::fixesMoveTheMapWhenever()
{
    QFETCH(bool, requested);
    m_location->status = LocationAuthorization::authorized;
    if (requested)
        m_store->locateUser();

    QSignalSpy locationChanged(m_store.get(), &MacRepeaterStore::locationChanged);
    // An empty batch is no answer: no signal is sent, the centre stays and the pending mark keeps
    // its value in both rows.
    m_location->deliver({});
    QCOMPARE(locationChanged.count(), 0);
    QCOMPARE(m_store->locationRequested(), requested);
    QCOMPARE(m_store->center(), kStart);

    m_location->deliver({kOlderFix});
    expectMovedTo(kOlderFix);
    // The first fix has ended any request, so this one comes unasked in both rows and must still
    // move the map.
    m_location->deliver({kNewestFix});
    expectMovedTo(kNewestFix);
}

void StoreLocationTest::failedFixIsAConsoleLine()
{
    // A message shown before stays as it is.
    m_location->status = LocationAuthorization::denied;
    m_store->locateUser();
    m_location->status = LocationAuthorization::authorized;
    // A second request while the first is still pending does ask for a fix, and it leaves the
    // earlier message standing.
    m_store->locateUser();
    QCOMPARE(m_location->locationRequests, 1);

    // A failed fix ends the request but is reported only on the console, so the message from the
    // first request is still there afterwards.
    m_location->fail(QStringLiteral("The position could not be determined in time."));
    QCOMPARE(m_fixture->consoleLines(),
             QStringList{QStringLiteral("Could not get your location: The position could not be determined in time.")});
    QVERIFY(!m_store->locationRequested());
    QCOMPARE(m_store->message(), std::optional<QString>(kUnavailable));
    QCOMPARE(m_store->location(), std::nullopt);
    QCOMPARE(m_store->center(), kStart);
}

void StoreLocationTest::answersFromAnotherThreadApplyOnTheMainThread()
{
    m_location->status = LocationAuthorization::authorized;
    m_store->locateUser();
    QThread *appliedOn = nullptr;
    // With a direct connection the lambda runs in the thread that sends the signal, so appliedOn
    // names the thread that applied the fix. A queued call would run in the test's own thread and
    // prove nothing.
    connect(
        m_store.get(), &MacRepeaterStore::locationChanged, this, [&appliedOn] { appliedOn = QThread::currentThread(); },
        Qt::DirectConnection);

    std::unique_ptr<QThread> worker(QThread::create([this] { m_location->deliver({kNewestFix}); }));
    worker->start();
    // The main thread blocks here without running its event loop. A fix handed over from the
    // worker is therefore applied in QTRY_COMPARE below, which processes events while it waits.
    QVERIFY(worker->wait(10000));
    QTRY_COMPARE(m_store->location(), std::optional<GeoCoordinate>(kNewestFix));
    QCOMPARE(appliedOn, thread());
    expectMovedTo(kNewestFix);
}

void StoreLocationTest::answersAfterTheStoreIsGoneDoNothing()
{
    // Leaves a request pending, so a store that still listened would react to each of the answers
    // that follow.
    m_store->locateUser();
    m_store.reset();
    m_location->status = LocationAuthorization::authorized;
    // Sent by hand because setting status does not send it. It reports a grant, which would lead
    // to a fix request if the store were still connected.
    emit m_location->authorizationChanged();
    m_location->deliver({kNewestFix});
    m_location->fail(QStringLiteral("gone"));
    QCOMPARE(m_location->locationRequests, 0);
    QCOMPARE(m_fixture->consoleLines(), QStringList());
    // The saved position is still the one from init(), so the late fix was not written either.
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLatitude")), std::optional<double>(kStart.latitude));
}

void StoreLocationTest::cliLocateRejects_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The rows cover a number out of range, text in place of a number, a missing value and an
    // option the command does not know, with the value given both as a separate argument and after
    // "=".
    QTest::newRow("zero seconds") << QStringList{"--timeout", "0"};
    QTest::newRow("not a number") << QStringList{"--timeout=soon"};
    QTest::newRow("no value") << QStringList{"--timeout"};
    QTest::newRow("unknown option") << QStringList{"--near", "1,2"};
}

void StoreLocationTest::cliLocateRejects()
{
    QFETCH(QStringList, arguments);
    const auto result = TestSupport::runCli(QStringList{QStringLiteral("locate")} + arguments);
    // Bad arguments end with 64, apart from the 1 used below when the command ran but found no
    // position.
    QCOMPARE(result.exitCode, 64);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!result.err.isEmpty());
}

void StoreLocationTest::cliLocateEndsWithAPositionOrOneReason()
{
    // Whatever this machine's position source does, the command ends in time with either a
    // position or one line saying why there is none.
    const auto result =
        TestSupport::runCli({QStringLiteral("locate"), QStringLiteral("--timeout"), QStringLiteral("2")}, {}, 20000);
    // Success prints a JSON object with both coordinates as numbers and leaves the error output
    // empty.
    if (result.exitCode == 0) {
        const QJsonObject position = QJsonDocument::fromJson(result.out).object();
        QVERIFY(position.value(QStringLiteral("latitude")).isDouble());
        QVERIFY(position.value(QStringLiteral("longitude")).isDouble());
        QCOMPARE(result.err, QByteArray());
        return;
    }
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(result.err.endsWith('\n'));
    // Cuts off the closing line break, so a break found in the rest means more than one line.
    const QString reason = QString::fromUtf8(result.err.chopped(1));
    QVERIFY2(!reason.contains(u'\n'), qPrintable(reason));
    // Two reasons are fixed texts, one has a fixed beginning followed by the cause, and the last
    // repeats the 2 seconds passed as the timeout.
    QVERIFY2(reason == kUnavailable || reason == kDenied ||
                 reason.startsWith(QLatin1StringView("Could not get your location: ")) ||
                 reason == QLatin1StringView("No position within 2 seconds."),
             qPrintable(reason));
}

QTEST_GUILESS_MAIN(StoreLocationTest)
#include "StoreLocationTest.moc"
