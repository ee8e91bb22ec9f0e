#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

class ServiceEndpoints;

// The value an elevation-profile window is opened with: point 1 is the user's position,
// point 2 the repeater's. Equal when every field is equal, the doubles compared as numbers
// (0.0 equals -0.0); the hash agrees with that.
struct TerrainRequest {
    QString callsign;
    double latitude1 = 0;
    double longitude1 = 0;
    double latitude2 = 0;
    double longitude2 = 0;

    friend bool operator==(const TerrainRequest &, const TerrainRequest &) = default;

    // The service's SVG image of the terrain between the two points.
    QUrl profileURL(const ServiceEndpoints &endpoints) const;
    // "Elevation Profile — " and the callsign.
    QString windowTitle() const;

    // {"callsign", "latitude1", "longitude1", "latitude2", "longitude2"}.
    QJsonObject toJson() const;
    // Nothing unless all five members are present with their JSON types.
    static std::optional<TerrainRequest> fromJson(const QJsonObject &object);
    static std::optional<TerrainRequest> fromJson(const QByteArray &json);
};

size_t qHash(const TerrainRequest &request, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(TerrainRequest)
