/*
 * Drives QtLocationService with scripted position sources and checks its authorization status, its
 * signals and what the store's place shows. Each test hands the service a factory that builds a
 * source with a list of answers, makes requests, and then waits on a signal spy or polls. Tests
 * that go through the store build a StoreFixture on the fake HTTP service, so they need
 * initTestCase() to have started it. The scripted answers are queued, so a test has to let the
 * event loop run before it looks at a result.
 */
#include "platform/QtLocationService.h"
#include "platform/NetworkHttpClient.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "support/StoreFixture.h"
#include "tools/FakeDovrelService.h"

#include <QFileInfo>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using TestSupport::StoreFixture;

namespace {

// The one position ScriptedSource reports. A test that finds it in a signal or in the store knows
// that it came from the source.
constexpr GeoCoordinate kHome{41.7658, -72.6734};

// A position source that answers requestUpdate() as the test scripted: with a position, with
// an error, or (Silent) not at all. Answers come from the event loop, as a real source's do.
class ScriptedSource : public QGeoPositionInfoSource
{
public:
    enum class Answer { position, accessError, timeoutError, closedError, silent };

    explicit ScriptedSource(QObject *parent)
        : QGeoPositionInfoSource(parent)
    {}

    QList<Answer> answers; // one per requestUpdate, in order; then silent
    // Counts every call, also those that get no answer. Tests read it to tell whether the service
    // asked the source or made do with an answer it already had.
    int requests = 0;

    // Returns an invalid position, so a fix seen in a test can only come from requestUpdate().
    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return m_error; }
    // Continuous updates deliver nothing here; the script is worked off by requestUpdate() alone.
    void startUpdates() override {}
    void stopUpdates() override {}
    // The answer is taken off the list when the request is made, not when it is delivered, so two
    // quick requests get two consecutive answers. The queued call has this object as its context,
    // so Qt drops it if the source is destroyed first.
    void requestUpdate(int) override
    {
        ++requests;
        const Answer answer = answers.isEmpty() ? Answer::silent : answers.takeFirst();
        QMetaObject::invokeMethod(
            this, [this, answer] { give(answer); }, Qt::QueuedConnection);
    }

private:
    // Sets m_error before emitting, so a slot that calls error() sees the value that belongs to
    // the signal it is handling.
    void give(Answer answer)
    {
        switch (answer) {
        case Answer::position:
            m_error = NoError;
            // The current time is needed because QGeoPositionInfo counts as valid only with both a
            // valid coordinate and a valid timestamp.
            emit positionUpdated(
                QGeoPositionInfo(QGeoCoordinate(kHome.latitude, kHome.longitude), QDateTime::currentDateTimeUtc()));
            return;
        case Answer::accessError:
            raise(AccessError);
            return;
        case Answer::timeoutError:
            raise(UpdateTimeoutError);
            return;
        case Answer::closedError:
            raise(ClosedError);
            return;
        case Answer::silent:
            return;
        }
    }
    void raise(Error error)
    {
        m_error = error;
        emit errorOccurred(error);
    }

    Error m_error = NoError;
};

using Answer = ScriptedSource::Answer;

} // namespace

// Lets Answer be the type of a test data column, as addColumn() and QFETCH store it in a QVariant.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Answer)

class QtLocationServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void noSourceIsRestricted();
    void permissionAnswers_data();
    void permissionAnswers();
    void fixAfterGrantUsesThePermissionAnswer();
    void accessRevokedWhileAuthorized();
    void answersNeverComeInsideARequest();
    void refusalIsAskedAgainLater();

    void storeMessagesFromSourceAnswers_data();
    void storeMessagesFromSourceAnswers();

    void missingServiceIsUnavailableAtOnce_data();
    void missingServiceIsUnavailableAtOnce();
    void serviceStartedLaterIsFound();
    void withoutASystemBusThePlatformServiceIsUnavailable();

private:
    // Shared by all tests of the class. It is declared before m_http, so it is destroyed after the
    // client that talks to it.
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
};

