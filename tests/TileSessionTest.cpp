/*
 * Runs a TileSession against fake tile services and checks its queueing per host, cancelling,
 * caching in memory and on disk, and certificate handling. A test sets canned replies on a
 * service, sends requests through a session, then compares the results with what the service
 * counted. Overlapping requests go through start(), which leaves a Pending to poll, while single
 * ones are awaited to their end. A restart is played by a second session on the same cache folder,
 * so disk contents last within a test but not beyond it. Results arrive through the event loop, so
 * the checks must let it run.
 */
#include "map/TileSession.h"
#include "map/TileCache.h"
#include "platform/CancelToken.h"
#include "support/AwaitTask.h"
#include "tools/FakeDovrelService.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::awaitTask;

// Lets the enum travel through QVariant, which addColumn and QFETCH use to carry the policy
// column.
Q_DECLARE_METATYPE(HttpRequest::CachePolicy)

namespace {

// Builds a body that starts with the 8-byte PNG signature and is told apart by name. A size pads
// it with 'x' to exactly that length: tileBytes("0", 1000) has 9 bytes before padding and gains
// 991. A size no larger than signature plus name, such as the default 0, changes nothing.
QByteArray tileBytes(const QByteArray &name, int size = 0)
{
    // The length is given explicitly, so exactly the eight signature bytes are taken, without the
    // terminating null.
    QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + name;
    if (size > bytes.size())
        bytes.append(QByteArray(size - bytes.size(), 'x'));
    return bytes;
}

FakeReply tileReply(const QByteArray &body, const QByteArray &cacheControl = {})
{
    // The image type matters: a 200 answer with an HTML type is not kept by the cache, so the
    // caching tests depend on it.
    FakeReply reply = FakeReply::ok(body, "image/png");
    // Without an argument the header is left out altogether, which is the "no freshness given"
    // case of the cache tests.
    if (!cacheControl.isEmpty())
        reply.headers.append({"Cache-Control", cacheControl});
    return reply;
}

// Runs a task to its end in the background; the result appears in *out.
template <typename T> QCoro::Task<> collect(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await task;
}

// Handle on a request still under way. The result slot is shared with the coroutine that fills it,
// so copies of a Pending see the same outcome and the slot outlives whichever side goes first.
// value() may be called only once done() is true, as it dereferences the optional unchecked.
struct Pending {
    std::shared_ptr<std::optional<HttpResult>> result = std::make_shared<std::optional<HttpResult>>();
    bool done() const { return result->has_value(); }
    const HttpResult &value() const { return **result; }
};

// Begins a request without waiting for it. A QCoro task runs at once up to its first suspension,
// so the session has already counted the request as running or waiting when this returns. Dropping
// the returned task does not stop the coroutine, which finishes later from the event loop.
Pending start(TileSession &session, HttpRequest request)
{
    Pending pending;
    collect(session.get(std::move(request)), pending.result);
    return pending;
}

// Answers the service has been asked for and not yet finished sending.
class InFlight
{
public:
    explicit InFlight(FakeDovrelService &service)
    {
        // m_context is the receiver, so both connections end with this object and the lambdas
        // cannot run on a destroyed counter.
        QObject::connect(&service, &FakeDovrelService::requestReceived, &m_context,
                         [this] { m_maximum = qMax(m_maximum, ++m_now); });
        // Both signals must come in pairs: a request without its replyEnded would leave m_now one
        // too high and inflate later maxima.
        QObject::connect(&service, &FakeDovrelService::replyEnded, &m_context, [this] { --m_now; });
    }
    int maximum() const { return m_maximum; }

private:
    QObject m_context;
    int m_now = 0;
    int m_maximum = 0;
};

} // namespace

// The two services live for the whole run, while replies, request logs and the cache folder are
// renewed by init(). Tests that stop a service create their own, so the shared ones stay up for
// the others.
class TileSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void atMostTwoRequestsPerHost();
    void cancellingAQueuedRequestDropsIt();
    void cancellingARunningRequestFreesItsConnection();
    void cancelledTokenSendsNothing();
    void cancellingMidBodyLeavesNothingHalfStored();

    void cachePolicies_data();
    void cachePolicies();
    void cachedTilesServedWithTheServiceStopped_data();
    void cachedTilesServedWithTheServiceStopped();
    void unusableAnswersAreNotCached_data();
    void unusableAnswersAreNotCached();
    void failedDownloadKeepsTheCachedCopy_data();
    void failedDownloadKeepsTheCachedCopy();
    void memoryCacheKeepsTheLatestTilesWithinItsSize();
    void credentialsAreLeftOutOfTheCache();

    void extraCaIsTrusted();

