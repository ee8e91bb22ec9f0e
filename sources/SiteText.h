#pragma once

#include <QString>
#include <QtGlobal>

#include <cstring>

// Lower-case texts and hashing shared by the site type and the site set: a site's text
// is the lower case of the repeater's, and both are hashed alike without building the
// lower-case text first.
namespace SiteText {

// A hint to fetch memory that will be read soon; loops over long lists of records are
// bound by memory latency.
inline void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

inline bool isAscii(char16_t c)
{
    return c < 0x80;
}

inline char16_t asciiLower(char16_t c)
{
    return char16_t(c - u'A') < 26 ? char16_t(c + 32) : c;
}

// The lower case of `text`; an already lower-case text is shared, not copied.
inline QString lowerCase(const QString &text)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    qsizetype firstUpper = size;
    for (qsizetype i = 0; i < size; ++i) {
        if (!isAscii(chars[i]))
            return text.toLower();
        if (firstUpper == size && asciiLower(chars[i]) != chars[i])
            firstUpper = i;
    }
    if (firstUpper == size)
        return text;
    QString lower(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(lower.data());
    std::memcpy(out, chars, size_t(firstUpper) * sizeof(char16_t));
    for (qsizetype i = firstUpper; i < size; ++i)
        out[i] = asciiLower(chars[i]);
    return lower;
}

// lower == lowerCase(text), without building the lower case of an ASCII text.
inline bool equalsLowerCase(const QString &lower, const QString &text)
{
    const qsizetype size = text.size();
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *lowerChars = reinterpret_cast<const char16_t *>(lower.constData());
    for (qsizetype i = 0; i < size; ++i) {
        if (!isAscii(chars[i]))
            return lower == text.toLower();
    }
    if (lower.size() != size)
        return false;
    for (qsizetype i = 0; i < size; ++i) {
        if (lowerChars[i] != asciiLower(chars[i]))
            return false;
    }
    return true;
}

// lowerCase(a) == lowerCase(b), without building the lower case of ASCII texts.
inline bool sameLowerCase(const QString &a, const QString &b)
{
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!isAscii(x[i]))
            return lowerCase(a) == lowerCase(b);
    }
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (!isAscii(y[i]))
            return lowerCase(a) == lowerCase(b);
    }
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(x[i]) != asciiLower(y[i]))
            return false;
    }
    return true;
}

// A small multiply-and-shift hash: sites are short texts and a few doubles.
inline quint64 mix(quint64 state, quint64 value)
{
    state = (state ^ value) * 0x9E3779B97F4A7C15ull;
    return state ^ (state >> 29);
}

inline quint64 finish(quint64 state)
{
    // Avalanche, so that the low bits a table uses depend on every input bit.
    state ^= state >> 33;
    state *= 0xFF51AFD7ED558CCDull;
    return state ^ (state >> 33);
}

inline quint64 mixNumber(quint64 state, double number)
{
    number += 0.0; // -0.0 and 0.0 are equal, so they must hash alike
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    return mix(state, bits);
}

// Mixes the characters of the lower case of `text` (of `text` itself when `lowered` is
// false), four at a time.
inline quint64 mixText(quint64 state, const QString &text, bool lowered)
{
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype size = text.size();
    if (lowered) {
        for (qsizetype i = 0; i < size; ++i) {
            if (!isAscii(chars[i]))
                return mixText(state, text.toLower(), false);
        }
    }
    state = mix(state, quint64(size));
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        quint64 chunk = 0;
        for (int k = 0; k < 4; ++k)
            chunk |= quint64(lowered ? asciiLower(chars[i + k]) : chars[i + k]) << (16 * k);
        state = mix(state, chunk);
    }
    if (i < size) {
        quint64 chunk = 0;
        for (int k = 0; i + k < size; ++k)
            chunk |= quint64(lowered ? asciiLower(chars[i + k]) : chars[i + k]) << (16 * k);
        state = mix(state, chunk);
    }
    return state;
}

// The hash of a site: its kind, callsign, position and frequency. These set sites apart
// well enough; leaving the other fields out keeps equal sites hashing alike.
inline quint64 siteHash(quint64 seed, bool gmrs, const QString &callsign, bool lowerCallsign, double latitude,
                        double longitude, double frequency)
{
    quint64 state = mix(seed, gmrs ? 0x5A17E : 0x6A3B);
    state = mixText(state, callsign, lowerCallsign);
    state = mixNumber(state, latitude);
    state = mixNumber(state, longitude);
    state = mixNumber(state, frequency);
    return finish(state);
}

} // namespace SiteText
