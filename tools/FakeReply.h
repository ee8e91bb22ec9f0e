#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

// How the fake service answers one request. A plain value.
struct FakeReply {
    int status = 200;
    QByteArray body;
    // Sent after the status line. Content-Length is added unless listed here (a listed one is
    // sent as given, true or not).
    QList<QPair<QByteArray, QByteArray>> headers;
    // Wait before sending anything.
    int delayMs = 0;
    // Close the connection after the delay without answering.
    bool dropConnection = false;
    // Send the headers and only this many body bytes, then close (negative: the whole body).
    qint64 truncateBodyAt = -1;
    // Send no Content-Length: the body ends when the server closes the connection.
    bool closeDelimited = false;
    // Send the body in pieces of this many bytes, one piece every chunkIntervalMs (0: at once).
    int chunkBytes = 0;
    int chunkIntervalMs = 0;
    // With chunkBytes: send the body over and over until the client goes away (a hostile
    // server's endless answer). Best with closeDelimited.
    bool endless = false;

    static FakeReply ok(QByteArray body, const QByteArray &contentType = "application/octet-stream")
    {
        FakeReply reply;
        reply.body = std::move(body);
        reply.headers = {{"Content-Type", contentType}};
        return reply;
    }
    static FakeReply withStatus(int status, QByteArray body = {})
    {
        FakeReply reply;
        reply.status = status;
        reply.body = std::move(body);
        reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        return reply;
    }
    static FakeReply dropped(int delayMs = 0)
    {
        FakeReply reply;
        reply.dropConnection = true;
        reply.delayMs = delayMs;
        return reply;
    }
    static FakeReply trickled(QByteArray body, int chunkBytes, int chunkIntervalMs)
    {
        FakeReply reply = ok(std::move(body));
        reply.chunkBytes = chunkBytes;
        reply.chunkIntervalMs = chunkIntervalMs;
        return reply;
    }
    static FakeReply endlessBody(int chunkBytes, int chunkIntervalMs)
    {
        FakeReply reply = ok(QByteArray(chunkBytes, 'x'));
        reply.closeDelimited = true;
        reply.endless = true;
        reply.chunkBytes = chunkBytes;
        reply.chunkIntervalMs = chunkIntervalMs;
        return reply;
    }
    static FakeReply redirect(const QByteArray &location, int status = 302)
    {
        FakeReply reply;
        reply.status = status;
        reply.headers = {{"Location", location}};
        return reply;
    }
};

Q_DECLARE_METATYPE(FakeReply)
