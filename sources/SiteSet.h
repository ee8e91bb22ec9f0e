#pragma once

#include "core/MacRepeater.h"
#include "sources/LowerCaseMemo.h"
#include "sources/Site.h"

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace RepeaterSourcesMerge {

// A set of sites made for the merge: it looks a repeater up by its site without building
// the site (lower-case texts), probes a compact table of hashes so that a lookup rarely
// touches a member, and remembers the repeaters of whole lists by reference rather than
// building a site for each of them.
class SiteSet
{
public:
    qsizetype size() const { return qsizetype(m_members.size()); }
    bool isEmpty() const { return m_members.empty(); }
    void reserve(qsizetype count);

    bool contains(const Site &site) const;
    // Add the site; true when it was not in the set before.
    bool insert(const Site &site);
    // Add the repeater's site; true when it was not in the set before.
    bool insert(const MacRepeater &repeater) { return insert(repeater, hashOf(repeater)); }

    // For walking a long list: the hash of a repeater's site, a hint to fetch the table
    // memory it will probe, and insertion with that hash.
    static quint64 hashOf(const MacRepeater &repeater);
    void prefetch(quint64 hash) const;
    bool insert(const MacRepeater &repeater, quint64 hash);

    // Keeps `list` (shared, not copied) for as long as the set lives, so that its repeaters
    // can be added by reference with insertKept().
    void keep(const MacRepeaterList &list) { m_kept.append(list); }
    // insert(repeater, hash) for a repeater of a list passed to keep().
    bool insertKept(const MacRepeater &repeater, quint64 hash);

    // In the order they were added.
    std::vector<Site> sites() const;

private:
    static constexpr quint64 kSeed = 0x243F6A8885A308D3ull;

    // A repeater's address (even), or an index into m_ownSites shifted left, plus one.
    using Member = std::uintptr_t;

    Site siteOf(Member member) const;
    // The slot holding a member that `matches` accepts, or the empty slot where it belongs.
    template <typename Matches> size_t slotFor(quint64 hash, Matches &&matches) const;
    // slotFor with the set's own comparison against a repeater; makes the first slots.
    size_t slotForRepeater(const MacRepeater &repeater, quint64 hash);
    void add(size_t slot, quint64 hash, Member member);
    void rehash(size_t slotCount);

    std::vector<Member> m_members;
    std::vector<quint64> m_hashes;
    // Zero for an empty slot, else the hash's upper half and the member's index + 1.
    std::vector<quint64> m_slots;
    // Sites added as sites, or of repeaters the set does not keep.
    std::vector<Site> m_ownSites;
    QList<MacRepeaterList> m_kept;
    SiteText::LowerCaseMemo m_modes;
};

} // namespace RepeaterSourcesMerge
