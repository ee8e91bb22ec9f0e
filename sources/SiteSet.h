#pragma once

#include "sources/LowerCaseMemo.h"
#include "sources/Site.h"

#include <QtGlobal>

#include <vector>

namespace RepeaterSourcesMerge {

// A set of sites made for the merge: it looks a repeater up by its site without building
// the site (lower-case texts) unless the site is new, keeps the sites densely in insertion
// order and probes a compact table of hashes, so that a lookup rarely touches a site.
class SiteSet
{
public:
    qsizetype size() const { return qsizetype(m_sites.size()); }
    bool isEmpty() const { return m_sites.empty(); }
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

    // In the order they were added.
    const std::vector<Site> &sites() const { return m_sites; }

private:
    static constexpr quint64 kSeed = 0x243F6A8885A308D3ull;

    // The slot holding a site that `matches` accepts, or the empty slot where it belongs.
    template <typename Matches> size_t slotFor(quint64 hash, Matches &&matches) const;
    void add(size_t slot, quint64 hash, Site site);
    void rehash(size_t slotCount);

    std::vector<Site> m_sites;
    std::vector<quint64> m_hashes;
    // Zero for an empty slot, else the hash's upper half and the site's index + 1.
    std::vector<quint64> m_slots;
    SiteText::LowerCaseMemo m_modes;
};

} // namespace RepeaterSourcesMerge
