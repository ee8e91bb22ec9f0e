/*
 * Runs a NetworkHttpClient against local test services and checks how each request ends: with a
 * response, or with a failure of a given kind. A test registers a reply or a handler under a path,
 * builds an HttpRequest with requestFor(), waits for the task from get() and compares the result
 * with what the service recorded. One https and one plain http service live as long as the test
 * object, while init() renews the client and empties both services before each case. Where it
 * matters that a transfer really stopped, the replyEnded signal tells how much was sent.
 */
#include "platform/NetworkHttpClient.h"
#include "platform/CancelToken.h"
#include "support/AwaitTask.h"
#include "tools/FakeDovrelService.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using TestSupport::awaitTask;

// Lets the enum be a column type in the data tables below.
Q_DECLARE_METATYPE(HttpRequest::CachePolicy)

namespace {

// The default of ten seconds is for tests that are not about time; those that are pass their own
// limit.
HttpRequest requestFor(const QUrl &url, int timeoutMs = 10000)
{
    HttpRequest request(url);
    request.timeoutMs = timeoutMs;
    return request;
}

// A list behind a login: any Authorization header gets it, none gets the challenge.
FakeReply askForLogin(const RecordedRequest &request)
{
    if (!request.header("Authorization").isEmpty())
        return FakeReply::ok("a,b\n", "text/csv");
    FakeReply challenge = FakeReply::withStatus(401, "login");
    challenge.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"lists\"")));
    return challenge;
}

// The letters repeat every 26 bytes, so a lost or swapped piece changes the content: leaving out
// 100 bytes shifts what follows by 22 letters. The buffer starts uninitialized, as the loop fills
// all of it.
QByteArray patternBody(qint64 size)
{
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}

} // namespace

class NetworkHttpClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void statusAndBody_data();
    void statusAndBody();
    void sendsHeadersAndCachePolicy_data();
    void sendsHeadersAndCachePolicy();

    void timesOutWithoutProgress();
    void slowButSteadyTransferIsNotATimeout();
    void deadlineEndsATransferThatNeverPauses();
    void endlessBodyStopsAtTheCap();
    void credentialsInTheAddressAreNeverSent();
    void brokenConnections_data();
    void brokenConnections();
    void cannotConnect();
    void rejectsUnusableAddresses_data();
    void rejectsUnusableAddresses();

    void byteCap_data();
    void byteCap();
    void byteCapStopsTheTransferEarly_data();
    void byteCapStopsTheTransferEarly();

    void cancelStopsARunningRequest();
    void cancelledTokenSendsNothing();
    void resultNeverArrivesInsideTheCall();
    void resultArrivesOnTheCallersThread();

    void redirects_data();
    void redirects();
    void redirectsCarryNoCredentials_data();
    void redirectsCarryNoCredentials();

    void untrustedCertificateIsRejected_data();
    void untrustedCertificateIsRejected();
    void extraCaKeepsTheSystemCas();
    void unreadableCaFileIsReported();

private:
    // Members are destroyed in reverse order, so the client goes first and the services it may
    // still be connected to go after it.
    FakeDovrelService m_service;
    FakeDovrelService m_plainService{FakeDovrelService::Transport::http};
    std::unique_ptr<NetworkHttpClient> m_client;
};

void NetworkHttpClientTest::initTestCase()
{
    // start() and trustError() report a problem as text, so an empty string means success. The
    // service is started before its CA path is handed to the client.
    QCOMPARE(m_service.start(), QString());
    QCOMPARE(m_plainService.start(), QString());
    m_client = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
    QCOMPARE(m_client->trustError(), QString());
}

void NetworkHttpClientTest::init()
{
    // Every case starts without connections left open by an earlier one: the service closes
    // some of them on purpose, and a request must not meet such a connection by chance.
    m_client = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
    // Emptying the records lets a test count requests from zero, and no reply registered by an
    // earlier case can answer a later one.
    m_service.clearReplies();
    m_service.clearRequests();
    m_plainService.clearReplies();
    m_plainService.clearRequests();
}

