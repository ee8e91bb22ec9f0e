#pragma once

#include "core/CancellationCheck.h"
#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "core/RepeaterSearchIndex.h"
#include "core/RepeaterSelection.h"

#include <QString>

#include <memory>
#include <optional>

// The two lists derived from the merged repeaters: the nearby list (the repeaters the
// main window lists, nearest to the map centre first) and the map set (the repeaters the map
// draws). Both follow the search text and the three show settings.

enum class FilterMode {
    // Nearby list: within 50 km of the centre while the search text is blank, every match
    // otherwise; nearest first, equal distances by id.
    list,
    // Map set: every match, in the order of the repeaters; no distances.
    map,
};

// What one search works on, captured when it is scheduled and never changed afterwards.
struct SearchSnapshot {
    // The merged repeaters, prepared once per data change and shared by every search of it.
    std::shared_ptr<const RepeaterSearchIndex> repeaters;
    QString query; // as typed, untrimmed
    GeoCoordinate center;
    bool showAmateur = true;
    bool showGMRS = true;
    bool showUnavailable = false;
};

namespace RepeaterSearch {

inline constexpr double kNearbyRadiusMeters = 50000;
// A typed megahertz value finds a repeater whose output or input lies closer than this.
inline constexpr double kFrequencyToleranceHz = 100;

// The repeaters of the snapshot that pass its filters, in the mode's order, picked from the
// snapshot's list without copying them, or nothing once isCancelled reports cancellation.
// It is asked before the first record, after every 128 records, after the loop and after
// sorting (also in map mode, which does not sort), and while the snapshot's index is being
// prepared, if this call prepares it.
//
// A record passes when its kind is shown (GMRS or amateur), it is operational or off-air
// repeaters are shown, and, for a search text that is not blank after trimming: the folded
// text occurs in "callsign city mode notes" (see RepeaterSearchIndex::folded), or the text
// as a whole is a number of megahertz within 100 Hz of the output or the input frequency.
// Distances are great-circle metres from the centre; a record without a finite position is
// infinitely far.
std::optional<RepeaterSelection> filterRepeaters(const SearchSnapshot &snapshot, FilterMode mode,
                                                 const CancellationCheck &isCancelled = {});

// The text that names the inputs of a map search: data revision, the three show settings
// ("true"/"false") and the untrimmed query, joined by ":", e.g. "7:true:true:false:146.94".
// The centre is not part of it, since it does not change the map set.
QString mapFilterKey(qint64 dataRevision, const SearchSnapshot &snapshot);

} // namespace RepeaterSearch
