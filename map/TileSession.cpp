/*
 * Answers tile requests from the cache where their policy allows it, and otherwise lines them up
 * per host for a limited number of connections. get() looks in the cache, waits in acquire() for a
 * connection, looks again, fetches through the client and may fall back to a stored copy. A
 * SlotGuard returns the connection through release(), which grants it to the oldest waiting
 * Ticket. The coroutines share the host table and the fetch counts without locks, so all of this
 * has to stay on one thread.
 */
#include "map/TileSession.h"

#include "map/TileCache.h"
#include "platform/AppFolders.h"
#include "platform/CancelToken.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFuture>
#include <QPromise>

#include <chrono>

namespace {

HttpFailure cancelledFailure()
{
    return HttpFailure::fromKind(HttpFailure::Kind::cancelled);
}

// Results known at once still arrive from the event loop (see HttpClient).
QCoro::Task<HttpResult> deferred(HttpResult result)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return result;
}

// Failures after which a cached copy is better than nothing: the network, not the request,
// was at fault.
bool mayFallBackToCache(const HttpRequest &request, const HttpResult &result)
{
    if (!result.isFailure())
        return false;
    const HttpFailure::Kind kind = result.failure().kind;
    // A cancelled load has to end as a failure even when a copy is stored.
    if (kind == HttpFailure::Kind::cancelled || kind == HttpFailure::Kind::invalidUrl)
        return false;
    // Requests with another policy keep the failure, just as answerFromCache() gives them no copy.
    return request.cachePolicy == HttpRequest::CachePolicy::useProtocolCachePolicy ||
           request.cachePolicy == HttpRequest::CachePolicy::returnCacheDataElseLoad;
}

} // namespace

// A place in a host's queue. Settled once: granted a connection, or dropped.
class TileSession::Ticket
{
public:
    Ticket() { m_promise.start(); }
    // A ticket that goes away unsettled counts as dropped, and its future still finishes.
    ~Ticket() { settle(false); }

    void settle(bool granted)
    {
        // The first outcome stands: a cancel that comes after the grant changes nothing here.
        if (m_settled)
            return;
        m_settled = true;
        m_granted = granted;
        // Waiters resume from the event loop, never inside release() or cancel().
        m_promise.finish();
    }
    bool isSettled() const { return m_settled; }
    bool isGranted() const { return m_granted; }
    QFuture<void> future() { return m_promise.future(); }

private:
    QPromise<void> m_promise;
    bool m_settled = false;
    bool m_granted = false;
};

// Gives a host's connection back when the request that held it ends, however it ends.
class TileSession::SlotGuard
{
public:
    SlotGuard(TileSession *session, QString key)
        : m_session(session)
        , m_key(std::move(key))
    {}
    ~SlotGuard() { m_session->release(m_key); }
    // A copy would give the same connection back twice and let the host exceed its limit.
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;

private:
    TileSession *m_session;
    QString m_key;
};

TileSession::TileSession(const QString &cacheFolder, const QString &caFile, qint64 memoryCacheBytes, QObject *parent)
    : QObject(parent)
    , m_client(caFile)
    , m_cache(new TileCache(cacheFolder, memoryCacheBytes))
{
    m_client.setCache(m_cache);
}

TileSession::~TileSession() = default;

QString TileSession::defaultCacheFolder()
{
    return AppFolders::cache() + QStringLiteral("/Vantoro.TopographicTiles");
}

HttpRequest TileSession::request(const QUrl &url)
{
    HttpRequest request(url);
    request.timeoutMs = defaultTimeoutMs;
    request.cachePolicy = HttpRequest::CachePolicy::returnCacheDataElseLoad;
    return request;
}

QString TileSession::hostKey(const QUrl &url)
{
    // The port is always part of the key, so an https address for host "tiles" gives "tiles:443"
    // with or without an explicit 443.
    const int defaultPort = url.scheme() == QLatin1String("http") ? 80 : 443;
    return url.host().toLower() + u':' + QString::number(url.port(defaultPort));
}

int TileSession::runningRequests(const QString &key) const
{
    // constFind adds no entry for an unknown host. No entry means an idle host, since release()
    // erases it.
    const auto host = m_hosts.constFind(key);
    return host == m_hosts.cend() ? 0 : host->running;
}

int TileSession::waitingRequests(const QString &key) const
{
    const auto host = m_hosts.constFind(key);
    return host == m_hosts.cend() ? 0 : static_cast<int>(host->waiting.size());
}

