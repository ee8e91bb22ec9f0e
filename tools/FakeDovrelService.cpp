/*
 * Answers HTTP requests on the loopback address from scripted handlers or from files in a folder,
 * and can misbehave on purpose. handleRequest() logs a request, announces it, asks replyFor() for
 * the answer and passes that to deliver(), at once or after a delay. deliver() writes the status
 * line and headers by hand, which is what lets it send wrong lengths, cut bodies short or drop the
 * connection; trickle() takes over when the body goes out in pieces. Scripts, folder and request
 * log are plain members without locking, so the object must be used from its own thread.
 */
#include "tools/FakeDovrelService.h"

#include "tools/DemoDataSet.h"
#include "tools/DemoGeocoder.h"
#include "tools/DemoInstructionArchive.h"
#include "tools/TerrainProfileSvg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// Keyed by lower-case file suffix; fileReply() falls back to application/octet-stream for a suffix
// not listed here.
const QHash<QString, QByteArray> kContentTypes = {
    {QStringLiteral("json"), "application/json"},         {QStringLiteral("csv"), "text/csv; charset=utf-8"},
    {QStringLiteral("zip"), "application/zip"},           {QStringLiteral("svg"), "image/svg+xml"},
    {QStringLiteral("html"), "text/html; charset=utf-8"}, {QStringLiteral("js"), "text/javascript; charset=utf-8"},
    {QStringLiteral("css"), "text/css; charset=utf-8"},   {QStringLiteral("png"), "image/png"},
    {QStringLiteral("txt"), "text/plain; charset=utf-8"},
};

// Only these types have the address placeholder replaced; other files, such as images and
// archives, go out byte for byte.
const QStringList kTextWithServiceUrl = {QStringLiteral("json"), QStringLiteral("csv"), QStringLiteral("html"),
                                         QStringLiteral("js")};

// Clients go by the number, so a status without an entry still gets a usable line, such as
// "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Header names are case-insensitive in HTTP, so a scripted "content-length" also keeps deliver()
// from adding its own.
bool hasHeader(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

} // namespace

FakeDovrelService::FakeDovrelService(Transport transport, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_transport(transport)
{}

FakeDovrelService::~FakeDovrelService() = default;

QString FakeDovrelService::start(quint16 port)
{
    if (m_port != 0)
        return QStringLiteral("The fake service is already listening.");
    // The certificate has to be in place before listening starts, so that the first connection can
    // already be encrypted.
    if (m_transport == Transport::https) {
        const QString error = m_authority.create();
        if (!error.isEmpty())
            return error;
        sslSetup(m_authority.serverCertificate(), m_authority.serverKey());
    }
    // listen() gives 0 on failure, which leaves m_port at its "not started" value, so start() can
    // be tried again with another port.
    m_port = listen(QHostAddress::LocalHost, port);
    if (m_port == 0)
        return QStringLiteral("The fake service could not listen on 127.0.0.1 port %1.").arg(port);
    return {};
}

QString FakeDovrelService::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// Carries the real port only after start() has succeeded; before that the port is 0.
QUrl FakeDovrelService::url(const QString &pathAndQuery) const
{
    const QString scheme = m_transport == Transport::https ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(scheme + QStringLiteral("://") + hostAndPort() + pathAndQuery);
}

QString FakeDovrelService::caCertificatePath() const
{
    return m_transport == Transport::https && m_authority.isValid() ? m_authority.caCertificatePath() : QString();
}

void FakeDovrelService::setReply(const QString &path, const FakeReply &reply)
{
    // A fixed reply is stored as a handler that returns a copy of it, so replyFor() has one kind
    // of script to deal with. A later script for the same path replaces the earlier one.
    m_handlers.insert(path, [reply](const RecordedRequest &) { return reply; });
}

void FakeDovrelService::setHandler(const QString &path, Handler handler)
{
    m_handlers.insert(path, std::move(handler));
}

void FakeDovrelService::removeReply(const QString &path)
{
    m_handlers.remove(path);
}

void FakeDovrelService::clearReplies()
{
    m_handlers.clear();
}

void FakeDovrelService::serveFolder(const QString &folder)
{
    // Resolved once here because fileReply() compares canonical paths with it. A folder that does
    // not exist gives an empty text, which turns file serving off.
    m_folder = QFileInfo(folder).canonicalFilePath();
}

void FakeDovrelService::serveDemoPages()
{
    setHandler(QStringLiteral("/api/topo/v1/svg"), [](const RecordedRequest &request) {
        const QUrlQuery query(request.url);
        double values[4];
        const QString names[4] = {QStringLiteral("lat1"), QStringLiteral("lon1"), QStringLiteral("lat2"),
                                  QStringLiteral("lon2")};
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            // A missing parameter reads as an empty text, which is not a number either, so it also
            // ends in the 400 answer.
            values[i] = query.queryItemValue(names[i]).toDouble(&ok);
            if (!ok)
                return FakeReply::withStatus(400, "lat1, lon1, lat2 and lon2 must be numbers");
        }
        return FakeReply::ok(TerrainProfileSvg::draw(values[0], values[1], values[2], values[3]), "image/svg+xml");
    });
    // The archive is built once, now, and the same bytes answer every later request.
    setReply(QStringLiteral("/api/repeaters/v1/radios"),
             FakeReply::ok(DemoInstructionArchive::build(), "application/zip"));
    // The places are data of the served folder, read on each search.
    setHandler(DemoDataSet::geocoderPath() + QStringLiteral("/search"), [this](const RecordedRequest &request) {
        QFile places(m_folder + u'/' + DemoDataSet::geocoderPlacesFile());
        if (m_folder.isEmpty() || !places.open(QIODevice::ReadOnly))
            return FakeReply::withStatus(404, "No places to search");
        const QString text = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        return FakeReply::ok(DemoGeocoder::answer(places.readAll(), text), "application/json");
    });
}