void NetworkHttpClientTest::statusAndBody_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("success");

    QTest::newRow("200 with JSON") << FakeReply::ok("[{\"callsign\":\"N0CALL\"}]", "application/json") << true;
    QTest::newRow("204 empty") << FakeReply::withStatus(204) << true;
    QTest::newRow("404 with body") << FakeReply::withStatus(404, "no such list") << false;
    QTest::newRow("500 with body") << FakeReply::withStatus(500, "broken") << false;
    // The length is given explicitly because the body contains zero bytes; without it the array
    // would end after the fourth byte.
    QTest::newRow("binary body") << FakeReply::ok(QByteArray("PK\x03\x04\0\0\xff\xfe", 8), "application/zip") << true;
}

void NetworkHttpClientTest::statusAndBody()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, success);
    m_service.setReply(QStringLiteral("/api/thing"), reply);

    const auto result = awaitTask(m_client->get(requestFor(m_service.url(QStringLiteral("/api/thing")))));
    QVERIFY(result);
    // An error status is still a response: 404 and 500 must arrive with their status and body, and
    // count as a failure only through isSuccess() and failureOrBadStatus().
    QVERIFY2(result->hasResponse(), qPrintable(result->isFailure() ? result->failure().description : QString()));
    QCOMPARE(result->response().statusCode, reply.status);
    QCOMPARE(result->response().body, reply.body);
    // value(0) gives an empty pair for a reply without headers, in which case the response must
    // have no content type either.
    QCOMPARE(result->response().header("content-type"), reply.headers.value(0).second);
    QCOMPARE(result->isSuccess(), success);
    if (!success)
        QCOMPARE(result->failureOrBadStatus().kind, HttpFailure::Kind::badServerResponse);
}

void NetworkHttpClientTest::sendsHeadersAndCachePolicy_data()
{
    QTest::addColumn<HttpRequest::CachePolicy>("policy");
    QTest::addColumn<QByteArray>("ownCacheControl");
    QTest::addColumn<QByteArray>("expectedCacheControl");

    QTest::newRow("protocol policy") << HttpRequest::CachePolicy::useProtocolCachePolicy << QByteArray()
                                     << QByteArray();
    QTest::newRow("ignore local and remote caches")
        << HttpRequest::CachePolicy::reloadIgnoringLocalAndRemoteCache << QByteArray() << QByteArray("no-cache");
    // The policy alone would send "no-cache"; a Cache-Control header set by the caller must
    // replace it and not be joined with it.
    QTest::newRow("caller's own header wins") << HttpRequest::CachePolicy::reloadIgnoringLocalAndRemoteCache
                                              << QByteArray("max-age=0") << QByteArray("max-age=0");
}

void NetworkHttpClientTest::sendsHeadersAndCachePolicy()
{
    QFETCH(HttpRequest::CachePolicy, policy);
    QFETCH(QByteArray, ownCacheControl);
    QFETCH(QByteArray, expectedCacheControl);
    m_service.setReply(QStringLiteral("/api/repeaters/v1"), FakeReply::ok("[]", "application/json"));

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/api/repeaters/v1?x=1")));
    request.setHeader("User-Agent", "Vantoro-macOS/1.0 (+https://example.invalid/vantoro)");
    request.cachePolicy = policy;
    if (!ownCacheControl.isEmpty())
        request.setHeader("Cache-Control", ownCacheControl);

    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result && result->isSuccess());
    QCOMPARE(m_service.requests().size(), 1);
    const RecordedRequest &received = m_service.requests().first();
    QCOMPARE(received.method, QByteArray("GET"));
    // The service records the path without the query, so the two are compared separately.
    QCOMPARE(received.path, QStringLiteral("/api/repeaters/v1"));
    QCOMPARE(received.url.query(), QStringLiteral("x=1"));
    QCOMPARE(received.header("User-Agent"), QByteArray("Vantoro-macOS/1.0 (+https://example.invalid/vantoro)"));
    QCOMPARE(received.header("Cache-Control"), expectedCacheControl);
}

