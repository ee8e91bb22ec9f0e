#pragma once

#include "core/MacRepeater.h"
#include "sources/Site.h"
#include "sources/SiteSet.h"

#include <QSet>

// Drops later copies of a repeater that several lists carry.
namespace RepeaterSourcesMerge {

// The repeaters whose site is not yet in `seen`, in input order: the first repeater of
// each site wins. `seen` is owned by the caller and afterwards holds the sites of every
// input repeater; pass an empty set to deduplicate one list, or the same set to several
// calls to deduplicate lists one after another. SiteSet is the faster set; a QSet of
// sites gives the same result.
MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, SiteSet &seen);
MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, QSet<Site> &seen);

// The same for the concatenation of `lists`, built without copying every repeater into
// that concatenation first. When only one list keeps repeaters the result shares it.
MacRepeaterList uniqueRepeatersOfLists(const QList<MacRepeaterList> &lists, SiteSet &seen);

} // namespace RepeaterSourcesMerge
