#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

// Every address on the Dovrel service, built from the one service host value.
class ServiceEndpoints
{
public:
    explicit ServiceEndpoints(QString serviceHost);

    const QString &serviceHost() const { return m_serviceHost; }
    // The host name alone, lower case, without port.
    QString hostName() const;

    QUrl amateurDirectory() const;
    QUrl repositoryIndex() const;
    QUrl updateCheck() const;
    QUrl radioInstructions() const;
    QUrl terrainProfile(double latitude1, double longitude1, double latitude2, double longitude2) const;

    // Pages opened in the user's browser.
    QUrl repeaterPage(QStringView number) const;
    QUrl gmrsPage() const;
    QUrl addRepeaterPage(double latitude, double longitude) const;
    // The "comment" sub-page of a repeater page.
    static QUrl commentPage(const QUrl &pageUrl);

    // Absolute https address text on the service host for a path starting with "/".
    QString urlText(QStringView path) const;

private:
    QUrl url(const QString &path) const;

    QString m_serviceHost;
    QString m_base; // "https://host[:port]"
};