void NetworkHttpClientTest::timesOutWithoutProgress()
{
    FakeReply slow = FakeReply::ok("late");
    // The answer comes after 5 s and the limit is 300 ms, so the time-out strikes before the first
    // byte.
    slow.delayMs = 5000;
    m_service.setReply(QStringLiteral("/slow"), slow);

    const auto result = awaitTask(m_client->get(requestFor(m_service.url(QStringLiteral("/slow")), 300)));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::timedOut);
    QCOMPARE(result->failure().description, QStringLiteral("The request timed out."));
}

void NetworkHttpClientTest::slowButSteadyTransferIsNotATimeout()
{
    // The time-out bounds a pause, not the whole transfer: 20 pieces 100 ms apart take
    // well over the 1.5 s limit in total.
    const QByteArray body = patternBody(20 * 100);
    m_service.setReply(QStringLiteral("/steady"), FakeReply::trickled(body, 100, 100));

    const auto result = awaitTask(m_client->get(requestFor(m_service.url(QStringLiteral("/steady")), 1500)));
    QVERIFY(result);
    QVERIFY2(result->isSuccess(), qPrintable(result->isFailure() ? result->failure().description : QString()));
    QCOMPARE(result->response().body, body);
}

void NetworkHttpClientTest::deadlineEndsATransferThatNeverPauses()
{
    // One byte every 50 ms for ever: never silent long enough for the 5 s time-out.
    m_service.setReply(QStringLiteral("/drip"), FakeReply::endlessBody(1, 50));
    // Created before the request starts, so that an end signalled while awaitTask() is still
    // waiting is recorded too.
    QSignalSpy ended(&m_service, &FakeDovrelService::replyEnded);

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/drip")), 5000);
    // The deadline bounds the whole transfer, whereas timeoutMs bounds a silence. With a byte
    // every 50 ms the 5 s silence never occurs, so only these 600 ms can end the request.
    request.deadlineMs = 600;
    QElapsedTimer clock;
    clock.start();
    const auto result = awaitTask(m_client->get(request), 20000);
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::timedOut);
    // Four seconds leave room for a slow machine yet stay under the 5 s time-out, which therefore
    // cannot be what ended the request.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    // The server sees the connection go away.
    QVERIFY(!ended.isEmpty() || ended.wait(3000));
}

void NetworkHttpClientTest::endlessBodyStopsAtTheCap()
{
    m_service.setReply(QStringLiteral("/endless"), FakeReply::endlessBody(64 * 1024, 0));

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/endless")));
    // Sixty-four pieces of 64 KiB fill the cap. The body has no end, so the client has to count
    // what it receives and stop by itself.
    request.maxBodyBytes = 4 * 1024 * 1024;
    const auto result = awaitTask(m_client->get(request), 20000);
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::tooLarge);
}

void NetworkHttpClientTest::credentialsInTheAddressAreNeverSent()
{
    // A server asking for a login over plain http: the name and password of the address
    // must not be its answer.
    m_plainService.setHandler(QStringLiteral("/list.csv"), askForLogin);
    QUrl url = m_plainService.url(QStringLiteral("/list.csv"));
    url.setUserName(QStringLiteral("user"));
    url.setPassword(QStringLiteral("secret"));

    const auto result = awaitTask(m_client->get(requestFor(url)));
    QVERIFY(result && result->hasResponse());
    QCOMPARE(result->response().statusCode, 401);
    // Without this check the loop below would also pass if no request had been recorded at all.
    QVERIFY(!m_plainService.requests().isEmpty());
    for (const RecordedRequest &request : m_plainService.requests())
        QCOMPARE(request.header("Authorization"), QByteArray());
}

void NetworkHttpClientTest::brokenConnections_data()
{
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("closed without an answer") << FakeReply::dropped();
    // The reply is cut after 1000 of its 4000 bytes, so the client has the headers and part of the
    // body when the connection closes.
    FakeReply truncated = FakeReply::ok(patternBody(4000));
    truncated.truncateBodyAt = 1000;
    QTest::newRow("closed in the middle of the body") << truncated;
    // Pieces of 500 bytes with a cut at 2000: four pieces arrive one by one before the connection
    // closes, so the loss comes while the body is already being read.
    FakeReply truncatedSlowly = FakeReply::trickled(patternBody(4000), 500, 20);
    truncatedSlowly.truncateBodyAt = 2000;
    QTest::newRow("closed in the middle of a slow body") << truncatedSlowly;
}