void QtLocationServiceTest::initTestCase()
{
    // start() returns the problem as text, so the comparison prints it on failure. When this slot
    // fails, Qt Test runs none of the tests.
    QCOMPARE(m_service.start(), QString());
    // Created only after the start, since it is given the certificate path of the running service.
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

// The factory returns null, which the service has to show as restricted without being asked for
// anything. The failure must arrive later from the event loop: the count is still 0 when
// requestLocation() returns, and only wait() brings the signal.
void QtLocationServiceTest::noSourceIsRestricted()
{
    QtLocationService service([](QObject *) { return nullptr; });
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::restricted);
    QSignalSpy failed(&service, &LocationService::failed);
    service.requestLocation();
    QCOMPARE(failed.count(), 0);
    QVERIFY(failed.wait());
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No position source is available."));
}

// A null failure text means that no failed signal is expected. The time-out row, for example,
// expects the status to stay notDetermined, 0 changes and one failure with its text, while the
// access error row expects 1 change and no failure.
void QtLocationServiceTest::permissionAnswers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<LocationAuthorization>("status");
    QTest::addColumn<int>("authorizationChanges");
    QTest::addColumn<QString>("failure");

    QTest::newRow("a position grants") << Answer::position << LocationAuthorization::authorized << 1 << QString();
    QTest::newRow("an access error denies") << Answer::accessError << LocationAuthorization::denied << 1 << QString();
    QTest::newRow("a time-out decides nothing") << Answer::timeoutError << LocationAuthorization::notDetermined << 0
                                                << QStringLiteral("The position could not be determined in time.");
    QTest::newRow("a closed source decides nothing") << Answer::closedError << LocationAuthorization::notDetermined << 0
                                                     << QStringLiteral("The location service stopped.");
}

void QtLocationServiceTest::permissionAnswers()
{
    QFETCH(Answer, answer);
    QFETCH(LocationAuthorization, status);
    QFETCH(int, authorizationChanges);
    QFETCH(QString, failure);

    // Filled in by the factory, which the service calls with the parent for the new source. It is
    // declared before the service because the factory holds a reference to it, and it turns null
    // if the source is destroyed.
    QPointer<ScriptedSource> source;
    QtLocationService service([&source, answer](QObject *parent) {
        source = new ScriptedSource(parent);
        source->answers = {answer};
        return source.data();
    });
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::notDetermined);
    QSignalSpy changed(&service, &LocationService::authorizationChanged);
    QSignalSpy failed(&service, &LocationService::failed);
    QSignalSpy fixes(&service, &LocationService::locationsUpdated);

    service.requestWhenInUseAuthorization();
    // Exactly one request also shows that reading the status above did not ask the source.
    QCOMPARE(source->requests, 1);
    // Some rows answer with a change and others with a failure, so either signal ends the wait.
    // The exact counts below then catch a signal that should not have come.
    QTRY_VERIFY(changed.count() + failed.count() > 0);
    QCOMPARE(changed.count(), authorizationChanges);
    QCOMPARE(service.authorizationStatus(), status);
    QCOMPARE(failed.count(), failure.isNull() ? 0 : 1);
    if (!failure.isNull())
        QCOMPARE(failed.first().first().toString(), failure);
    // Asking for permission delivers no fix by itself.
    QCOMPARE(fixes.count(), 0);

    // Once answered, asking again asks nothing.
    if (status != LocationAuthorization::notDetermined) {
        // The two undecided rows skip this step, as there the question is still open.
        service.requestWhenInUseAuthorization();
        QCOMPARE(source->requests, 1);
    }
}

