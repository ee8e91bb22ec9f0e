#pragma once

#include "tools/FakeReply.h"
#include "tools/LocalCertificateAuthority.h"
#include "tools/RecordedRequest.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>

class QTcpSocket;

// A stand-in for the Dovrel web service on 127.0.0.1, for tests and the demo.
//
// Serves HTTPS with a certificate made at start by its own throw-away CA (caCertificatePath()
// is what a client must trust), or plain HTTP. Every path can be scripted: status, body,
// headers, a delay, a dropped connection, a truncated or slowly trickled body. Paths without
// a script are looked up in the folder given to serveFolder(), else answered with 404. Every
// request is logged. Lives on the thread that created it (the main thread in tests).
class FakeDovrelService : public QAbstractHttpServer
{
    Q_OBJECT

public:
    enum class Transport { https, http };
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    explicit FakeDovrelService(Transport transport = Transport::https, QObject *parent = nullptr);
    ~FakeDovrelService() override;

    // Makes the certificates (https) and listens on 127.0.0.1; port 0 picks a free port.
    // Returns an empty text on success, otherwise what went wrong.
    QString start(quint16 port = 0);

    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT", the form of a service host setting.
    QString hostAndPort() const;
    // Absolute address of a path (with query) on this service.
    QUrl url(const QString &pathAndQuery) const;
    // PEM file of the CA that signed the server certificate; empty for plain HTTP.
    QString caCertificatePath() const;

    void setReply(const QString &path, const FakeReply &reply);
    void setHandler(const QString &path, Handler handler);
    void removeReply(const QString &path);
    void clearReplies();

    // Answers unscripted GETs with the file at that path under `folder` (a folder path: its
    // first "index.*" file). In .json, .csv, .html and .js files "{{SERVICE_URL}}" becomes the
    // service's own address, so data can name files on the service before its port is known.
    void serveFolder(const QString &folder);

    // Answers the elevation profile (an SVG of a made-up terrain between the requested
    // points), the radio instruction archive (our own pages showing the injected values) and
    // the demo geocoder's searches (the places of the served folder, see DemoDataSet), as the
    // demo uses them.
    void serveDemoPages();

    const QList<RecordedRequest> &requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString &path) const;
    int requestCount(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const RecordedRequest &request);
    // An answer ended: the whole body was handed to the connection (complete), or the
    // connection closed or was dropped first. bodyBytesSent counts what was handed over.
    void replyEnded(const QString &path, qint64 bodyBytesSent, bool complete);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    FakeReply replyFor(const RecordedRequest &request) const;
    FakeReply fileReply(const QString &path) const;
    void deliver(QTcpSocket *socket, const QString &path, const FakeReply &reply);
    void trickle(QTcpSocket *socket, const QString &path, const QByteArray &body, const FakeReply &reply,
                 bool closeAfter, bool wholeBody);

    Transport m_transport;
    LocalCertificateAuthority m_authority;
    quint16 m_port = 0;
    QHash<QString, Handler> m_handlers;
    QString m_folder;
    QList<RecordedRequest> m_requests;
};