void NetworkHttpClientTest::brokenConnections()
{
    QFETCH(FakeReply, reply);
    m_service.setReply(QStringLiteral("/broken"), reply);

    const auto result = awaitTask(m_client->get(requestFor(m_service.url(QStringLiteral("/broken")))));
    QVERIFY(result);
    // A partial body must never pass for a response.
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::connectionLost);
    // A lower bound, as a request may be sent again after a lost connection. It also shows that
    // the service was reached and the failure was not one of connecting.
    QVERIFY(m_service.requestCount(QStringLiteral("/broken")) >= 1);
}

void NetworkHttpClientTest::cannotConnect()
{
    quint16 closedPort = 0;
    {
        // Listening without a port number makes the system choose a free one. The end of the block
        // closes the probe, which leaves a port where nothing is listening.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const auto result =
        awaitTask(m_client->get(requestFor(QUrl(QStringLiteral("https://127.0.0.1:%1/x").arg(closedPort)))));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::cannotConnect);
}

void NetworkHttpClientTest::rejectsUnusableAddresses_data()
{
    QTest::addColumn<QUrl>("url");

    QTest::newRow("empty") << QUrl();
    QTest::newRow("relative") << QUrl(QStringLiteral("api/repeaters/v1"));
    QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://127.0.0.1/list.csv"));
    // The scheme is fine here, but three slashes leave the host empty.
    QTest::newRow("no host") << QUrl(QStringLiteral("https:///list.csv"));
}

void NetworkHttpClientTest::rejectsUnusableAddresses()
{
    QFETCH(QUrl, url);
    const auto result = awaitTask(m_client->get(requestFor(url)));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::invalidUrl);
}

void NetworkHttpClientTest::byteCap_data()
{
    QTest::addColumn<qint64>("bodySize");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("accepted");

    // The cap is inclusive: 200000 bytes pass and 200001 do not. byteCap() sets the same number on
    // its request, so the two must be changed together.
    const qint64 cap = 200000;
    QTest::newRow("exactly the cap, with length") << cap << true << true;
    QTest::newRow("one byte over, with length") << cap + 1 << true << false;
    QTest::newRow("exactly the cap, without length") << cap << false << true;
    QTest::newRow("one byte over, without length") << cap + 1 << false << false;
    // The cast matters: a table value must have exactly the type of its column, and a plain 0 is
    // an int.
    QTest::newRow("empty") << qint64(0) << true << true;
}

void NetworkHttpClientTest::byteCap()
{
    QFETCH(qint64, bodySize);
    QFETCH(bool, withLength);
    QFETCH(bool, accepted);
    const QByteArray body = patternBody(bodySize);
    FakeReply reply = FakeReply::ok(body, "text/csv");
    // Without an announced length the end of the body is marked by closing the connection, so the
    // excess shows only once the bytes have arrived.
    reply.closeDelimited = !withLength;
    m_service.setReply(QStringLiteral("/list.csv"), reply);

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/list.csv")));
    request.maxBodyBytes = 200000;
    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result);
    if (accepted) {
        QVERIFY2(result->isSuccess(), qPrintable(result->isFailure() ? result->failure().description : QString()));
        // Comparing the whole body makes sure that a list of exactly the cap's size is not cut
        // short.
        QCOMPARE(result->response().body, body);
    } else {
        QVERIFY(result->isFailure());
        QCOMPARE(result->failure().kind, HttpFailure::Kind::tooLarge);
    }
}

void NetworkHttpClientTest::byteCapStopsTheTransferEarly_data()
{
    QTest::addColumn<bool>("withLength");

    QTest::newRow("length announced") << true;
    QTest::newRow("length unknown") << false;
}

