#pragma once

#include "core/MacRepeater.h"

#include <QString>

namespace RepeaterSourcesMerge {

// What makes two records the same repeater. Callsign and mode are compared in lower
// case, encode and decode as written, numbers exactly; id, city, notes, operational state
// and page address play no part.
struct Site {
    QString callsign; // lower case
    double latitude = 0;
    double longitude = 0;
    double frequency = 0;
    double offset = 0;
    QString mode; // lower case
    QString encode;
    QString decode;
    bool gmrs = false;

    static Site of(const MacRepeater &repeater);
    // The same, with the mode already in lower case.
    static Site of(const MacRepeater &repeater, QString lowerCaseMode);

    // All nine fields; the numbers first, as they differ most often and are cheapest.
    friend bool operator==(const Site &a, const Site &b)
    {
        return a.frequency == b.frequency && a.latitude == b.latitude && a.longitude == b.longitude &&
               a.offset == b.offset && a.gmrs == b.gmrs && a.callsign == b.callsign && a.mode == b.mode &&
               a.encode == b.encode && a.decode == b.decode;
    }
};

// Agrees with the equality; the same value as SiteSet uses for the site.
size_t qHash(const Site &site, size_t seed = 0) noexcept;

} // namespace RepeaterSourcesMerge
