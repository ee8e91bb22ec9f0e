#pragma once

#include "map/TileCache.h"
#include "platform/HttpClient.h"
#include "platform/NetworkHttpClient.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

// The one HTTP session of every tile request of the program, with its URL cache (see
// TileCache). The program creates it once and hands it to every tile overlay, so the cache
// outlives overlays and style changes.
//
// At most maximumConnectionsPerHost requests per host are on the network at once; the rest wait
// in order. A request's cancel token drops it from the queue at once, or aborts it once
// running. Answers the cache can give under the request's policy need no connection. When the
// network fails, a cached copy of the tile is served instead, so seen areas work offline.
//
// Main thread only; it must outlive every request it runs (see HttpClient).
class TileSession : public QObject, public HttpClient
{
    Q_OBJECT

public:
    static constexpr int maximumConnectionsPerHost = 2;
    static constexpr int defaultTimeoutMs = 20000;

    // cacheFolder: where the disk cache lives (see defaultCacheFolder). caFile: one extra CA
    // certificate to trust, as for NetworkHttpClient.
    explicit TileSession(const QString &cacheFolder, const QString &caFile = {},
                         qint64 memoryCacheBytes = TileCache::defaultMemoryBytes, QObject *parent = nullptr);
    ~TileSession() override;

    // $XDG_CACHE_HOME/Vantoro/Vantoro.TopographicTiles.
    static QString defaultCacheFolder();

    // A request with the session's defaults: 20 s time-out, cached data when present.
    static HttpRequest request(const QUrl &url);

    QCoro::Task<HttpResult> get(HttpRequest request) override;

    // Empty unless the CA file holds no readable certificate (see NetworkHttpClient).
    const QString &trustError() const { return m_client.trustError(); }

    TileCache &cache() { return *m_cache; }
    // Requests of a host on the network now, and waiting for a connection ("host:port").
    int runningRequests(const QString &hostKey) const;
    int waitingRequests(const QString &hostKey) const;
    static QString hostKey(const QUrl &url);

private:
    class Ticket;
    class SlotGuard;
    struct Host {
        int running = 0;
        std::deque<std::shared_ptr<Ticket>> waiting;
    };

    QCoro::Task<bool> acquire(QString key, std::shared_ptr<CancelToken> cancel);
    void release(const QString &key);
    // The cached tile the request's policy allows without the network.
    std::optional<HttpResponse> answerFromCache(const HttpRequest &request);

    NetworkHttpClient m_client;
    TileCache *m_cache; // owned by m_client
    QHash<QString, Host> m_hosts;
    // Requests on the network per cache key.
    QHash<QUrl, int> m_fetching;
};