QCoro::Task<HttpResult> TileSession::get(HttpRequest request)
{
    const std::shared_ptr<CancelToken> token = request.cancelToken;
    if (token && token->isCancelled()) {
        QCoro::Task<HttpResult> refusing = deferred(cancelledFailure());
        co_return co_await refusing;
    }
    // Without a host there is no queue to join, so the client's own result for such an address is
    // returned.
    if (!request.url.isValid() || request.url.host().isEmpty()) {
        QCoro::Task<HttpResult> rejecting = m_client.get(std::move(request));
        co_return co_await rejecting;
    }

    if (std::optional<HttpResponse> hit = answerFromCache(request)) {
        QCoro::Task<HttpResult> answering = deferred(std::move(*hit));
        co_return co_await answering;
    }

    const QString key = hostKey(request.url);
    QCoro::Task<bool> acquiring = acquire(key, token);
    const bool granted = co_await acquiring;
    if (!granted)
        co_return cancelledFailure();
    // Created only after the grant, because its destructor gives back a connection that must have
    // been counted. From here on every way out returns it.
    const SlotGuard slot(this, key);
    // The waiter resumes some time after its ticket was granted, and a cancel in between no longer
    // changes the ticket.
    if (token && token->isCancelled())
        co_return cancelledFailure();
    // Another request may have brought the tile while this one waited.
    if (std::optional<HttpResponse> hit = answerFromCache(request))
        co_return std::move(*hit);

    const QUrl cacheKey = TileCache::keyFor(request.url);
    // Two requests for one tile can run at once. The count then goes 1, 2, 1, 0, and unfinished
    // downloads are dropped only at 0, so the first to end can't discard what the other is still
    // storing.
    ++m_fetching[cacheKey];
    // The request is passed without a move because the fallback below still needs its address and
    // policy.
    QCoro::Task<HttpResult> fetching = m_client.get(request);
    HttpResult result = co_await fetching;
    if (--m_fetching[cacheKey] == 0) {
        m_fetching.remove(cacheKey);
        m_cache->dropUnfinished(cacheKey);
    }
    if (mayFallBackToCache(request, result)) {
        // Freshness is ignored here: after a network failure an outdated tile is still served.
        if (std::optional<TileCache::Hit> hit = m_cache->lookup(request.url))
            co_return std::move(hit->response);
    }
    co_return result;
}

std::optional<HttpResponse> TileSession::answerFromCache(const HttpRequest &request)
{
    // returnCacheDataElseLoad accepts a stored tile of any age, useProtocolCachePolicy only a
    // fresh one. Other policies skip the lookup.
    const bool anyCopy = request.cachePolicy == HttpRequest::CachePolicy::returnCacheDataElseLoad;
    if (!anyCopy && request.cachePolicy != HttpRequest::CachePolicy::useProtocolCachePolicy)
        return std::nullopt;
    std::optional<TileCache::Hit> hit = m_cache->lookup(request.url);
    if (!hit || !(anyCopy || hit->fresh))
        return std::nullopt;
    return std::move(hit->response);
}

QCoro::Task<bool> TileSession::acquire(QString key, std::shared_ptr<CancelToken> cancel)
{
    // This reference is used only before the co_await below; while the coroutine is suspended,
    // other requests can change the table and leave it dangling.
    Host &host = m_hosts[key];
    // A newcomer joins the queue whenever others wait, so it can't overtake them.
    if (host.running < maximumConnectionsPerHost && host.waiting.empty()) {
        ++host.running;
        co_return true;
    }

    auto ticket = std::make_shared<Ticket>();
    host.waiting.push_back(ticket);
    QObject context; // ends the connection below together with this frame
    if (cancel) {
        QObject::connect(cancel.get(), &CancelToken::cancelled, &context, [this, key, ticket] {
            if (ticket->isSettled())
                return;
            // The host is looked up again because the handler runs later, from the token's signal.
            const auto found = m_hosts.find(key);
            if (found != m_hosts.end())
                std::erase(found->waiting, ticket);
            ticket->settle(false);
        });
    }
    QFuture<void> settled = ticket->future();
    co_await settled;
    // True means release() has already counted the connection for this caller, who must give it
    // back.
    co_return ticket->isGranted();
}

void TileSession::release(const QString &key)
{
    const auto host = m_hosts.find(key);
    if (host == m_hosts.end())
        return;
    --host->running;
    // With 2 running and 3 waiting, the count falls to 1, the first waiter is granted, the count
    // is 2 again and the loop ends with 2 waiting.
    while (host->running < maximumConnectionsPerHost && !host->waiting.empty()) {
        const std::shared_ptr<Ticket> next = host->waiting.front();
        host->waiting.pop_front();
        if (next->isSettled())
            continue;
        // Counted now, not when the waiter resumes, so a request arriving in between can't take
        // the same connection.
        ++host->running;
        next->settle(true);
    }
    // Erasing idle hosts keeps the table from growing with every host ever used.
    if (host->running == 0 && host->waiting.empty())
        m_hosts.erase(host);
}