private:
    // A subfolder of the temporary folder, so a test can delete the cache without removing
    // m_folder's own directory.
    QString cacheFolder() const { return m_folder->filePath(QStringLiteral("tiles")); }
    // Sessions made within one test share the disk folder but each starts with an empty memory
    // cache. They are given the certificate of m_service, without which its requests fail.
    std::unique_ptr<TileSession> newSession(qint64 memoryBytes = TileCache::defaultMemoryBytes) const
    {
        return std::make_unique<TileSession>(cacheFolder(), m_service.caCertificatePath(), memoryBytes);
    }
    // The default policy takes a cached copy whatever its age, so a test that needs a second
    // request to reach the server must choose another policy or use a path that was not stored.
    HttpRequest requestFor(const QString &path,
                           HttpRequest::CachePolicy policy = HttpRequest::CachePolicy::returnCacheDataElseLoad) const
    {
        HttpRequest request = TileSession::request(m_service.url(path));
        request.cachePolicy = policy;
        return request;
    }

    FakeDovrelService m_service;
    // Plain HTTP, so it needs no certificate, and a second host key for the per-host limit.
    FakeDovrelService m_otherService{FakeDovrelService::Transport::http};
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TileSessionTest::initTestCase()
{
    // start() gives an error text, empty on success. A failure here makes Qt Test skip the test
    // functions.
    QCOMPARE(m_service.start(), QString());
    QCOMPARE(m_otherService.start(), QString());
}

