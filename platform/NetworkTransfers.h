#pragma once

#include "platform/HttpRequest.h"
#include "platform/HttpResult.h"

#include <QAbstractNetworkCache>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>

// The HTTP transfers of one thread: a QNetworkAccessManager and the GET requests it runs
// (time-outs, byte cap, cancellation, redirects, the given TLS settings). Lives on the thread
// whose event loop runs the transfers; get() is called there and its task completes there,
// always from the event loop. NetworkHttpClient runs one on a thread of its own.
class NetworkTransfers : public QObject
{
public:
    explicit NetworkTransfers(QSslConfiguration sslConfiguration, QObject *parent = nullptr);
    ~NetworkTransfers() override;

    QCoro::Task<HttpResult> get(HttpRequest request);

    // The manager's cache; it takes ownership. Must live on this object's thread.
    void setCache(QAbstractNetworkCache *cache);

private:
    QNetworkAccessManager *m_manager;
    QSslConfiguration m_sslConfiguration;
};
