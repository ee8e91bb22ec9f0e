#include "sources/SiteSet.h"

#include "sources/SiteText.h"

namespace RepeaterSourcesMerge {

namespace {

quint64 slotValue(quint64 hash, size_t index)
{
    return (hash & 0xFFFFFFFF00000000ull) | quint64(index + 1);
}

bool sameSite(const Site &site, const MacRepeater &r)
{
    return site.frequency == r.frequency && site.latitude == r.latitude && site.longitude == r.longitude &&
           site.offset == r.offset && site.gmrs == r.isGMRS && SiteText::equalsLowerCase(site.callsign, r.callsign) &&
           SiteText::equalsLowerCase(site.mode, r.mode) && site.encode == r.encode && site.decode == r.decode;
}

} // namespace

void SiteSet::reserve(qsizetype count)
{
    m_sites.reserve(size_t(count));
    m_hashes.reserve(size_t(count));
    size_t slotCount = 16;
    while (slotCount < size_t(count) * 2)
        slotCount *= 2;
    if (slotCount > m_slots.size())
        rehash(slotCount);
}

template <typename Matches> size_t SiteSet::slotFor(quint64 hash, Matches &&matches) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const quint64 value = m_slots[slot];
        if (value == 0)
            return slot;
        if ((value ^ hash) >> 32 == 0 && matches(m_sites[(value & 0xFFFFFFFFu) - 1]))
            return slot;
    }
}

void SiteSet::rehash(size_t slotCount)
{
    m_slots.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (size_t index = 0; index < m_hashes.size(); ++index) {
        size_t slot = size_t(m_hashes[index]) & mask;
        while (m_slots[slot] != 0)
            slot = (slot + 1) & mask;
        m_slots[slot] = slotValue(m_hashes[index], index);
    }
}

void SiteSet::add(size_t slot, quint64 hash, Site site)
{
    m_slots[slot] = slotValue(hash, m_sites.size());
    m_sites.push_back(std::move(site));
    m_hashes.push_back(hash);
    // At most half full, so that probes stay short.
    if (m_sites.size() * 2 > m_slots.size())
        rehash(m_slots.size() * 2);
}

bool SiteSet::contains(const Site &site) const
{
    if (m_slots.empty())
        return false;
    const quint64 hash = quint64(qHash(site, kSeed));
    return m_slots[slotFor(hash, [&](const Site &candidate) { return candidate == site; })] != 0;
}

bool SiteSet::insert(const Site &site)
{
    if (m_slots.empty())
        rehash(16);
    const quint64 hash = quint64(qHash(site, kSeed));
    const size_t slot = slotFor(hash, [&](const Site &candidate) { return candidate == site; });
    if (m_slots[slot] != 0)
        return false;
    add(slot, hash, site);
    return true;
}

quint64 SiteSet::hashOf(const MacRepeater &repeater)
{
    return SiteText::siteHash(kSeed, repeater.isGMRS, repeater.callsign, true, repeater.latitude, repeater.longitude,
                              repeater.frequency);
}

void SiteSet::prefetch(quint64 hash) const
{
    if (!m_slots.empty())
        SiteText::prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]);
}

bool SiteSet::insert(const MacRepeater &repeater, quint64 hash)
{
    if (m_slots.empty())
        rehash(16);
    const size_t slot = slotFor(hash, [&](const Site &candidate) { return sameSite(candidate, repeater); });
    if (m_slots[slot] != 0)
        return false;
    add(slot, hash, Site::of(repeater, m_modes.lowerCase(repeater.mode)));
    return true;
}

} // namespace RepeaterSourcesMerge
