#include "sources/RepeaterSourcesMerge.h"

#include <array>
#include <cstring>

namespace RepeaterSourcesMerge {

namespace {

// Lower case without Qt's general case mapping for the common ASCII texts: an already
// lower-case text is shared, not copied.
QString lowerCase(const QString &text)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype firstUpper = size;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i];
        if (c >= 0x80)
            return text.toLower();
        if (firstUpper == size && char16_t(c - u'A') < 26)
            firstUpper = i;
    }
    if (firstUpper == size)
        return text;
    QString lower(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(lower.data());
    std::memcpy(out, chars, size_t(firstUpper) * sizeof(char16_t));
    for (qsizetype i = firstUpper; i < size; ++i) {
        const char16_t c = chars[i];
        out[i] = char16_t(c - u'A') < 26 ? char16_t(c + 32) : c;
    }
    return lower;
}

// A small multiply-and-rotate hash: sites are built from short texts and a few doubles,
// and the merge hashes every record of the directory on each rebuild.
constexpr quint64 kMultiplier = 0x9E3779B97F4A7C15ull;

inline quint64 mix(quint64 state, quint64 value)
{
    state = (state ^ value) * kMultiplier;
    return state ^ (state >> 29);
}

quint64 mixText(quint64 state, const QString &text)
{
    const char *bytes = reinterpret_cast<const char *>(text.constData());
    size_t size = size_t(text.size()) * sizeof(char16_t);
    state = mix(state, size);
    for (; size >= 8; size -= 8, bytes += 8) {
        quint64 chunk;
        std::memcpy(&chunk, bytes, 8);
        state = mix(state, chunk);
    }
    if (size > 0) {
        quint64 chunk = 0;
        std::memcpy(&chunk, bytes, size);
        state = mix(state, chunk);
    }
    return state;
}

inline quint64 mixNumber(quint64 state, double number)
{
    number += 0.0; // -0.0 and 0.0 are equal, so they must hash alike
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    return mix(state, bits);
}

// Modes come from a small vocabulary; remembering the last few lowered ones saves
// building the same text for every record.
class ModeMemo
{
public:
    QString lowered(const QString &mode)
    {
        for (const Entry &entry : m_entries) {
            if (entry.mode.size() == mode.size() && entry.mode == mode)
                return entry.lower;
        }
        Entry &entry = m_entries[m_next++ % m_entries.size()];
        entry = Entry{mode, lowerCase(mode)};
        return entry.lower;
    }

private:
    struct Entry {
        QString mode;
        QString lower;
    };
    std::array<Entry, 8> m_entries{};
    size_t m_next = 0;
};

Site siteWithMode(const MacRepeater &r, QString lowerMode)
{
    return Site{lowerCase(r.callsign), r.latitude, r.longitude, r.frequency, r.offset,
                std::move(lowerMode),  r.encode,   r.decode,    r.isGMRS};
}

} // namespace

Site Site::of(const MacRepeater &repeater)
{
    return siteWithMode(repeater, lowerCase(repeater.mode));
}

size_t qHash(const Site &site, size_t seed) noexcept
{
    // Callsign, position and frequency set sites apart well enough; the other fields
    // are left out of the hash (equal sites still hash alike) to keep it cheap.
    quint64 state = mix(seed, site.gmrs ? 0x5A17E : 0x6A3B);
    state = mixText(state, site.callsign);
    state = mixNumber(state, site.latitude);
    state = mixNumber(state, site.longitude);
    state = mixNumber(state, site.frequency);
    // Final avalanche, so that the low bits the table uses depend on every input bit.
    state ^= state >> 33;
    state *= 0xFF51AFD7ED558CCDull;
    state ^= state >> 33;
    return size_t(state);
}

MacRepeaterList uniqueRepeaters(const MacRepeaterList &repeaters, QSet<Site> &seen)
{
    seen.reserve(seen.size() + repeaters.size());
    // Until the first repeater is dropped the result is the input itself, which the
    // returned list then shares instead of copying every record.
    MacRepeaterList unique;
    bool dropped = false;
    ModeMemo modes;
    for (qsizetype i = 0; i < repeaters.size(); ++i) {
        const MacRepeater &repeater = repeaters[i];
        const qsizetype before = seen.size();
        seen.insert(siteWithMode(repeater, modes.lowered(repeater.mode)));
        const bool isNew = seen.size() != before;
        if (dropped) {
            if (isNew)
                unique.append(repeater);
        } else if (!isNew) {
            dropped = true;
            unique.reserve(repeaters.size() - 1);
            unique.append(repeaters.constBegin(), repeaters.constBegin() + i);
        }
    }
    return dropped ? unique : repeaters;
}

} // namespace RepeaterSourcesMerge