// Qt Test calls this before each test function and again before each data row, so rows cannot see
// each other's cached tiles or request counts.
void TileSessionTest::init()
{
    m_service.clearReplies();
    m_service.clearRequests();
    m_otherService.clearReplies();
    m_otherService.clearRequests();
    // The new folder is made before the assignment deletes the previous one, so the paths differ
    // between rows.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TileSessionTest::atMostTwoRequestsPerHost()
{
    // Each of two hosts sees two requests at a time, however many wait.
    const auto session = newSession();
    InFlight first(m_service);
    InFlight second(m_otherService);
    for (int i = 0; i < 5; ++i) {
        FakeReply reply = tileReply(tileBytes("a" + QByteArray::number(i)));
        // The delay keeps replies overlapping. With two at a time, five requests per host go out
        // as 2, 2 and 1, taking about 900 ms.
        reply.delayMs = 300;
        m_service.setReply(QStringLiteral("/tiles/%1").arg(i), reply);
        m_otherService.setReply(QStringLiteral("/tiles/%1").arg(i), reply);
    }
    QList<Pending> pending;
    for (int i = 0; i < 5; ++i) {
        pending.append(start(*session, requestFor(QStringLiteral("/tiles/%1").arg(i))));
        pending.append(start(*session, TileSession::request(m_otherService.url(QStringLiteral("/tiles/%1").arg(i)))));
    }
    const QString key = TileSession::hostKey(m_service.url(QStringLiteral("/")));
    const QString otherKey = TileSession::hostKey(m_otherService.url(QStringLiteral("/")));
    QVERIFY(key != otherKey);
    // The counts are exact because the event loop has not run since the requests were started: of
    // five, two hold connections and three wait.
    QCOMPARE(session->runningRequests(key), 2);
    QCOMPARE(session->waitingRequests(key), 3);
    QCOMPARE(session->runningRequests(otherKey), 2);

    for (const Pending &request : std::as_const(pending)) {
        QTRY_VERIFY_WITH_TIMEOUT(request.done(), 10000);
        // The failure is asked for only when there is one, since the message is evaluated on
        // success too.
        QVERIFY2(request.value().isSuccess(),
                 qPrintable(request.value().isFailure() ? request.value().failure().description : QString()));
    }
    QCOMPARE(m_service.requests().size(), 5);
    QCOMPARE(m_otherService.requests().size(), 5);
    // Measured at the service, so this checks the limit on the wire and not just the session's own
    // counters. Exactly 2 also shows that requests did overlap.
    QCOMPARE(first.maximum(), 2);
    QCOMPARE(second.maximum(), 2);
    QCOMPARE(session->runningRequests(key), 0);
    QCOMPARE(session->waitingRequests(key), 0);
}

void TileSessionTest::cancellingAQueuedRequestDropsIt()
{
    const auto session = newSession();
    FakeReply slow = tileReply(tileBytes("slow"));
    // Both slow requests occupy the host's two connections, which forces the third into the queue.
    slow.delayMs = 1500;
    m_service.setReply(QStringLiteral("/slow/1"), slow);
    m_service.setReply(QStringLiteral("/slow/2"), slow);
    m_service.setReply(QStringLiteral("/queued"), tileReply(tileBytes("queued")));

    const Pending first = start(*session, requestFor(QStringLiteral("/slow/1")));
    const Pending second = start(*session, requestFor(QStringLiteral("/slow/2")));
    HttpRequest queuedRequest = requestFor(QStringLiteral("/queued"));
    queuedRequest.cancelToken = CancelToken::create();
    // The request is handed over to the session, so the test keeps its own reference to the token
    // to cancel later.
    const std::shared_ptr<CancelToken> token = queuedRequest.cancelToken;
    const Pending queued = start(*session, queuedRequest);
    const QString key = TileSession::hostKey(m_service.url(QStringLiteral("/")));
    QCOMPARE(session->waitingRequests(key), 1);

    token->cancel();
    // Leaving the queue happens within cancel(), but the result is delivered from the event loop,
    // so the caller is not re-entered while cancelling.
    QCOMPARE(session->waitingRequests(key), 0);
    QVERIFY(!queued.done()); // never inside cancel()
    // The limit is shorter than the 1500 ms delay, so the result cannot have waited for a
    // connection to come free.
    QTRY_VERIFY_WITH_TIMEOUT(queued.done(), 1000);
    QVERIFY(queued.value().isFailure());
    QCOMPARE(queued.value().failure().kind, HttpFailure::Kind::cancelled);
    QVERIFY(!first.done() && !second.done());

    QTRY_VERIFY_WITH_TIMEOUT(first.done() && second.done(), 10000);
    QVERIFY(first.value().isSuccess() && second.value().isSuccess());
    // Checked after both slow replies have ended, when a request still in the queue would have had
    // its chance to go out.
    QCOMPARE(m_service.requestCount(QStringLiteral("/queued")), 0);
}

void TileSessionTest::cancellingARunningRequestFreesItsConnection()
{
    const auto session = newSession();
    FakeReply slow = tileReply(tileBytes("slow"));
    slow.delayMs = 3000;
    m_service.setReply(QStringLiteral("/slow/cancelled"), slow);
    m_service.setReply(QStringLiteral("/slow/kept"), slow);
    m_service.setReply(QStringLiteral("/next"), tileReply(tileBytes("next")));

    HttpRequest cancelledRequest = requestFor(QStringLiteral("/slow/cancelled"));
    cancelledRequest.cancelToken = CancelToken::create();
    const std::shared_ptr<CancelToken> token = cancelledRequest.cancelToken;
    const Pending cancelled = start(*session, cancelledRequest);
    const Pending kept = start(*session, requestFor(QStringLiteral("/slow/kept")));
    const Pending next = start(*session, requestFor(QStringLiteral("/next")));
    // Waits until both slow requests have reached the service, so the cancel hits a running
    // request and not one still connecting.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), 2, 5000);

    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.done(), 1000);
    QCOMPARE(cancelled.value().failure().kind, HttpFailure::Kind::cancelled);
    // The freed connection goes to the waiting request while the other one is still slow.
    QTRY_VERIFY_WITH_TIMEOUT(next.done(), 2000);
    QVERIFY(next.value().isSuccess());
    QCOMPARE(next.value().response().body, tileBytes("next"));
    QVERIFY(!kept.done());
    QTRY_VERIFY_WITH_TIMEOUT(kept.done(), 10000);
    QVERIFY(kept.value().isSuccess());
}

