#include "sources/RepeaterSourcesMerge.h"

#include "sources/LowerCaseMemo.h"

#include <algorithm>
#include <array>
#include <vector>

namespace RepeaterSourcesMerge {

namespace {

// Copying a record touches the reference counts of all its texts, which lie far apart.
void fetchRecordTexts(const MacRepeater &r)
{
    for (const QString *text : {&r.id, &r.callsign, &r.city, &r.mode, &r.encode, &r.decode, &r.notes, &r.pageURL})
        SiteText::prefetch(text->constData());
}

// `insert` adds a repeater's site and tells whether it was new.
template <typename Insert> MacRepeaterList uniqueWith(const MacRepeaterList &repeaters, Insert &&insert)
{
    const qsizetype count = repeaters.size();
    std::vector<bool> isNew(size_t(count), false);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (insert(repeaters[i])) {
            isNew[size_t(i)] = true;
            ++kept;
        }
    }
    // Without a drop the result is the input itself, which it then shares instead of
    // copying every record.
    if (kept == count)
        return repeaters;
    constexpr qsizetype kAhead = 8;
    MacRepeaterList unique;
    unique.reserve(kept);
    for (qsizetype i = 0; i < count; ++i) {
        if (i + kAhead < count && isNew[size_t(i + kAhead)])
            fetchRecordTexts(repeaters[i + kAhead]);
        if (isNew[size_t(i)])
            unique.append(repeaters[i]);
    }
    return unique;
}

} // namespace

MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, SiteSet &seen)
{
    seen.reserve(seen.size() + repeaters.size());
    // The walk is bound by memory latency: each record's texts and table slot lie far
    // apart. Fetching the texts a few records ahead, and the slot of the next records once
    // their hash is known, lets those loads overlap.
    constexpr qsizetype kTextAhead = 8;
    constexpr qsizetype kSlotAhead = 4;
    const MacRepeater *records = repeaters.constData();
    const qsizetype count = repeaters.size();
    // The set refers to the repeaters it keeps instead of building their sites.
    if (count > 0)
        seen.keep(repeaters);
    const auto fetchTexts = [](const MacRepeater &r) {
        SiteText::prefetch(r.callsign.constData());
        SiteText::prefetch(r.mode.constData());
        SiteText::prefetch(r.encode.constData());
        SiteText::prefetch(r.decode.constData());
    };
    std::array<quint64, kSlotAhead> hashes{};
    for (qsizetype i = 0; i < std::min(count, kTextAhead); ++i)
        fetchTexts(records[i]);
    for (qsizetype i = 0; i < std::min(count, kSlotAhead); ++i) {
        hashes[size_t(i)] = SiteSet::hashOf(records[i]);
        seen.prefetch(hashes[size_t(i)]);
    }
    qsizetype next = 0;
    return uniqueWith(repeaters, [&](const MacRepeater &repeater) {
        const qsizetype i = next++;
        if (i + kTextAhead < count)
            fetchTexts(records[i + kTextAhead]);
        const quint64 hash = hashes[size_t(i % kSlotAhead)];
        if (i + kSlotAhead < count) {
            const quint64 ahead = SiteSet::hashOf(records[i + kSlotAhead]);
            hashes[size_t(i % kSlotAhead)] = ahead;
            seen.prefetch(ahead);
        }
        return seen.insertKept(repeater, hash);
    });
}

MacRepeaterList uniqueRepeatersOfLists(const QList<MacRepeaterList> &lists, SiteSet &seen)
{
    qsizetype total = 0;
    for (const MacRepeaterList &list : lists)
        total += list.size();
    seen.reserve(seen.size() + total);
    // Deduplicating list by list with one set gives the same as deduplicating the
    // concatenation.
    QList<MacRepeaterList> kept;
    qsizetype keptCount = 0;
    for (const MacRepeaterList &list : lists) {
        MacRepeaterList unique = uniqueRepeaters(list, seen);
        keptCount += unique.size();
        if (!unique.isEmpty())
            kept.append(std::move(unique));
    }
    if (kept.size() <= 1)
        return kept.isEmpty() ? MacRepeaterList() : kept.first();
    MacRepeaterList merged;
    merged.reserve(keptCount);
    constexpr qsizetype kAhead = 8;
    for (const MacRepeaterList &list : std::as_const(kept)) {
        const qsizetype count = list.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (i + kAhead < count)
                fetchRecordTexts(list[i + kAhead]);
            merged.append(list[i]);
        }
    }
    return merged;
}

MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, QSet<Site> &seen)
{
    seen.reserve(seen.size() + repeaters.size());
    SiteText::LowerCaseMemo modes;
    return uniqueWith(repeaters, [&](const MacRepeater &repeater) {
        const qsizetype before = seen.size();
        seen.insert(Site::of(repeater, modes.lowerCase(repeater.mode)));
        return seen.size() != before;
    });
}

} // namespace RepeaterSourcesMerge
