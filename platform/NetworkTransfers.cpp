#include "platform/NetworkTransfers.h"

#include "platform/CancelToken.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>

namespace {

constexpr int kMaximumRedirects = 10;
// Bounds what the network layer buffers ahead of the reader, so a large body arrives in
// slices with the event loop running between them rather than as one long burst.
constexpr qint64 kReadBufferBytes = 1 << 20;
// Largest body reserved up front from a Content-Length header.
constexpr qint64 kMaximumReserveBytes = qint64(1) << 30;

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// Results are handed back from the event loop even when known at once, so callers never
// see their continuation run inside their own call.
QCoro::Task<HttpResult> deferred(HttpResult result)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return result;
}

HttpFailure::Kind failureKind(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return HttpFailure::Kind::hostNotFound;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailure::Kind::cannotConnect;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return HttpFailure::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::OperationCanceledError: // what setTransferTimeout's abort reports
        return HttpFailure::Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailure::Kind::secureConnection;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return HttpFailure::Kind::badRedirect;
    case QNetworkReply::ProtocolUnknownError:
        return HttpFailure::Kind::invalidUrl;
    default:
        return HttpFailure::Kind::other;
    }
}

// Errors QNetworkAccessManager raises for a complete answer with a 4xx or 5xx status.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::ProtocolInvalidOperationError && error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest networkRequest(const HttpRequest &request, const QSslConfiguration &ssl)
{
    // Credentials were never asked for by anyone; sending them (in clear over http) would leak them.
    QUrl url = request.url;
    url.setUserInfo(QString());
    QNetworkRequest result(url);
    for (const auto &[name, value] : request.headers)
        result.setRawHeader(name, value);
    result.setTransferTimeout(qMax(1, request.timeoutMs));
    // Each redirect is checked by acceptsRedirect before it is followed.
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    result.setMaximumRedirectsAllowed(kMaximumRedirects);
    result.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    result.setSslConfiguration(ssl);

    switch (request.cachePolicy) {
    case HttpRequest::CachePolicy::useProtocolCachePolicy:
        result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
        break;
    case HttpRequest::CachePolicy::reloadIgnoringLocalCache:
        result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        break;
    case HttpRequest::CachePolicy::reloadIgnoringLocalAndRemoteCache:
        result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (!request.hasHeader("Cache-Control"))
            result.setRawHeader("Cache-Control", "no-cache");
        if (!request.hasHeader("Pragma"))
            result.setRawHeader("Pragma", "no-cache");
        break;
    case HttpRequest::CachePolicy::returnCacheDataElseLoad:
        result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
        break;
    }
    return result;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// A redirect is followed to http or https, never from https to plain http, never to an address
// holding a user name or password (the network layer would send them), and never to another
// server when the request carries an Authorization header (it would go along).
bool acceptsRedirect(const QUrl &from, const QUrl &to, bool carriesAuthorization)
{
    const QString scheme = to.scheme();
    if (scheme != u"https" && (scheme != u"http" || from.scheme() == u"https"))
        return false;
    if (!to.userInfo().isEmpty())
        return false;
    const bool sameServer = from.scheme() == to.scheme() && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
                            portOf(from) == portOf(to);
    return sameServer || !carriesAuthorization;
}

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

NetworkTransfers::NetworkTransfers(QSslConfiguration sslConfiguration, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_sslConfiguration(std::move(sslConfiguration))
{
    m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

NetworkTransfers::~NetworkTransfers() = default;

void NetworkTransfers::setCache(QAbstractNetworkCache *cache)
{
    m_manager->setCache(cache);
}

QCoro::Task<HttpResult> NetworkTransfers::get(HttpRequest request)
{
    const std::shared_ptr<CancelToken> token = request.cancelToken;
    if (token && token->isCancelled())
        co_return co_await deferred(HttpFailure::fromKind(HttpFailure::Kind::cancelled));
    if (!isFetchable(request.url))
        co_return co_await deferred(HttpFailure::fromKind(HttpFailure::Kind::invalidUrl));

    const qint64 cap = request.maxBodyBytes.value_or(-1);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager->get(networkRequest(request, m_sslConfiguration)));
    QNetworkReply *const raw = reply.get();
    raw->setReadBufferSize(kReadBufferBytes);
    QByteArray body;
    bool tooLarge = false;
    bool cancelled = false;
    bool timedOut = false;
    bool refusedRedirect = false;

    // The lambdas below touch this frame's locals; `context` ends them together with the frame.
    QObject context;
    const auto abortTooLarge = [&] {
        tooLarge = true;
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &context, [&] {
        if (raw->hasRawHeader("Content-Encoding"))
            return; // a compressed length says nothing about the body's size
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid())
            return;
        const qint64 bytes = length.toLongLong();
        if (cap >= 0 && bytes > cap) {
            if (!tooLarge)
                abortTooLarge();
            return;
        }
        // One allocation instead of a growing buffer copied again and again.
        if (bytes > body.capacity() && bytes <= kMaximumReserveBytes)
            body.reserve(bytes);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &context, [&] {
        if (tooLarge || cancelled || timedOut)
            return;
        const qint64 available = raw->bytesAvailable();
        if (cap >= 0 && body.size() + available > cap) {
            abortTooLarge();
            return;
        }
        const qsizetype start = body.size();
        body.resize(start + available);
        const qint64 read = raw->read(body.data() + start, available);
        body.resize(start + qMax<qint64>(0, read));
    });
    QUrl current = raw->url();
    const bool carriesAuthorization = request.hasHeader("Authorization");
    QObject::connect(raw, &QNetworkReply::redirected, &context, [&](const QUrl &target) {
        const QUrl next = current.resolved(target);
        if (!acceptsRedirect(current, next, carriesAuthorization)) {
            refusedRedirect = true;
            raw->abort();
            return;
        }
        current = next;
        emit raw->redirectAllowed();
    });
    QTimer deadline;
    if (request.deadlineMs) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &context, [&] {
            timedOut = true;
            if (!raw->isFinished())
                raw->abort();
        });
        deadline.start(qMax(1, *request.deadlineMs));
    }
    if (token) {
        QObject::connect(token.get(), &CancelToken::cancelled, &context, [&] {
            // A cancel that comes after the last byte but before delivery still wins.
            cancelled = true;
            if (!raw->isFinished())
                raw->abort();
        });
    }

    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    else
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    QObject::disconnect(raw, nullptr, &context, nullptr);

    if (cancelled || (token && token->isCancelled()))
        co_return HttpFailure::fromKind(HttpFailure::Kind::cancelled);
    if (tooLarge)
        co_return HttpFailure::fromKind(HttpFailure::Kind::tooLarge);
    if (timedOut)
        co_return HttpFailure::fromKind(HttpFailure::Kind::timedOut);
    if (refusedRedirect)
        co_return HttpFailure::fromKind(HttpFailure::Kind::badRedirect);

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if ((error == QNetworkReply::NoError || isHttpStatusError(error)) && status.isValid()) {
        const QByteArray rest = raw->readAll();
        if (cap >= 0 && body.size() + rest.size() > cap)
            co_return HttpFailure::fromKind(HttpFailure::Kind::tooLarge);
        body += rest;
        HttpResponse response;
        response.statusCode = status.toInt();
        response.headers = raw->rawHeaderPairs();
        response.body = std::move(body);
        response.url = raw->url();
        co_return response;
    }
    co_return HttpFailure::fromKind(error == QNetworkReply::NoError ? HttpFailure::Kind::other : failureKind(error));
}
