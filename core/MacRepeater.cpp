/*
 * Hashes a repeater by folding its fields one after another into a running seed. These are the
 * same members the defaulted equality compares, so equal repeaters get equal hashes from the same
 * starting seed.
 */
#include "core/MacRepeater.h"

size_t qHash(const MacRepeater &r, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, r.id);
    seed = combine(seed, r.callsign);
    seed = combine(seed, r.city);
    seed = combine(seed, r.frequency);
    seed = combine(seed, r.offset);
    seed = combine(seed, r.latitude);
    seed = combine(seed, r.longitude);
    seed = combine(seed, r.operational);
    seed = combine(seed, r.mode);
    seed = combine(seed, r.encode);
    seed = combine(seed, r.decode);
    seed = combine(seed, r.notes);
    seed = combine(seed, r.isGMRS);
    seed = combine(seed, r.pageURL);
    return seed;
}