void NetworkHttpClientTest::byteCapStopsTheTransferEarly()
{
    QFETCH(bool, withLength);
    // 200 pieces 20 ms apart: four seconds if the client read on to the end.
    const qint64 pieceBytes = 16 * 1024;
    const qint64 total = 200 * pieceBytes;
    FakeReply reply = FakeReply::trickled(patternBody(total), pieceBytes, 20);
    reply.closeDelimited = !withLength;
    m_service.setReply(QStringLiteral("/huge.csv"), reply);
    QSignalSpy ended(&m_service, &FakeDovrelService::replyEnded);

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/huge.csv")));
    // The cap is four pieces, 65536 bytes, out of a body of 3276800 bytes.
    request.maxBodyBytes = 4 * pieceBytes;
    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::tooLarge);

    // The server sees the connection go away long before the body is through.
    QVERIFY(!ended.isEmpty() || ended.wait(3000));
    // The arguments of replyEnded used here are the number of bytes sent, at 1, and whether the
    // reply was sent completely, at 2.
    QCOMPARE(ended.first().at(2).toBool(), false);
    const qint64 sent = ended.first().at(1).toLongLong();
    // A quarter is 50 pieces, or about one second of sending. That allows for data already on its
    // way when the client stops, yet rules out reading on to the end.
    QVERIFY2(sent < total / 4, qPrintable(QStringLiteral("%1 of %2 bytes were sent").arg(sent).arg(total)));
}

void NetworkHttpClientTest::cancelStopsARunningRequest()
{
    // A hundred pieces 30 ms apart take about three seconds, so a cancel 100 ms after the request
    // arrives falls well inside the transfer.
    const QByteArray body = patternBody(100 * 1000);
    m_service.setReply(QStringLiteral("/api/repeaters/v1/radios"), FakeReply::trickled(body, 1000, 30));
    QSignalSpy ended(&m_service, &FakeDovrelService::replyEnded);

    HttpRequest request = requestFor(m_service.url(QStringLiteral("/api/repeaters/v1/radios")));
    request.cancelToken = CancelToken::create();
    const auto token = request.cancelToken;
    // Cancel once the transfer is under way.
    connect(&m_service, &FakeDovrelService::requestReceived, token.get(),
            [t = token.get()] { QTimer::singleShot(100, t, [t] { t->cancel(); }); });
    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::cancelled);

    QVERIFY(!ended.isEmpty() || ended.wait(3000));
    QCOMPARE(ended.first().at(2).toBool(), false);
    QVERIFY(ended.first().at(1).toLongLong() < body.size());
}

void NetworkHttpClientTest::cancelledTokenSendsNothing()
{
    m_service.setReply(QStringLiteral("/x"), FakeReply::ok("x"));
    HttpRequest request = requestFor(m_service.url(QStringLiteral("/x")));
    request.cancelToken = CancelToken::create();
    // Cancelled before get() is called: the caller still receives a result of kind cancelled, but
    // nothing may reach the service.
    request.cancelToken->cancel();

    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::cancelled);
    QCOMPARE(m_service.requests().size(), 0);
}

void NetworkHttpClientTest::resultNeverArrivesInsideTheCall()
{
    // Callers rely on their continuation running later from the event loop, not inside
    // get() or cancel(), where their own state may be half updated.
    bool delivered = false;
    // The capture lives in the lambda object and not in the coroutine, so watch has to outlive the
    // tasks it starts. The task is a parameter by value and is kept by the coroutine itself.
    const auto watch = [&delivered](QCoro::Task<HttpResult> task) -> QCoro::Task<> {
        co_await task;
        delivered = true;
    };

    // An unusable address is refused without any network traffic, which makes it the likeliest
    // case for a result that is ready at once. Such a task would run the continuation inside this
    // statement and set delivered too soon.
    watch(m_client->get(requestFor(QUrl(QStringLiteral("ftp://127.0.0.1/x")))));
    QVERIFY(!delivered);
    QTRY_VERIFY(delivered);

    FakeReply slow = FakeReply::ok("late");
    slow.delayMs = 5000;
    m_service.setReply(QStringLiteral("/slow"), slow);
    QSignalSpy received(&m_service, &FakeDovrelService::requestReceived);
    HttpRequest request = requestFor(m_service.url(QStringLiteral("/slow")));
    request.cancelToken = CancelToken::create();
    delivered = false;
    watch(m_client->get(request));
    // Waits until the service has the request, so that cancel() meets a running transfer and not
    // one that has yet to start.
    QVERIFY(received.wait(5000));
    request.cancelToken->cancel();
    QVERIFY(!delivered);
    QTRY_VERIFY(delivered);
}

