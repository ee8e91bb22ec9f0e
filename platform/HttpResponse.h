#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// What an HTTP server answered: any status code, with the whole body.
struct HttpResponse {
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The address that answered, after redirects.
    QUrl url;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }
};
