#pragma once

#include "sources/SiteText.h"

#include <QString>

#include <array>

namespace SiteText {

// The lower case of texts from a small vocabulary (operating modes), remembered for the
// last few distinct texts so that the same lower-case text is shared, not built per record.
class LowerCaseMemo
{
public:
    QString lowerCase(const QString &text)
    {
        for (const Entry &entry : m_entries) {
            if (entry.text.size() == text.size() && entry.text == text)
                return entry.lower;
        }
        Entry &entry = m_entries[m_next++ % m_entries.size()];
        entry = Entry{text, SiteText::lowerCase(text)};
        return entry.lower;
    }

private:
    struct Entry {
        QString text;
        QString lower;
    };
    std::array<Entry, 8> m_entries{};
    size_t m_next = 0;
};

} // namespace SiteText
