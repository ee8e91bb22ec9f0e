#pragma once

#include "core/MacRepeater.h"

#include <QSet>
#include <QString>

// Drops later copies of a repeater that several lists carry.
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

    // All nine fields; the numbers first, as they differ most often and are cheapest.
    friend bool operator==(const Site &a, const Site &b)
    {
        return a.frequency == b.frequency && a.latitude == b.latitude && a.longitude == b.longitude &&
               a.offset == b.offset && a.gmrs == b.gmrs && a.callsign == b.callsign && a.mode == b.mode &&
               a.encode == b.encode && a.decode == b.decode;
    }
};

size_t qHash(const Site &site, size_t seed = 0) noexcept;

// The repeaters whose site is not yet in `seen`, in input order: the first repeater of
// each site wins. `seen` is owned by the caller and afterwards holds the sites of every
// input repeater; pass an empty set to deduplicate one list.
MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, QSet<Site> &seen);

} // namespace RepeaterSourcesMerge