void NetworkHttpClientTest::resultArrivesOnTheCallersThread()
{
    // The transfers run on the client's own thread; the caller's state is only safe to touch
    // when the continuation runs on the caller's thread.
    m_service.setReply(QStringLiteral("/body"), FakeReply::ok(QByteArray(3'000'000, 'x')));
    QThread *continuedOn = nullptr;
    std::optional<HttpResult> result;
    const auto watch = [&](QCoro::Task<HttpResult> task) -> QCoro::Task<> {
        result = co_await task;
        // Set after result, so once the wait below sees a thread, the result is there to be read.
        continuedOn = QThread::currentThread();
    };
    watch(m_client->get(requestFor(m_service.url(QStringLiteral("/body")))));
    QTRY_VERIFY(continuedOn != nullptr);
    QCOMPARE(continuedOn, QThread::currentThread());
    QVERIFY(result->isSuccess());
    QCOMPARE(result->response().body.size(), 3'000'000);
}

void NetworkHttpClientTest::redirects_data()
{
    QTest::addColumn<bool>("toPlainHttp");
    QTest::addColumn<bool>("followed");

    QTest::newRow("https to https on the same service") << false << true;
    QTest::newRow("https to plain http") << true << false;
}

void NetworkHttpClientTest::redirects()
{
    QFETCH(bool, toPlainHttp);
    QFETCH(bool, followed);
    FakeDovrelService &target = toPlainHttp ? m_plainService : m_service;
    // The new address has a good answer in both rows, so a refused redirect comes from the client
    // and not from a missing page.
    target.setReply(QStringLiteral("/new.csv"), FakeReply::ok("moved here", "text/csv"));
    m_service.setReply(QStringLiteral("/old.csv"),
                       FakeReply::redirect(target.url(QStringLiteral("/new.csv")).toEncoded(), 301));

    const auto result = awaitTask(m_client->get(requestFor(m_service.url(QStringLiteral("/old.csv")))));
    QVERIFY(result);
    if (followed) {
        QVERIFY(result->isSuccess());
        QCOMPARE(result->response().body, QByteArray("moved here"));
        // The response carries the address it finally came from, not the one that was asked for.
        QCOMPARE(result->response().url, target.url(QStringLiteral("/new.csv")));
    } else {
        QVERIFY(result->isFailure());
        QCOMPARE(result->failure().kind, HttpFailure::Kind::badRedirect);
        // Reporting badRedirect is not enough: the plain http address must not have been contacted
        // at all.
        QCOMPARE(m_plainService.requestCount(QStringLiteral("/new.csv")), 0);
    }
}

void NetworkHttpClientTest::redirectsCarryNoCredentials_data()
{
    QTest::addColumn<bool>("userInfoInTarget");
    QTest::addColumn<QByteArray>("authorization"); // a header the request carries
    QTest::addColumn<bool>("otherHost");

    QTest::newRow("target with user info, same server") << true << QByteArray() << false;
    QTest::newRow("target with user info, other server") << true << QByteArray() << true;
    QTest::newRow("authorization header, other server") << false << QByteArray("Bearer token-1") << true;
}

