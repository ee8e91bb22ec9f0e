#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

// A place found by a place search, as the place results list it. Identity by `id`, which is
// new for every result; equality and hashing over all fields.
struct PlaceResult {
    QUuid id;
    QString name;    // "Place" when the service named none
    QString address; // the service's one-line title, or ""
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const PlaceResult &, const PlaceResult &) = default;
};

size_t qHash(const PlaceResult &result, size_t seed = 0) noexcept;