void TileSessionTest::cancelledTokenSendsNothing()
{
    const auto session = newSession();
    m_service.setReply(QStringLiteral("/t"), tileReply(tileBytes("t")));
    HttpRequest request = requestFor(QStringLiteral("/t"));
    request.cancelToken = CancelToken::create();
    // Cancelled before get() is called, so there is no later signal to react to: the session has
    // to look at the token's state itself.
    request.cancelToken->cancel();
    const auto result = awaitTask(session->get(request));
    QVERIFY(result);
    QCOMPARE(result->failure().kind, HttpFailure::Kind::cancelled);
    QCOMPARE(m_service.requests().size(), 0);
}

void TileSessionTest::cancellingMidBodyLeavesNothingHalfStored()
{
    const auto session = newSession();
    // Larger than the manager's one-piece buffer (128 KiB), so storing starts with the first bytes.
    const QByteArray body = tileBytes("trickled", 200 * 1024);
    FakeReply trickled = FakeReply::trickled(body, 20 * 1024, 200);
    // ok() is told a content type but trickled() is not, so it is set here to make the answer one
    // the cache would keep.
    trickled.headers = {{"Content-Type", "image/png"}};
    m_service.setReply(QStringLiteral("/h/1/2/3"), trickled);
    HttpRequest request = requestFor(QStringLiteral("/h/1/2/3"));
    request.cancelToken = CancelToken::create();
    const std::shared_ptr<CancelToken> token = request.cancelToken;
    const Pending cut = start(*session, request);
    // Waits until the cache has an entry open for writing; cancelling earlier would not test the
    // clean-up.
    QTRY_VERIFY_WITH_TIMEOUT(session->cache().unfinishedCount() == 1, 5000);

    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(cut.done(), 2000);
    QCOMPARE(cut.value().failure().kind, HttpFailure::Kind::cancelled);
    QCOMPARE(session->cache().unfinishedCount(), 0);
    QCOMPARE(session->cache().memoryBytes(), 0);

    // The whole tile, fetched again, is stored.
    const auto whole = awaitTask(session->get(requestFor(QStringLiteral("/h/1/2/3"))));
    QVERIFY(whole && whole->isSuccess());
    QCOMPARE(whole->response().body, body);
    QCOMPARE(session->cache().unfinishedCount(), 0);
    // Equality shows that the memory count covers the body bytes alone, without headers.
    QCOMPARE(session->cache().memoryBytes(), body.size());
}

void TileSessionTest::cachePolicies_data()
{
    QTest::addColumn<HttpRequest::CachePolicy>("policy");
    QTest::addColumn<QByteArray>("cacheControl");
    // Counts both loads. The first always reaches the server, as the row starts with an empty
    // folder, so 1 means the second came from the cache and 2 that it asked again.
    QTest::addColumn<int>("serverRequests");

    using Policy = HttpRequest::CachePolicy;
    QTest::newRow("cached data, no freshness given") << Policy::returnCacheDataElseLoad << QByteArray() << 1;
    // Even max-age=0 does not cause a new request, because this policy ignores freshness.
    QTest::newRow("cached data, answer already stale")
        << Policy::returnCacheDataElseLoad << QByteArray("max-age=0") << 1;
    QTest::newRow("protocol, fresh for a day") << Policy::useProtocolCachePolicy << QByteArray("max-age=86400") << 1;
    // Without freshness the protocol policy asks again, though the tile was stored.
    QTest::newRow("protocol, no freshness given") << Policy::useProtocolCachePolicy << QByteArray() << 2;
    QTest::newRow("protocol, no-store") << Policy::useProtocolCachePolicy << QByteArray("no-store") << 2;
    // The stored copy is still fresh here, so the second request comes from the policy alone.
    QTest::newRow("reload") << Policy::reloadIgnoringLocalCache << QByteArray("max-age=86400") << 2;
}