QList<RecordedRequest> FakeDovrelService::requests(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

int FakeDovrelService::requestCount(const QString &path) const
{
    return static_cast<int>(requests(path).size());
}

bool FakeDovrelService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Logged and announced before the answer is chosen: a directly connected slot already finds
    // the request in the log and can still change the script that answers it.
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.url = request.url();
    recorded.path = request.url().path();
    recorded.headers = request.headers();
    m_requests.append(recorded);
    emit requestReceived(recorded);

    const FakeReply reply = replyFor(recorded);
    if (reply.delayMs <= 0) {
        deliver(socket, recorded.path, reply);
        return true;
    }
    // The reply was chosen before the wait, so script changes made meanwhile do not affect it.
    // With the socket as context, the call is dropped if the socket is destroyed first.
    QTimer::singleShot(reply.delayMs, socket,
                       [this, socket, path = recorded.path, reply] { deliver(socket, path, reply); });
    return true;
}

void FakeDovrelService::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    deliver(socket, request.url().path(), FakeReply::withStatus(404, "Not found"));
}

// A script wins over everything else and gets requests of any method. Without one, a method other
// than GET gives 405 even if no such file exists; only then is the folder tried.
FakeReply FakeDovrelService::replyFor(const RecordedRequest &request) const
{
    const auto handler = m_handlers.constFind(request.path);
    if (handler != m_handlers.cend())
        return (*handler)(request);
    if (request.method != "GET")
        return FakeReply::withStatus(405, "Only GET is served");
    if (!m_folder.isEmpty())
        return fileReply(request.path);
    return FakeReply::withStatus(404, "Not found");
}

FakeReply FakeDovrelService::fileReply(const QString &path) const
{
    const FakeReply notFound = FakeReply::withStatus(404, "Not found");
    // Empty parts vanish, so "/a//b/" means "a/b" and "/" means the served folder itself.
    const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    // Segments that could climb out of the folder or be read differently by the file system are
    // refused before any path is built.
    for (const QString &segment : segments) {
        if (segment == QLatin1String("..") || segment == QLatin1String(".") || segment.contains(u'\\') ||
            segment.contains(QChar(0)))
            return notFound;
    }
    QFileInfo info(m_folder + u'/' + segments.join(u'/'));
    // With several index files the first by name is taken: index.html comes before index.json.
    if (info.isDir()) {
        const QFileInfoList index =
            QDir(info.filePath()).entryInfoList({QStringLiteral("index.*")}, QDir::Files, QDir::Name);
        if (index.isEmpty())
            return notFound;
        info = index.first();
    }
    // Symbolic links must not lead out of the folder.
    const QString canonical = info.canonicalFilePath();
    // The added slash matters: with the folder /srv/demo, a target in /srv/demo-old would
    // otherwise pass the prefix test. A file that does not exist has an empty canonical path and
    // fails here too.
    if (!info.isFile() || !canonical.startsWith(m_folder + u'/'))
        return notFound;
    QFile file(canonical);
    if (!file.open(QIODevice::ReadOnly))
        return notFound;
    // Taken from the requested name, not from a link's target, so the name in the address decides
    // the content type.
    const QString suffix = info.suffix().toLower();
    QByteArray body = file.readAll();
    if (kTextWithServiceUrl.contains(suffix))
        body.replace("{{SERVICE_URL}}", url(QString()).toString(QUrl::StripTrailingSlash).toUtf8());
    return FakeReply::ok(std::move(body), kContentTypes.value(suffix, "application/octet-stream"));
}

