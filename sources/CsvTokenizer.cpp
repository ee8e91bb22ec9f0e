#include "sources/CsvTokenizer.h"

#include <QTextBoundaryFinder>

namespace {

// Code points below these cannot join a neighbouring quote or comma into one
// user-perceived character: the first combining mark is U+0300, the first prepended
// mark U+0600.
constexpr char16_t kFirstExtender = 0x300;
constexpr char16_t kFirstPrepend = 0x600;

inline bool isSpecial(char16_t c)
{
    return c <= u',' && (c == u',' || c == u'"' || c == u'\n' || c == u'\r');
}

} // namespace

CsvTokenizer::CsvTokenizer(QStringView text)
    : m_begin(text.utf16())
    , m_in(m_begin)
    , m_end(m_begin + text.size())
    , m_characters(text.size(), Qt::Uninitialized)
    , m_out(reinterpret_cast<char16_t *>(m_characters.data()))
    , m_cellStart(m_out)
{}

bool CsvTokenizer::standsAlone(const char16_t *at) const
{
    const bool plainBefore = at == m_begin || at[-1] < kFirstPrepend;
    const bool plainAfter = at + 1 == m_end || at[1] < kFirstExtender;
    if (plainBefore && plainAfter)
        return true;

    // Rare path: let the grapheme rules decide on the neighbouring code points.
    char16_t window[5];
    qsizetype size = 0;
    if (at != m_begin) {
        if (QChar::isLowSurrogate(at[-1]) && at - 1 != m_begin && QChar::isHighSurrogate(at[-2]))
            window[size++] = at[-2];
        window[size++] = at[-1];
    }
    const qsizetype position = size;
    window[size++] = *at;
    if (at + 1 != m_end) {
        window[size++] = at[1];
        if (QChar::isHighSurrogate(at[1]) && at + 2 != m_end && QChar::isLowSurrogate(at[2]))
            window[size++] = at[2];
    }
    unsigned char attributes[16];
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, reinterpret_cast<const QChar *>(window), size, attributes,
                               sizeof attributes);
    finder.setPosition(position);
    if (!finder.isAtBoundary())
        return false;
    finder.setPosition(position + 1);
    return finder.isAtBoundary();
}

bool CsvTokenizer::readRow()
{
    m_cells.clear();
    if (m_done)
        return false;

    const char16_t *in = m_in;
    char16_t *out = m_out;
    bool inQuotes = false;
    const auto endCell = [&] {
        m_cells.append(QStringView(m_cellStart, out - m_cellStart));
        m_cellStart = out;
    };

    for (;;) {
        while (in != m_end && !isSpecial(*in))
            *out++ = *in++;
        if (in == m_end)
            break;

        const char16_t c = *in;
        if (c == u'\n' || c == u'\r') {
            // A line break is always a character of its own, whatever follows it.
            in += c == u'\r' && in + 1 != m_end && in[1] == u'\n' ? 2 : 1;
            if (inQuotes) {
                *out++ = u'\n';
                continue;
            }
            endCell();
            m_in = in;
            m_out = out;
            return true;
        }
        if (c == u',' && inQuotes) {
            *out++ = *in++;
            continue;
        }
        if (!standsAlone(in)) {
            *out++ = *in++;
            continue;
        }
        if (c == u',') {
            ++in;
            endCell();
            continue;
        }
        if (inQuotes && in + 1 != m_end && in[1] == u'"' && standsAlone(in + 1)) {
            *out++ = u'"';
            in += 2;
            continue;
        }
        inQuotes = !inQuotes;
        ++in;
    }

    // End of text: a final line end does not make one more (empty) row.
    m_done = true;
    m_in = in;
    m_out = out;
    if (out == m_cellStart && m_cells.isEmpty())
        return false;
    endCell();
    return true;
}

QString CsvTokenizer::takeCharacters()
{
    m_done = true;
    m_characters.truncate(m_out - reinterpret_cast<const char16_t *>(m_characters.constData()));
    return std::move(m_characters);
}