void TileSessionTest::cachePolicies()
{
    // The second load of a tile, by a new session on the same cache folder as after a restart,
    // reaches the server only when the policy asks for it.
    QFETCH(HttpRequest::CachePolicy, policy);
    QFETCH(QByteArray, cacheControl);
    QFETCH(int, serverRequests);
    const QByteArray body = tileBytes("policy");
    m_service.setReply(QStringLiteral("/p/1/2/3"), tileReply(body, cacheControl));

    for (int round = 0; round < 2; ++round) {
        // The session ends with each round, taking its memory cache along, so a cached second
        // answer has to come from disk.
        const auto session = newSession();
        const auto result = awaitTask(session->get(requestFor(QStringLiteral("/p/1/2/3"), policy)));
        QVERIFY(result);
        QVERIFY(result->isSuccess());
        QCOMPARE(result->response().body, body);
    }
    QCOMPARE(m_service.requestCount(QStringLiteral("/p/1/2/3")), serverRequests);
}

void TileSessionTest::cachedTilesServedWithTheServiceStopped_data()
{
    QTest::addColumn<HttpRequest::CachePolicy>("policy");
    QTest::addColumn<bool>("restart");

    using Policy = HttpRequest::CachePolicy;
    QTest::newRow("cached data, same session") << Policy::returnCacheDataElseLoad << false;
    QTest::newRow("cached data, after a restart") << Policy::returnCacheDataElseLoad << true;
    QTest::newRow("protocol, same session") << Policy::useProtocolCachePolicy << false;
    QTest::newRow("protocol, after a restart") << Policy::useProtocolCachePolicy << true;
}

void TileSessionTest::cachedTilesServedWithTheServiceStopped()
{
    QFETCH(HttpRequest::CachePolicy, policy);
    QFETCH(bool, restart);
    // A service of its own, since it is destroyed halfway through the test.
    auto service = std::make_unique<FakeDovrelService>(FakeDovrelService::Transport::http);
    QCOMPARE(service->start(), QString());
    const QByteArray body = tileBytes("offline");
    // No freshness given: the protocol policy asks the network again and must fall back.
    service->setReply(QStringLiteral("/o/4/5/6"), tileReply(body));
    HttpRequest request = TileSession::request(service->url(QStringLiteral("/o/4/5/6")));
    request.cachePolicy = policy;
    // Built while the service exists, because url() needs it; the path is one that is never
    // fetched online.
    HttpRequest missing = TileSession::request(service->url(QStringLiteral("/o/4/5/7")));
    missing.cachePolicy = policy;

    auto session = newSession();
    const auto online = awaitTask(session->get(request));
    QVERIFY(online && online->isSuccess());
    // From here on nothing answers at that address, so a success must come from the cache.
    service.reset();
    // Without a restart the memory copy may answer; with one, only the disk copy is left.
    if (restart)
        session = newSession();

    const auto offline = awaitTask(session->get(request));
    QVERIFY(offline);
    QVERIFY2(offline->isSuccess(), qPrintable(offline->isFailure() ? offline->failure().description : QString()));
    QCOMPARE(offline->response().body, body);
    // The headers are stored along with the body, and a cached answer gives them back.
    QCOMPARE(offline->response().header("Content-Type"), QByteArray("image/png"));
    // A tile never seen still fails.
    const auto unseen = awaitTask(session->get(missing));
    QVERIFY(unseen);
    QVERIFY(unseen->isFailure());
    QCOMPARE(unseen->failure().kind, HttpFailure::Kind::cannotConnect);
}

void TileSessionTest::unusableAnswersAreNotCached_data()
{
    QTest::addColumn<FakeReply>("first");

    // Success status with the wrong type, as a page put in the way by a network would have.
    QTest::newRow("HTML page with 200") << FakeReply::ok("<html>blocked</html>", "text/html");
    QTest::newRow("empty image") << FakeReply::ok({}, "image/png");
    QTest::newRow("404") << FakeReply::withStatus(404, "no tile");
    // The body, type and a day of freshness would all allow storing, so the status alone has to
    // rule it out.
    QTest::newRow("503 with an image type") << [] {
        FakeReply reply = tileReply(tileBytes("busy"), "max-age=86400");
        reply.status = 503;
        return reply;
    }();
}

