#pragma once

#include "platform/HttpClient.h"

#include <QAbstractNetworkCache>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QThread>

#include <memory>

class NetworkTransfers;

// HttpClient on one QNetworkAccessManager: the application's shared HTTP session.
//
// Lives on the main thread, created once at start and kept until the process ends (it must
// outlive every request). The transfers run on a thread of the client's own, so receiving and
// decrypting a large body never holds up the main thread; only the finished result reaches
// it, from its event loop. A client given a cache runs its transfers on the main thread
// instead, where the cache lives. Certificates are always verified: against the system's
// CAs, plus one extra CA certificate when a CA file is given (tests and the demo service).
// HTTP/2 is not used; redirects are followed unless they lead to a less secure scheme, to an
// address with a user name or password, or (with an Authorization header) to another server.
class NetworkHttpClient : public QObject, public HttpClient
{
    Q_OBJECT

public:
    explicit NetworkHttpClient(const QString &caFile = {}, QObject *parent = nullptr);
    ~NetworkHttpClient() override;

    QCoro::Task<HttpResult> get(HttpRequest request) override;

    // Answers from and saves into cache as each request's cache policy allows (without one,
    // nothing is cached). The client takes ownership; set it before the first request. The
    // cache lives on this thread, and so do the transfers from then on.
    void setCache(QAbstractNetworkCache *cache);

    // Empty unless a CA file was given and holds no readable PEM certificate; such a file adds
    // no trust and requests still verify against the system's CAs.
    const QString &trustError() const { return m_trustError; }

    // The TLS settings every request uses; also for other network users (tiles, web views) that
    // must trust the same CAs.
    const QSslConfiguration &sslConfiguration() const { return m_sslConfiguration; }

    // The system's CAs plus the certificates in caFile (PEM). Empty caFile: the default
    // configuration. On a file without certificates, *error is set and the default returned.
    static QSslConfiguration trustingConfiguration(const QString &caFile, QString *error = nullptr);

private:
    QSslConfiguration m_sslConfiguration;
    QString m_trustError;
    // Started with the first request.
    QThread m_thread;
    NetworkTransfers *m_network = nullptr;     // lives on m_thread
    std::unique_ptr<NetworkTransfers> m_local; // once a cache is set
};
