#include "platform/NetworkHttpClient.h"

#include "platform/CancelToken.h"
#include "platform/NetworkTransfers.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPromise>
#include <QSslCertificate>

#include <chrono>

namespace {

// Results are handed back from the event loop even when known at once, so callers never
// see their continuation run inside their own call.
QCoro::Task<HttpResult> deferred(HttpResult result)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return result;
}

using Promise = QPromise<std::optional<HttpResult>>;

// Runs on the network thread: the transfer, then its result handed to the waiting thread.
QCoro::Task<> transfer(NetworkTransfers &transfers, HttpRequest request, std::shared_ptr<Promise> promise)
{
    QCoro::Task<HttpResult> getting = transfers.get(std::move(request));
    HttpResult result = co_await getting;
    promise->addResult(std::optional<HttpResult>(std::move(result)));
    promise->finish();
}

} // namespace

NetworkHttpClient::NetworkHttpClient(const QString &caFile, QObject *parent)
    : QObject(parent)
{
    m_sslConfiguration = trustingConfiguration(caFile, &m_trustError);
}

NetworkHttpClient::~NetworkHttpClient()
{
    if (!m_network)
        return;
    // The transfers end on their own thread, before it stops.
    QMetaObject::invokeMethod(
        m_network, [network = m_network] { delete network; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void NetworkHttpClient::setCache(QAbstractNetworkCache *cache)
{
    if (!m_local)
        m_local = std::make_unique<NetworkTransfers>(m_sslConfiguration);
    m_local->setCache(cache);
}

QSslConfiguration NetworkHttpClient::trustingConfiguration(const QString &caFile, QString *error)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (caFile.isEmpty())
        return configuration;
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (extra.isEmpty()) {
        if (error)
            *error = QStringLiteral("No CA certificate could be read from \"%1\".").arg(caFile);
        return configuration;
    }
    // addCaCertificates() would switch off the on-demand loading of the system's CAs, so the
    // system list is loaded explicitly and the extra CA added to it.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return configuration;
}

QCoro::Task<HttpResult> NetworkHttpClient::get(HttpRequest request)
{
    if (m_local) {
        QCoro::Task<HttpResult> getting = m_local->get(std::move(request));
        co_return co_await getting;
    }
    const std::shared_ptr<CancelToken> token = request.cancelToken;
    if (token && token->isCancelled())
        co_return co_await deferred(HttpFailure::fromKind(HttpFailure::Kind::cancelled));

    if (!m_network) {
        m_network = new NetworkTransfers(m_sslConfiguration);
        m_network->moveToThread(&m_thread);
        m_thread.setObjectName(QStringLiteral("Network"));
        m_thread.start();
    }

    // The network thread gets a token of its own, which this thread's token cancels there.
    std::shared_ptr<CancelToken> networkToken;
    QObject context;
    if (token) {
        networkToken = CancelToken::create();
        networkToken->moveToThread(&m_thread);
        request.cancelToken = networkToken;
        QObject::connect(token.get(), &CancelToken::cancelled, &context,
                         [weak = std::weak_ptr<CancelToken>(networkToken)] {
                             if (const std::shared_ptr<CancelToken> target = weak.lock())
                                 QMetaObject::invokeMethod(target.get(), [target] { target->cancel(); });
                         });
    }
    networkToken.reset();

    const auto promise = std::make_shared<Promise>();
    promise->start();
    const QFuture<std::optional<HttpResult>> arrival = promise->future();
    QMetaObject::invokeMethod(m_network, [network = m_network, request = std::move(request), promise]() mutable {
        QCoro::Task<> running = transfer(*network, std::move(request), promise);
        Q_UNUSED(running);
    });
    // The first turn of the event loop returns to the caller even when the network thread is
    // done before this thread awaits its result; the future's watcher lives on this thread.
    QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    std::optional<HttpResult> result = co_await arrival;
    if (token)
        QObject::disconnect(token.get(), nullptr, &context, nullptr);

    // A cancel that comes after the last byte but before delivery still wins.
    if (token && token->isCancelled())
        co_return HttpFailure::fromKind(HttpFailure::Kind::cancelled);
    if (!result)
        co_return HttpFailure::fromKind(HttpFailure::Kind::other);
    co_return std::move(*result);
}