// Two positions are scripted, but the first must serve both the permission question and the fix
// requested from the signal handler, which leaves the request count at 1. That held position is
// good for one request: the next requestLocation() takes the second answer and raises the count to
// 2.
void QtLocationServiceTest::fixAfterGrantUsesThePermissionAnswer()
{
    QPointer<ScriptedSource> source;
    QtLocationService service([&source](QObject *parent) {
        source = new ScriptedSource(parent);
        source->answers = {Answer::position, Answer::position};
        return source.data();
    });
    QSignalSpy fixes(&service, &LocationService::locationsUpdated);
    // The fix is asked for from within the state change, as the store does.
    connect(&service, &LocationService::authorizationChanged, this, [&service] { service.requestLocation(); });
    service.requestWhenInUseAuthorization();
    QVERIFY(fixes.wait());
    QCOMPARE(fixes.first().first().value<QList<GeoCoordinate>>(), QList<GeoCoordinate>{kHome});
    QCOMPARE(source->requests, 1);

    // A later request asks the source again.
    service.requestLocation();
    QVERIFY(fixes.wait());
    QCOMPARE(source->requests, 2);
}

// The script grants first and refuses later. Here the refusal answers a request for a fix, so it
// has to change the status and also report a failure. In permissionAnswers() the same error
// answers the permission question and only changes the status.
void QtLocationServiceTest::accessRevokedWhileAuthorized()
{
    QPointer<ScriptedSource> source;
    QtLocationService service([&source](QObject *parent) {
        source = new ScriptedSource(parent);
        source->answers = {Answer::position, Answer::accessError};
        return source.data();
    });
    service.requestWhenInUseAuthorization();
    QTRY_COMPARE(service.authorizationStatus(), LocationAuthorization::authorized);
    service.requestLocation(); // takes the held fix
    // The spies start after the grant, so the single change counted below is the step from
    // authorized to denied.
    QSignalSpy changed(&service, &LocationService::authorizationChanged);
    QSignalSpy failed(&service, &LocationService::failed);
    // The held fix is used up by now, so this request goes to the source and meets the scripted
    // access error.
    service.requestLocation();
    QVERIFY(failed.wait());
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::denied);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("The location service refused access to the position."));
}

void QtLocationServiceTest::answersNeverComeInsideARequest()
{
    // A source that answers at once, inside requestUpdate().
    class EagerSource : public ScriptedSource
    {
    public:
        using ScriptedSource::ScriptedSource;
        // Emits inside the call and ignores the script. The count of 0 right after the request
        // below shows that the service itself puts off its own signal, whatever the source does.
        void requestUpdate(int) override
        {
            ++requests;
            emit errorOccurred(UpdateTimeoutError);
        }
    };
    QtLocationService service([](QObject *parent) { return new EagerSource(parent); });
    QSignalSpy failed(&service, &LocationService::failed);
    service.requestWhenInUseAuthorization();
    QCOMPARE(failed.count(), 0);
    QVERIFY(failed.wait());
}

// Follows one source through refused, still refused and granted. The request count goes 1, 2, 3,
// and each step is checked before the next answer is used.
void QtLocationServiceTest::refusalIsAskedAgainLater()
{
    QPointer<ScriptedSource> source;
    QtLocationService service([&source](QObject *parent) {
        source = new ScriptedSource(parent);
        source->answers = {Answer::accessError, Answer::accessError, Answer::position};
        return source.data();
    });
    // Short enough to wait for in a test, yet long enough for the check below that the source has
    // been asked only once.
    service.setRefusalRecheckMs(300);
    StoreFixture fixture(m_service, *m_http);
    auto store = fixture.makeStore();
    store->place().setLocationService(&service);

    store->place().locateUser();
    QTRY_VERIFY(store->place().message().has_value());
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::denied);
    // Not asked again right after the answer.
    QCOMPARE(source->requests, 1);

    // Still refused when asked later: nothing changes, nothing is reported.
    QSignalSpy failed(&service, &LocationService::failed);
    // The comma operator reads the status on every poll and then tests the count, so a recheck
    // that depends on the status being read gets its chance.
    QTRY_VERIFY((service.authorizationStatus(), source->requests == 2));
    // Two of the three answers are used up, which leaves the position for the user's next request.
    QTRY_COMPARE(source->answers.size(), 1);
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::denied);

    // Granted meanwhile: the user's next request is completed by the grant.
    QSignalSpy changed(&service, &LocationService::authorizationChanged);
    // Every poll repeats the user's request, because the source is asked again only when the
    // recheck time since the last refusal is over.
    QTRY_VERIFY_WITH_TIMEOUT((store->place().locateUser(), source->requests == 3), 5000);
    // The third request is out, but its answer is still queued. The store therefore shows the
    // message for a refusal that is already known, not the one for a fresh denial.
    QCOMPARE(store->place().message(), std::optional<QString>(QStringLiteral(
                                           "Location access is unavailable. Enable Vantoro in Settings → Privacy → "
                                           "Location Services, or search for a place or Maidenhead grid.")));
    QVERIFY(changed.wait());
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::authorized);
    QTRY_COMPARE(store->place().location(), std::optional<GeoCoordinate>(kHome));
    QVERIFY(!store->place().locationRequested());
    // This spy was set up after the first refusal, so it covers the silent recheck and the grant.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(fixture.consoleLines(), QStringList());
}

