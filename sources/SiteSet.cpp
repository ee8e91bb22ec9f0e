/*
 * Keeps distinct sites in insertion order behind an open-addressing hash table. Each lookup hashes
 * a site or repeater and lets slotFor() probe m_slots, which yields either the slot of an equal
 * member or the empty slot where add() then writes. m_members and m_hashes run in parallel, and
 * slots refer to them by index, so growing the table rebuilds only m_slots. The slot count must be
 * a power of two, and at least one slot must be empty, or probing would not end.
 */
#include "sources/SiteSet.h"

#include "sources/SiteText.h"

namespace RepeaterSourcesMerge {

namespace {

// The low half stores index + 1 so that no used slot is zero: upper half 0xABCD1234 with index 0
// gives 0xABCD123400000001.
quint64 slotValue(quint64 hash, size_t index)
{
    return (hash & 0xFFFFFFFF00000000ull) | quint64(index + 1);
}

bool isRepeater(std::uintptr_t member)
{
    return (member & 1u) == 0;
}

const MacRepeater &repeaterOf(std::uintptr_t member)
{
    return *reinterpret_cast<const MacRepeater *>(member);
}

// The site's texts are already lower case, so just the repeater's side is folded; the numbers come
// first because they are cheaper to compare.
bool sameSite(const Site &site, const MacRepeater &r)
{
    return site.frequency == r.frequency && site.latitude == r.latitude && site.longitude == r.longitude &&
           site.offset == r.offset && site.gmrs == r.isGMRS && SiteText::equalsLowerCase(site.callsign, r.callsign) &&
           SiteText::equalsLowerCase(site.mode, r.mode) && site.encode == r.encode && site.decode == r.decode;
}

bool sameSite(const MacRepeater &a, const MacRepeater &b)
{
    return a.frequency == b.frequency && a.latitude == b.latitude && a.longitude == b.longitude &&
           a.offset == b.offset && a.isGMRS == b.isGMRS && SiteText::sameLowerCase(a.callsign, b.callsign) &&
           SiteText::sameLowerCase(a.mode, b.mode) && a.encode == b.encode && a.decode == b.decode;
}

} // namespace

void SiteSet::reserve(qsizetype count)
{
    m_members.reserve(size_t(count));
    m_hashes.reserve(size_t(count));
    size_t slotCount = 16;
    // Twice the count keeps the table at most half full: 100 members need 200 slots, so 16 doubles
    // up to 256.
    while (slotCount < size_t(count) * 2)
        slotCount *= 2;
    if (slotCount > m_slots.size())
        rehash(slotCount);
}

Site SiteSet::siteOf(Member member) const
{
    return isRepeater(member) ? Site::of(repeaterOf(member)) : m_ownSites[member >> 1];
}

std::vector<Site> SiteSet::sites() const
{
    std::vector<Site> sites;
    sites.reserve(m_members.size());
    for (const Member member : m_members)
        sites.push_back(siteOf(member));
    return sites;
}

// Needs a non-empty table. The stored upper half filters out most unequal members before `matches`
// has to read one.
template <typename Matches> size_t SiteSet::slotFor(quint64 hash, Matches &&matches) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const quint64 value = m_slots[slot];
        if (value == 0)
            return slot;
        if ((value ^ hash) >> 32 == 0 && matches(m_members[(value & 0xFFFFFFFFu) - 1]))
            return slot;
    }
}

// The members are known to differ, so each goes to the first free slot without comparison. The
// full hashes are needed here, as a slot lacks the low bits that choose its position.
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

// `slot` must be the empty one just found for this hash, with no rehash in between.
void SiteSet::add(size_t slot, quint64 hash, Member member)
{
    m_slots[slot] = slotValue(hash, m_members.size());
    m_members.push_back(member);
    m_hashes.push_back(hash);
    // At most half full, so that probes stay short.
    if (m_members.size() * 2 > m_slots.size())
        rehash(m_slots.size() * 2);
}

bool SiteSet::contains(const Site &site) const
{
    // With no slots the mask would wrap around and the probe would read outside the table.
    if (m_slots.empty())
        return false;
    const quint64 hash = quint64(qHash(site, kSeed));
    return m_slots[slotFor(hash, [&](Member member) {
               return isRepeater(member) ? sameSite(site, repeaterOf(member)) : m_ownSites[member >> 1] == site;
           })] != 0;
}

bool SiteSet::insert(const Site &site)
{
    if (m_slots.empty())
        rehash(16);
    const quint64 hash = quint64(qHash(site, kSeed));
    const size_t slot = slotFor(hash, [&](Member member) {
        return isRepeater(member) ? sameSite(site, repeaterOf(member)) : m_ownSites[member >> 1] == site;
    });
    if (m_slots[slot] != 0)
        return false;
    m_ownSites.push_back(site);
    // The low bit marks an own site: index 3 becomes 7, and 7 >> 1 gives 3 again.
    add(slot, hash, ((m_ownSites.size() - 1) << 1) | 1u);
    return true;
}

// Has to agree with qHash(site, kSeed) for the same site, or a repeater and its site would both be
// added.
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

// Forced inline: the merge inserts every repeater, and a call here cost a fifth of its time.
Q_ALWAYS_INLINE size_t SiteSet::slotForRepeater(const MacRepeater &repeater, quint64 hash)
{
    if (m_slots.empty())
        rehash(16);
    return slotFor(hash, [&](Member member) {
        return isRepeater(member) ? sameSite(repeaterOf(member), repeater)
                                  : sameSite(m_ownSites[member >> 1], repeater);
    });
}

bool SiteSet::insert(const MacRepeater &repeater, quint64 hash)
{
    const size_t slot = slotForRepeater(repeater, hash);
    if (m_slots[slot] != 0)
        return false;
    m_ownSites.push_back(Site::of(repeater, m_modes.lowerCase(repeater.mode)));
    add(slot, hash, ((m_ownSites.size() - 1) << 1) | 1u);
    return true;
}

// Stores just the address, so the repeater must be an element of a list held by keep(), not a
// temporary copy.
bool SiteSet::insertKept(const MacRepeater &repeater, quint64 hash)
{
    const size_t slot = slotForRepeater(repeater, hash);
    if (m_slots[slot] != 0)
        return false;
    add(slot, hash, reinterpret_cast<Member>(&repeater));
    return true;
}

} // namespace RepeaterSourcesMerge
