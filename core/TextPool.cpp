#include "core/TextPool.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;

// 8-bit texts of up to 32 bytes, hashed a word at a time. UTF-16 texts hash otherwise;
// an 8-bit and a UTF-16 form of one text then simply make two entries.
struct Bytes {
    std::uint64_t words[4] = {};

    Bytes(const char *data, qsizetype size) { std::memcpy(words, data, static_cast<size_t>(size)); }

    bool isAscii() const { return ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0; }

    std::uint32_t hash(qsizetype size) const
    {
        std::uint64_t h = static_cast<std::uint64_t>(size) * kMultiplier;
        for (const std::uint64_t word : words)
            h = (h ^ word) * kMultiplier;
        return static_cast<std::uint32_t>(h >> 32);
    }
};

std::uint32_t hashUtf16(const char16_t *units, qsizetype size)
{
    std::uint64_t h = static_cast<std::uint64_t>(size) * kMultiplier;
    for (qsizetype i = 0; i < size; ++i)
        h = (h ^ units[i]) * kMultiplier;
    return static_cast<std::uint32_t>(h >> 32);
}

template <typename Unit> char16_t unit(Unit u)
{
    return static_cast<char16_t>(static_cast<std::make_unsigned_t<Unit>>(u));
}

template <typename Unit> bool sameUnits(const Unit *units, qsizetype size, const QString &text)
{
    if (text.size() != size)
        return false;
    const auto *other = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < size; ++i) {
        if (unit(units[i]) != other[i])
            return false;
    }
    return true;
}

} // namespace

TextPool::TextPool(int capacity)
    : m_hashes(std::bit_ceil(static_cast<size_t>(capacity) * 2))
    , m_texts(m_hashes.size())
    , m_mask(m_hashes.size() - 1)
    , m_free(capacity)
{}

QString TextPool::text(QAnyStringView view)
{
    if (view.isEmpty())
        return QString();
    if (view.size() > kMaxLength)
        return view.toString();
    return view.visit([this](auto v) {
        using View = decltype(v);
        if constexpr (std::is_same_v<View, QStringView>) {
            return find(v.utf16(), v.size(), hashUtf16(v.utf16(), v.size()));
        } else {
            const Bytes bytes(v.data(), v.size());
            // UTF-8 is taken byte for byte only when it is ASCII, where it equals Latin-1.
            if (std::is_same_v<View, QUtf8StringView> && !bytes.isAscii())
                return v.toString();
            return find(v.data(), v.size(), bytes.hash(v.size()));
        }
    });
}

template <typename Unit> QString TextPool::find(const Unit *units, qsizetype size, std::uint32_t hash)
{
    hash |= 1;
    for (size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const std::uint32_t slotHash = m_hashes[index];
        if (slotHash == 0) {
            QString built(size, Qt::Uninitialized);
            auto *out = reinterpret_cast<char16_t *>(built.data());
            for (qsizetype i = 0; i < size; ++i)
                out[i] = unit(units[i]);
            // At most half of the slots fill, so a search always ends at a free one.
            if (m_free > 0) {
                m_hashes[index] = hash;
                m_texts[index] = built;
                --m_free;
            }
            return built;
        }
        if (slotHash == hash && sameUnits(units, size, m_texts[index]))
            return m_texts[index];
    }
}