// A null message or console line means that none is expected. Refusals show up as a message in the
// store, while a time-out goes to the console only. In the row without a source the answer column
// is not used.
void QtLocationServiceTest::storeMessagesFromSourceAnswers_data()
{
    QTest::addColumn<bool>("hasSource");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("consoleLine");
    QTest::addColumn<bool>("located");

    QTest::newRow("no source") << false << Answer::silent
                               << QStringLiteral("Location access is unavailable. Enable Vantoro in Settings → Privacy "
                                                 "→ Location Services, or search for a place or Maidenhead grid.")
                               << QString() << false;
    QTest::newRow("access refused") << true << Answer::accessError
                                    << QStringLiteral(
                                           "Location access was denied. Search for a place or grid, or enable location "
                                           "access in Settings → Privacy → Location Services.")
                                    << QString() << false;
    QTest::newRow("no position in time")
        << true << Answer::timeoutError << QString()
        << QStringLiteral("Could not get your location: The position could not be determined in time.") << false;
    QTest::newRow("granted") << true << Answer::position << QString() << QString() << true;
}

void QtLocationServiceTest::storeMessagesFromSourceAnswers()
{
    QFETCH(bool, hasSource);
    QFETCH(Answer, answer);
    QFETCH(QString, message);
    QFETCH(QString, consoleLine);
    QFETCH(bool, located);

    StoreFixture fixture(m_service, *m_http);
    auto store = fixture.makeStore();
    // The return type is spelled out because the two return statements have different types,
    // nullptr and ScriptedSource *, which the compiler could not merge into one.
    QtLocationService service([hasSource, answer](QObject *parent) -> QGeoPositionInfoSource * {
        if (!hasSource)
            return nullptr;
        auto *source = new ScriptedSource(parent);
        source->answers = {answer};
        return source;
    });
    store->place().setLocationService(&service);

    store->place().locateUser();
    // Either sign ends the wait: the request is no longer open, or the store has put up a message.
    QTRY_VERIFY(!store->place().locationRequested() || store->place().message());
    QCOMPARE(store->place().message(), message.isNull() ? std::nullopt : std::optional<QString>(message));
    QCOMPARE(fixture.consoleLines(), consoleLine.isNull() ? QStringList() : QStringList{consoleLine});
    QCOMPARE(store->place().location(), located ? std::optional<GeoCoordinate>(kHome) : std::nullopt);
    if (located)
        QCOMPARE(store->place().center(), kHome);
}

// Expected by the two tests below that find no usable position service. It has to match the
// store's text letter for letter.
const QString kUnavailable = QStringLiteral("Location access is unavailable. Enable Vantoro in Settings → Privacy → "
                                            "Location Services, or search for a place or Maidenhead grid.");

void QtLocationServiceTest::missingServiceIsUnavailableAtOnce_data()
{
    QTest::addColumn<bool>("answers"); // false: the check never answers in time
    QTest::newRow("no service") << true;
    QTest::newRow("a service that does not answer") << false;
}

