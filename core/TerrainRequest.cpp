/*
 * Turns a terrain request into the profile address, a window title, JSON and a hash, and reads it
 * back from JSON. The byte overload of fromJson parses the text and passes the object to the other
 * overload, which checks each member. Writing and reading share the key constants, so the member
 * names cannot drift apart.
 */
#include "core/TerrainRequest.h"

#include "core/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QString kCallsign = QStringLiteral("callsign");
const QString kLatitude1 = QStringLiteral("latitude1");
const QString kLongitude1 = QStringLiteral("longitude1");
const QString kLatitude2 = QStringLiteral("latitude2");
const QString kLongitude2 = QStringLiteral("longitude2");

// -0.0 hashes like 0.0, since the two compare equal.
double hashable(double value)
{
    // The comparison holds for both zeros, so either gives 0.0; other values, NaN included, pass
    // through unchanged.
    return value == 0 ? 0.0 : value;
}

} // namespace

QUrl TerrainRequest::profileURL(const ServiceEndpoints &endpoints) const
{
    return endpoints.terrainProfile(latitude1, longitude1, latitude2, longitude2);
}

QString TerrainRequest::windowTitle() const
{
    return QStringLiteral("Elevation Profile \u2014 ") + callsign;
}

QJsonObject TerrainRequest::toJson() const
{
    return QJsonObject{{kCallsign, callsign},
                       {kLatitude1, latitude1},
                       {kLongitude1, longitude1},
                       {kLatitude2, latitude2},
                       {kLongitude2, longitude2}};
}

std::optional<TerrainRequest> TerrainRequest::fromJson(const QJsonObject &object)
{
    const QJsonValue name = object.value(kCallsign);
    if (!name.isString())
        return std::nullopt;
    TerrainRequest request;
    request.callsign = name.toString();
    for (const auto &[key, field] :
         {std::pair{&kLatitude1, &request.latitude1}, std::pair{&kLongitude1, &request.longitude1},
          std::pair{&kLatitude2, &request.latitude2}, std::pair{&kLongitude2, &request.longitude2}}) {
        const QJsonValue value = object.value(*key);
        // A missing key reads as undefined and fails here, as do null and a number in quotes such
        // as "47.5". The half-filled request is then dropped.
        if (!value.isDouble())
            return std::nullopt;
        *field = value.toDouble();
    }
    return request;
}

std::optional<TerrainRequest> TerrainRequest::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON can still be an array, which parses without error but has no members to read.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

// Each result seeds the next step, so the order of the fields matters. Equal requests must hash
// alike, so add a field here only if operator== compares it too.
size_t qHash(const TerrainRequest &request, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, request.callsign);
    seed = combine(seed, hashable(request.latitude1));
    seed = combine(seed, hashable(request.longitude1));
    seed = combine(seed, hashable(request.latitude2));
    seed = combine(seed, hashable(request.longitude2));
    return seed;
}