void TileSessionTest::unusableAnswersAreNotCached()
{
    // An answer the map cannot draw is not kept, or the map would be served it for ever.
    QFETCH(FakeReply, first);
    const auto session = newSession();
    m_service.setReply(QStringLiteral("/u/1/1/1"), first);
    const auto bad = awaitTask(session->get(requestFor(QStringLiteral("/u/1/1/1"))));
    // Only completion is checked, because the rows differ in whether the answer counts as a
    // failure.
    QVERIFY(bad);

    const QByteArray body = tileBytes("good");
    m_service.setReply(QStringLiteral("/u/1/1/1"), tileReply(body));
    const auto good = awaitTask(session->get(requestFor(QStringLiteral("/u/1/1/1"))));
    QVERIFY(good && good->isSuccess());
    QCOMPARE(good->response().body, body);
    // The default policy would have returned a kept answer without asking, leaving the count at 1.
    QCOMPARE(m_service.requestCount(QStringLiteral("/u/1/1/1")), 2);
}

void TileSessionTest::failedDownloadKeepsTheCachedCopy_data()
{
    QTest::addColumn<FakeReply>("refresh");
    QTest::addColumn<int>("status"); // what the failed refresh gives; 0: the cached copy

    QTest::newRow("500") << FakeReply::withStatus(500, "broken") << 500;
    QTest::newRow("404") << FakeReply::withStatus(404, "gone") << 404;
    QTest::newRow("body cut short") << [] {
        FakeReply reply = tileReply(tileBytes("new", 4000));
        // The reply stops after 100 of its 4000 bytes, so a valid status line has arrived but the
        // transfer breaks.
        reply.truncateBodyAt = 100;
        return reply;
    }() << 0;
    QTest::newRow("dropped connection") << FakeReply::dropped() << 0;
}

void TileSessionTest::failedDownloadKeepsTheCachedCopy()
{
    QFETCH(FakeReply, refresh);
    QFETCH(int, status);
    auto service = std::make_unique<FakeDovrelService>(FakeDovrelService::Transport::http);
    QCOMPARE(service->start(), QString());
    const QByteArray body = tileBytes("kept");
    service->setReply(QStringLiteral("/k/2/2/2"), tileReply(body));
    HttpRequest request = TileSession::request(service->url(QStringLiteral("/k/2/2/2")));
    // With no freshness given, this policy makes the second get() go to the network. The default
    // policy would return the stored tile and never meet the failure.
    request.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    const auto session = newSession();
    const auto stored = awaitTask(session->get(request));
    QVERIFY(stored && stored->isSuccess());

    // The server's answer is passed on; a broken transfer gives the cached copy ...
    service->setReply(QStringLiteral("/k/2/2/2"), refresh);
    const auto refreshed = awaitTask(session->get(request));
    // hasResponse() also holds for the 404 and 500 rows, where there is an answer but no success.
    QVERIFY(refreshed && refreshed->hasResponse());
    if (status != 0) {
        QCOMPARE(refreshed->response().statusCode, status);
    } else {
        QCOMPARE(refreshed->response().statusCode, 200);
        QCOMPARE(refreshed->response().body, body);
    }
    // A lower bound, so a request sent again after a dropped connection does not fail the test.
    QCOMPARE(service->requestCount(QStringLiteral("/k/2/2/2")) >= 2, true);

    // ... and the good copy still serves the map offline, from memory and from disk.
    service.reset();
    const auto offline = awaitTask(session->get(request));
    QVERIFY(offline && offline->isSuccess());
    QCOMPARE(offline->response().body, body);
    // A new session has nothing in memory, which leaves the disk as the source.
    const auto restarted = newSession();
    const auto fromDisk = awaitTask(restarted->get(request));
    QVERIFY(fromDisk && fromDisk->isSuccess());
    QCOMPARE(fromDisk->response().body, body);
}