// The service gets a second function here, which tells whether a position service can be reached.
// Whether it says no or stays silent past the time limit, the outcome must be the same and must be
// visible as soon as locateUser() returns.
void QtLocationServiceTest::missingServiceIsUnavailableAtOnce()
{
    QFETCH(bool, answers);

    // A check that does not answer says "available" once released, too late.
    auto release = std::make_shared<QSemaphore>();
    // The check captures the semaphore and the counter as shared pointers by value, so they stay
    // alive for a check that is still blocked when the test returns.
    auto checks = std::make_shared<std::atomic_int>(0);
    QPointer<ScriptedSource> source;
    QtLocationService service(
        [&source](QObject *parent) {
            source = new ScriptedSource(parent);
            source->answers = {Answer::position};
            return source.data();
        },
        [answers, release, checks] {
            ++*checks;
            // The first row says no at once. The second blocks for up to 10 seconds, far longer
            // than the 300 ms set below.
            return answers ? false : release->tryAcquire(1, 10000);
        });
    service.setServiceCheckTimeoutMs(300);
    StoreFixture fixture(m_service, *m_http);
    auto store = fixture.makeStore();
    store->place().setLocationService(&service);

    // The message comes with the request itself: nothing waits for a fix.
    store->place().locateUser();
    QCOMPARE(store->place().message(), std::optional<QString>(kUnavailable));
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::restricted);
    // The factory may not have been called at all. If it was, the source must not have been asked.
    QVERIFY(!source || source->requests == 0);
    // The message and the status read above both rest on one verdict, so the check ran only once.
    QCOMPARE(checks->load(), 1);

    // A fix asked for directly fails at once, with the console line of a failed request.
    QSignalSpy failed(&service, &LocationService::failed);
    service.requestLocation();
    QVERIFY(failed.wait());
    QCOMPARE(failed.first().first().toString(), QStringLiteral("No position source is available."));
    // Lets a blocked check return now instead of sitting out its 10 seconds.
    release->release();
}

// The verdict about the service is kept for the recheck time. The first read stores "not running",
// so the second still reports restricted although the flag is already true. Polling then sees the
// new verdict after about 300 ms.
void QtLocationServiceTest::serviceStartedLaterIsFound()
{
    auto running = std::make_shared<std::atomic_bool>(false);
    QtLocationService service(
        [](QObject *parent) {
            auto *source = new ScriptedSource(parent);
            // Two positions are scripted, so a fix can be delivered even if the permission answer
            // is not reused for it.
            source->answers = {Answer::position, Answer::position};
            return source;
        },
        [running] { return running->load(); });
    service.setServiceRecheckMs(300);
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::restricted);
    running->store(true);
    // Asked again only once the verdict has grown old.
    QCOMPARE(service.authorizationStatus(), LocationAuthorization::restricted);
    // Finding the service grants nothing yet: the status becomes notDetermined until someone asks
    // for permission.
    QTRY_COMPARE(service.authorizationStatus(), LocationAuthorization::notDetermined);

    StoreFixture fixture(m_service, *m_http);
    auto store = fixture.makeStore();
    store->place().setLocationService(&service);
    store->place().locateUser();
    QTRY_COMPARE(store->place().location(), std::optional<GeoCoordinate>(kHome));
    QCOMPARE(store->place().message(), std::nullopt);
}

void QtLocationServiceTest::withoutASystemBusThePlatformServiceIsUnavailable()
{
    // The program's own service on a machine without a system bus (and so without GeoClue2).
    if (qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") ||
        QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) ||
        QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket")))
        QSKIP("A system bus is running here; the answer depends on its position service.");

    // Built without a factory or a check, so the service uses its own. On a machine with no bus
    // this has to end in the same message as a check that says no, and without a console line.
    QtLocationService service;
    StoreFixture fixture(m_service, *m_http);
    auto store = fixture.makeStore();
    store->place().setLocationService(&service);
    store->place().locateUser();
    QCOMPARE(store->place().message(), std::optional<QString>(kUnavailable));
    QCOMPARE(fixture.consoleLines(), QStringList());
}

// Creates a QCoreApplication, so the tests need no display but still have the event loop that the
// queued answers rely on. The moc file is included because the class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(QtLocationServiceTest)
#include "QtLocationServiceTest.moc"