void FakeDovrelService::deliver(QTcpSocket *socket, const QString &path, const FakeReply &reply)
{
    if (reply.dropConnection) {
        socket->disconnectFromHost();
        emit replyEnded(path, 0, false);
        return;
    }

    // A limit at or beyond the body's size cuts nothing. For a 10-byte body, 4 sends 4 bytes and
    // counts as truncated, while 10 sends it all and does not.
    const bool truncated = reply.truncateBodyAt >= 0 && reply.truncateBodyAt < reply.body.size();
    const QByteArray body = truncated ? reply.body.left(reply.truncateBodyAt) : reply.body;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // Announces the size of the full body, not of the cut one, so a client can tell that a
    // truncated answer is short.
    if (!reply.closeDelimited && !hasHeader(reply.headers, "Content-Length"))
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    // A truncated answer must close, or the client would wait for the missing bytes; a
    // close-delimited one has no other end mark.
    const bool closeAfter = truncated || reply.closeDelimited;
    if (closeAfter)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    if (reply.chunkBytes > 0 && !body.isEmpty()) {
        trickle(socket, path, body, reply, closeAfter, !truncated);
        return;
    }
    // disconnectFromHost() lets data already written go out first, so closing right after the
    // write does not lose the body.
    socket->write(body);
    if (closeAfter)
        socket->disconnectFromHost();
    emit replyEnded(path, body.size(), !truncated);
}

void FakeDovrelService::trickle(QTcpSocket *socket, const QString &path, const QByteArray &body, const FakeReply &reply,
                                bool closeAfter, bool wholeBody)
{
    // Shared by the timer and disconnect callbacks. Either can end the answer, and the flag makes
    // sure replyEnded is emitted just once.
    struct Progress {
        qint64 sent = 0;
        bool ended = false;
    };
    auto progress = std::make_shared<Progress>();
    // Owned by the socket, so the sending cannot outlive the connection object.
    auto *timer = new QTimer(socket);
    timer->setInterval(qMax(0, reply.chunkIntervalMs));

    const auto end = [this, progress, path, timer](bool complete) {
        if (progress->ended)
            return;
        progress->ended = true;
        timer->stop();
        timer->deleteLater();
        emit replyEnded(path, progress->sent, complete);
    };
    connect(socket, &QAbstractSocket::disconnected, timer, [end] { end(false); });
    connect(timer, &QTimer::timeout, socket,
            [socket, body, chunk = reply.chunkBytes, endless = reply.endless, closeAfter, wholeBody, progress, end] {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    end(false);
                    return;
                }
                if (endless) {
                    // Only as fast as the client reads, so the server's own memory stays small.
                    if (socket->bytesToWrite() < 4 * chunk) {
                        socket->write(body.left(chunk));
                        // The piece is no longer than the body, so a 3-byte body with chunks of 10
                        // adds 3. This branch never finishes by itself; only a lost connection
                        // ends it.
                        progress->sent += qMin<qint64>(chunk, body.size());
                    }
                    return;
                }
                // A 10-byte body in chunks of 4 goes out as 4, 4 and 2 bytes, the first one after
                // a full interval; then sent reaches 10 and the answer ends.
                const QByteArray piece = body.mid(progress->sent, chunk);
                socket->write(piece);
                progress->sent += piece.size();
                if (progress->sent >= body.size()) {
                    if (closeAfter)
                        socket->disconnectFromHost();
                    // A body that was cut beforehand is reported as incomplete even though all its
                    // pieces were sent.
                    end(wholeBody);
                }
            });
    timer->start();
}
