#include "sources/RepeaterSourcesMerge.h"

namespace RepeaterSourcesMerge {

Site Site::of(const MacRepeater &r)
{
    // toLower() shares the text without copying when it is already lower case.
    return Site{r.callsign.toLower(), r.latitude, r.longitude, r.frequency, r.offset,
                r.mode.toLower(),     r.encode,   r.decode,    r.isGMRS};
}

size_t qHash(const Site &site, size_t seed) noexcept
{
    // qHash(double) maps -0.0 and 0.0 alike, as equality does.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, site.callsign);
    seed = combine(seed, site.latitude);
    seed = combine(seed, site.longitude);
    seed = combine(seed, site.frequency);
    seed = combine(seed, site.offset);
    seed = combine(seed, site.mode);
    seed = combine(seed, site.encode);
    seed = combine(seed, site.decode);
    seed = combine(seed, site.gmrs);
    return seed;
}

MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, QSet<Site> &seen)
{
    MacRepeaterList unique;
    unique.reserve(repeaters.size());
    seen.reserve(seen.size() + repeaters.size());
    for (const MacRepeater &repeater : repeaters) {
        const qsizetype before = seen.size();
        seen.insert(Site::of(repeater));
        if (seen.size() != before)
            unique.append(repeater);
    }
    return unique;
}

} // namespace RepeaterSourcesMerge
