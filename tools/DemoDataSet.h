#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// A made-up data set of the Dovrel service for the demo: a national amateur directory with
// fictional callsigns ("Q" is no country's call sign prefix), GMRS repositories with their
// index, an update record announcing the next version, the instruction archive and the places
// of the demo geocoder. The same data on every run (a fixed seed).
//
// Files name the service's own address as "{{SERVICE_URL}}", which the fake service fills
// in when it serves them, so the data works on whatever port it is served from.
class DemoDataSet
{
public:
    static constexpr int kAmateurCount = 30000;
    // The centre of the densest area, where the demo opens (Denver).
    static constexpr double kDenseLatitude = 39.7392;
    static constexpr double kDenseLongitude = -104.9903;

    // Paths inside the folder, as the service serves them.
    static QString amateurDirectoryFile() { return QStringLiteral("api/repeaters/v1/index.json"); }
    static QString repositoryIndexFile() { return QStringLiteral("api/repeaters/v1/repo/index.json"); }
    static QString updateRecordFile() { return QStringLiteral("api/updatecheck/mac/index.json"); }
    static QString instructionArchiveFile() { return QStringLiteral("api/repeaters/v1/radios/index.zip"); }
    static QString geocoderPlacesFile() { return QStringLiteral("geocoder/places.json"); }
    // The address path the demo gives the program as its geocoder.
    static QString geocoderPath() { return QStringLiteral("/geocoder"); }
    static QString repositoryFile(const QString &name) { return QStringLiteral("gmrs/%1.csv").arg(name); }

    DemoDataSet();

    // The amateur directory: a JSON array of objects in the service's form (hertz).
    const QByteArray &amateurDirectory() const { return m_amateurDirectory; }
    // Repository name to its CSV text (megahertz).
    const QMap<QString, QByteArray> &gmrsRepositories() const { return m_repositories; }
    // A JSON object naming every repository's CSV address on the service.
    QByteArray repositoryIndex() const;
    // {"version", "message", "link"}: the version after the running one.
    QByteArray updateRecord() const;
    static QString announcedVersion();
    // What the demo geocoder knows: a JSON array of places in the geocoder's answer form.
    static QByteArray geocoderPlaces();

    // Writes every file into `folder` (which must exist); an empty text on success, else
    // what could not be written.
    QString writeTo(const QString &folder) const;

private:
    QByteArray m_amateurDirectory;
    QMap<QString, QByteArray> m_repositories;
};