void NetworkHttpClientTest::redirectsCarryNoCredentials()
{
    QFETCH(bool, userInfoInTarget);
    QFETCH(QByteArray, authorization);
    QFETCH(bool, otherHost);

    // Plain http on two ports of 127.0.0.1; the target asks for a login, which only credentials
    // nobody asked for could answer.
    FakeDovrelService other(FakeDovrelService::Transport::http);
    QCOMPARE(other.start(), QString());
    // Another port on the same address counts as another server here, so a rule that compared host
    // names alone would not pass the third row.
    FakeDovrelService &target = otherHost ? other : m_plainService;
    target.setHandler(QStringLiteral("/new.csv"), askForLogin);
    QUrl location = target.url(QStringLiteral("/new.csv"));
    if (userInfoInTarget) {
        location.setUserName(QStringLiteral("user"));
        location.setPassword(QStringLiteral("secret"));
    }
    m_plainService.setReply(QStringLiteral("/old.csv"), FakeReply::redirect(location.toEncoded(), 302));

    HttpRequest request = requestFor(m_plainService.url(QStringLiteral("/old.csv")));
    if (!authorization.isEmpty())
        request.setHeader("Authorization", authorization);
    const auto result = awaitTask(m_client->get(request));
    QVERIFY(result);
    QCOMPARE(m_plainService.requestCount(QStringLiteral("/old.csv")), 1);
    // The loop may have nothing to check, since the client is free to refuse the redirect. If it
    // does follow, neither the header nor the address may carry credentials.
    for (const RecordedRequest &received : target.requests(QStringLiteral("/new.csv"))) {
        QCOMPARE(received.header("Authorization"), QByteArray());
        QCOMPARE(received.url.userInfo(), QString());
    }
    // Two endings are allowed: a refusal with badRedirect, or a followed redirect that ends in the
    // 401 of askForLogin(). Success would mean that credentials had been sent.
    QVERIFY(!result->isSuccess());
    if (result->isFailure())
        QCOMPARE(result->failure().kind, HttpFailure::Kind::badRedirect);
}

void NetworkHttpClientTest::untrustedCertificateIsRejected_data()
{
    QTest::addColumn<bool>("withOtherCa");

    QTest::newRow("system CAs only") << false;
    QTest::newRow("another service's CA") << true;
}

void NetworkHttpClientTest::untrustedCertificateIsRejected()
{
    QFETCH(bool, withOtherCa);
    FakeDovrelService other;
    if (withOtherCa)
        QCOMPARE(other.start(), QString());
    m_service.setReply(QStringLiteral("/x"), FakeReply::ok("secret"));

    // An empty path leaves the client with the system's CAs. In the other row it knows a CA, but
    // one that did not sign this service's certificate.
    NetworkHttpClient client(withOtherCa ? other.caCertificatePath() : QString());
    const auto result = awaitTask(client.get(requestFor(m_service.url(QStringLiteral("/x")))));
    QVERIFY(result);
    QVERIFY(result->isFailure());
    QCOMPARE(result->failure().kind, HttpFailure::Kind::secureConnection);
    // The TLS handshake comes before the request, so a rejected certificate means that not even
    // the path has been sent.
    QCOMPARE(m_service.requestCount(QStringLiteral("/x")), 0);
}

void NetworkHttpClientTest::extraCaKeepsTheSystemCas()
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty())
        QSKIP("this system has no CA certificates");
    const QList<QSslCertificate> trusted = m_client->sslConfiguration().caCertificates();
    // Exactly one more than the system has: the extra CA is added to the list and does not replace
    // it, so ordinary sites can still be verified.
    QCOMPARE(trusted.size(), system.size() + 1);
    QVERIFY(trusted.contains(system.first()));
    QVERIFY(trusted.contains(QSslCertificate::fromPath(m_service.caCertificatePath()).value(0)));
}

void NetworkHttpClientTest::unreadableCaFileIsReported()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString notPem = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(notPem);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a certificate");
    // Closing writes the buffered text to disk before the client reads the file.
    file.close();

    // Covers a file that exists but holds no certificate, and one that does not exist. Both must
    // be reported with the path in the message.
    for (const QString &path : {notPem, folder.filePath(QStringLiteral("missing.pem"))}) {
        NetworkHttpClient client(path);
        QVERIFY(client.trustError().contains(path));
        // Still verifying, against the system's CAs alone.
        const auto result = awaitTask(client.get(requestFor(m_service.url(QStringLiteral("/x")))));
        QVERIFY(result && result->isFailure());
        // No reply is registered for this path and none is needed, as the connection already fails
        // on the service's certificate. A client that had stopped verifying would get a response
        // instead.
        QCOMPARE(result->failure().kind, HttpFailure::Kind::secureConnection);
    }
}

// Runs the tests with a QCoreApplication: they need an event loop for the network and the
// coroutines, but no display. The moc file is included because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(NetworkHttpClientTest)
#include "NetworkHttpClientTest.moc"
