#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <memory>
#include <optional>

class CancelToken;

// One HTTP GET as the callers describe it. A plain value: copy it freely. A user name or
// password in the address is never sent.
struct HttpRequest {
    enum class CachePolicy {
        // Whatever the client's cache allows (the shared client keeps no cache, so: network).
        useProtocolCachePolicy,
        // Never answer from a local cache.
        reloadIgnoringLocalCache,
        // Never answer from a local cache and ask proxies and the server for fresh data
        // ("Cache-Control: no-cache" and "Pragma: no-cache" unless the headers set their own).
        reloadIgnoringLocalAndRemoteCache,
        // Any copy in the client's cache, however old; the network only when there is none.
        returnCacheDataElseLoad,
    };

    static constexpr int defaultTimeoutMs = 60000;

    QUrl url;
    // Sent as given; use setHeader to replace a value (a name listed twice keeps the last).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Longest wait without any progress (connecting, sending or receiving), in milliseconds.
    int timeoutMs = defaultTimeoutMs;
    // Longest the whole request may take, however steadily the bytes arrive, in milliseconds;
    // past it the request fails with HttpFailure::timedOut. Absent: no overall limit.
    std::optional<int> deadlineMs;
    CachePolicy cachePolicy = CachePolicy::useProtocolCachePolicy;
    // Largest accepted body in bytes; a longer body fails with HttpFailure::tooLarge and the
    // transfer is stopped as soon as the limit is passed. Absent: no limit.
    std::optional<qint64> maxBodyBytes;
    // Set to be able to stop the request; cancelling gives HttpFailure::cancelled.
    std::shared_ptr<CancelToken> cancelToken;

    HttpRequest() = default;
    explicit HttpRequest(QUrl requestUrl)
        : url(std::move(requestUrl))
    {}

    void setHeader(const QByteArray &name, const QByteArray &value)
    {
        for (auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                header.second = value;
                return;
            }
        }
        headers.append({name, value});
    }

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }

    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};
