#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QUrl>

// One request as the fake service received it.
struct RecordedRequest {
    QByteArray method;
    QUrl url;     // path and query as sent
    QString path; // decoded path without query
    QList<QPair<QByteArray, QByteArray>> headers;

    // Empty when the header was not sent.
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

Q_DECLARE_METATYPE(RecordedRequest)
