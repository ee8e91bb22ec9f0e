#include "core/TextPool.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace {

// Hashes code units, so that a Latin-1 or ASCII text and its UTF-16 form hash alike.
template <typename Unit> std::uint32_t hashUnits(const Unit *units, qsizetype size)
{
    std::uint32_t hash = 2166136261u;
    for (qsizetype i = 0; i < size; ++i) {
        hash ^= static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(units[i]));
        hash *= 16777619u;
    }
    return hash;
}

bool isAscii(QUtf8StringView view)
{
    for (const char c : view) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

TextPool::TextPool(int capacity)
    : m_slots(std::bit_ceil(static_cast<size_t>(capacity) * 2))
    , m_mask(m_slots.size() - 1)
    , m_free(capacity)
{}

QString TextPool::text(QAnyStringView view)
{
    if (view.isEmpty())
        return QString();
    if (view.size() > kMaxLength)
        return view.toString();
    // Look-up key: UTF-16 as it is, UTF-8 only when it is ASCII (then the same as Latin-1).
    QStringView utf16;
    QLatin1StringView latin1;
    const bool usable = view.visit([&](auto v) {
        using View = decltype(v);
        if constexpr (std::is_same_v<View, QStringView>) {
            utf16 = v;
            return true;
        } else if constexpr (std::is_same_v<View, QLatin1StringView>) {
            latin1 = v;
            return true;
        } else {
            if (!isAscii(v))
                return false;
            latin1 = QLatin1StringView(v.data(), v.size());
            return true;
        }
    });
    if (!usable)
        return view.toString();
    const std::uint32_t hash =
        utf16.isNull() ? hashUnits(latin1.data(), latin1.size()) : hashUnits(utf16.utf16(), utf16.size());
    for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
        QString &entry = m_slots[slot];
        if (entry.isNull()) {
            QString built = utf16.isNull() ? QString(latin1) : utf16.toString();
            if (m_free > 0) {
                entry = built;
                --m_free;
            }
            return built;
        }
        if (utf16.isNull() ? QLatin1StringView(latin1) == entry : utf16 == entry)
            return entry;
    }
}