void TileSessionTest::memoryCacheKeepsTheLatestTilesWithinItsSize()
{
    // Room for two tiles of 1000 bytes in memory; the disk copy is removed behind the session's
    // back, so only what memory kept can still be served.
    const auto session = newSession(2500);
    for (int i = 0; i < 3; ++i)
        m_service.setReply(QStringLiteral("/m/%1").arg(i), tileReply(tileBytes(QByteArray::number(i), 1000)));
    for (int i = 0; i < 3; ++i) {
        const auto result = awaitTask(session->get(requestFor(QStringLiteral("/m/%1").arg(i))));
        QVERIFY(result && result->isSuccess());
    }
    QVERIFY(session->cache().memoryBytes() <= 2500);
    // The disk holds all three tiles, so the memory limit does not apply to it. The figure is a
    // lower bound, as stored headers may add to the bodies.
    QVERIFY(session->cache().cacheSize() >= 3000);
    QVERIFY(QDir(cacheFolder()).removeRecursively());

    m_service.clearReplies(); // the network now answers 404
    // Tile 0 is asked for first. Its 404 is not stored, so it does not push tiles 1 and 2 out of
    // memory.
    const QList<bool> servedFromMemory = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        const auto result = awaitTask(session->get(requestFor(QStringLiteral("/m/%1").arg(i))));
        QVERIFY(result);
        QCOMPARE(result->isSuccess(), servedFromMemory.at(i));
        if (servedFromMemory.at(i))
            QCOMPARE(result->response().body, tileBytes(QByteArray::number(i), 1000));
    }
}

void TileSessionTest::credentialsAreLeftOutOfTheCache()
{
    // A distinctive text, so that finding it in a file cannot be chance.
    const QByteArray secret = "pk.SECRET-4711-token";
    const QByteArray body = tileBytes("secret");
    m_service.setReply(QStringLiteral("/s/3/4/5"), tileReply(body, "max-age=86400"));
    {
        // The inner scope closes the session before the files are read, so nothing is still being
        // written.
        const auto session = newSession();
        const auto result = awaitTask(
            session->get(requestFor(QStringLiteral("/s/3/4/5?style=x&access_token=") + QString::fromLatin1(secret),
                                    HttpRequest::CachePolicy::useProtocolCachePolicy)));
        QVERIFY(result && result->isSuccess());
    }

    int files = 0;
    QDirIterator it(cacheFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(secret), qPrintable(file.fileName()));
        QVERIFY(!content.contains("access_token"));
        ++files;
    }
    // Guards the loop above: with no file found, its checks would pass without having looked at
    // anything.
    QCOMPARE(files, 1);

    // A new token finds the tiles fetched with the old one.
    const auto session = newSession();
    const auto again = awaitTask(session->get(requestFor(QStringLiteral("/s/3/4/5?style=x&access_token=other"),
                                                         HttpRequest::CachePolicy::useProtocolCachePolicy)));
    QVERIFY(again && again->isSuccess());
    QCOMPARE(again->response().body, body);
    // The day of freshness lets the second token be answered from the cache, so the count for the
    // path stays at 1. Had the token been part of the key, it would be 2.
    QCOMPARE(m_service.requestCount(QStringLiteral("/s/3/4/5")), 1);
    // Other query items still tell tiles apart.
    QVERIFY(TileCache::keyFor(QUrl(QStringLiteral("https://h/t?style=x&access_token=a"))) !=
            TileCache::keyFor(QUrl(QStringLiteral("https://h/t?style=y&access_token=a"))));
    // When the token is the sole query item the question mark goes too, as QUrl tells an empty
    // query from none.
    QCOMPARE(TileCache::keyFor(QUrl(QStringLiteral("https://h/t/1/2/3?access_token=a"))),
             QUrl(QStringLiteral("https://h/t/1/2/3")));
}

void TileSessionTest::extraCaIsTrusted()
{
    m_service.setReply(QStringLiteral("/ca"), tileReply(tileBytes("ca")));
    // Built without the extra certificate path, so the service's certificate is unknown to it and
    // the connection fails before any HTTP answer.
    TileSession untrusting(cacheFolder());
    const auto refused = awaitTask(untrusting.get(requestFor(QStringLiteral("/ca"))));
    QVERIFY(refused && refused->isFailure());
    QCOMPARE(refused->failure().kind, HttpFailure::Kind::secureConnection);

    const auto trusting = newSession();
    // An empty text means the extra certificate was taken in; checking it first separates a
    // loading problem from a failed connection.
    QCOMPARE(trusting->trustError(), QString());
    const auto accepted = awaitTask(trusting->get(requestFor(QStringLiteral("/ca"))));
    QVERIFY(accepted && accepted->isSuccess());
}

// Sets up a QCoreApplication, whose event loop the network and timers need, without requiring a
// display. The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TileSessionTest)
#include "TileSessionTest.moc"
