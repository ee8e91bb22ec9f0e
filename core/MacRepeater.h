#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <functional>

// One repeater, from any source. Frequencies and offsets are in hertz, coordinates in
// degrees (WGS-84). `pageURL` holds the absolute text of the repeater's web page, or is
// empty when the record has none (only cache data can lack it).
struct MacRepeater {
    QString id;
    QString callsign;
    QString city;
    double frequency = 0;
    double offset = 0;
    double latitude = 0;
    double longitude = 0;
    bool operational = false;
    QString mode;
    QString encode;
    QString decode;
    QString notes;
    bool isGMRS = false;
    QString pageURL;

    bool hasPageURL() const { return !pageURL.isEmpty(); }
    QUrl pageUrl() const { return hasPageURL() ? QUrl(pageURL) : QUrl(); }

    friend bool operator==(const MacRepeater &, const MacRepeater &) = default;
};

// Only relocatable members, so lists grow by moving memory instead of element by element.
Q_DECLARE_TYPEINFO(MacRepeater, Q_RELOCATABLE_TYPE);

size_t qHash(const MacRepeater &repeater, size_t seed = 0) noexcept;

using MacRepeaterList = QList<MacRepeater>;

template <>
struct std::hash<MacRepeater> {
    size_t operator()(const MacRepeater &repeater) const noexcept { return qHash(repeater); }
};

Q_DECLARE_METATYPE(MacRepeater)
