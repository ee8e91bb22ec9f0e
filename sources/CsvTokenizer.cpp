#include "sources/CsvTokenizer.h"

#include <QTextBoundaryFinder>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first comma, quote, LF or CR at or after `in`, or `end`.
inline const char16_t *findSpecial(const char16_t *in, const char16_t *end)
{
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi16(u',');
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i carriageReturn = _mm_set1_epi16(u'\r');
    while (end - in >= 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, comma), _mm_cmpeq_epi16(chunk, quote)),
                         _mm_or_si128(_mm_cmpeq_epi16(chunk, lineFeed), _mm_cmpeq_epi16(chunk, carriageReturn)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return in + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        in += 8;
    }
#endif
    while (in != end && !isSpecial(*in))
        ++in;
    return in;
}

} // namespace

CsvTokenizer::CsvTokenizer(QStringView text)
    : m_begin(text.utf16())
    , m_in(m_begin)
    , m_end(m_begin + text.size())
{}

inline bool CsvTokenizer::standsAlone(const char16_t *at) const
{
    if ((at == m_begin || at[-1] < kFirstPrepend) && (at + 1 == m_end || at[1] < kFirstExtender))
        return true;
    return standsAloneByGraphemeRules(at);
}

bool CsvTokenizer::standsAloneByGraphemeRules(const char16_t *at) const
{
    // Only the neighbouring code points matter for a quote or comma.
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

char16_t *CsvTokenizer::bufferFor(const char16_t *from)
{
    if (m_buffer.isNull()) {
        // Rewritten cells never hold more characters than the text has left from the
        // start of the cell, so the buffer never grows and cells pointing into it stay
        // valid. Pages that are never written are never touched.
        m_buffer = QString(m_end - from + 1, Qt::Uninitialized);
        m_bufferEnd = reinterpret_cast<char16_t *>(m_buffer.data());
    }
    return m_bufferEnd;
}

bool CsvTokenizer::readRow()
{
    m_cells.clear();
    return readRowInto([this](QStringView cell) { m_cells.append(cell); });
}

bool CsvTokenizer::readRow(const std::function<void(QStringView)> &onCell)
{
    return readRowInto(onCell);
}

qsizetype CsvTokenizer::skipEmptyLines()
{
    qsizetype count = 0;
    const char16_t *in = m_in;
    while (in != m_end && (*in == u'\n' || *in == u'\r')) {
        in += *in == u'\r' && in + 1 != m_end && in[1] == u'\n' ? 2 : 1;
        ++count;
    }
    m_in = in;
    return count;
}

template <typename Sink> bool CsvTokenizer::readRowInto(Sink &&sink)
{
    if (m_done)
        return false;
    bool anyCell = false;

    // The cell being read is a stretch of the text [spanStart, spanEnd) for as long as its
    // characters stand there unchanged; once a quote is dropped inside it, or a CR becomes
    // LF, it is copied to the buffer and continued there.
    const char16_t *in = m_in;
    const char16_t *spanStart = in;
    const char16_t *spanEnd = in;
    char16_t *bufferStart = nullptr; // non-null while the cell lives in the buffer
    char16_t *out = nullptr;
    bool inQuotes = false;

    const auto toBuffer = [&] {
        bufferStart = out = bufferFor(spanStart);
        const qsizetype size = spanEnd - spanStart;
        std::memcpy(out, spanStart, size_t(size) * sizeof(char16_t));
        out += size;
    };
    const auto append = [&](const char16_t *from, const char16_t *to) {
        if (!bufferStart) {
            if (spanStart == spanEnd) {
                spanStart = from;
                spanEnd = to;
                return;
            }
            if (spanEnd == from) {
                spanEnd = to;
                return;
            }
            toBuffer();
        }
        std::memcpy(out, from, size_t(to - from) * sizeof(char16_t));
        out += to - from;
    };
    const auto endCell = [&](const char16_t *next) {
        anyCell = true;
        if (bufferStart) {
            sink(QStringView(bufferStart, out - bufferStart));
            m_bufferEnd = out;
            bufferStart = nullptr;
        } else {
            sink(QStringView(spanStart, spanEnd - spanStart));
        }
        spanStart = spanEnd = next;
    };

    for (;;) {
        const char16_t *run = in;
        in = findSpecial(in, m_end);
        if (in != run)
            append(run, in);
        if (in == m_end)
            break;

        const char16_t c = *in;
        if (c == u'\n' || c == u'\r') {
            // A line break is always a character of its own, whatever follows it.
            const char16_t *next = in + (c == u'\r' && in + 1 != m_end && in[1] == u'\n' ? 2 : 1);
            if (!inQuotes) {
                endCell(next);
                m_in = next;
                return true;
            }
            if (c == u'\n') {
                append(in, next);
            } else {
                if (!bufferStart)
                    toBuffer();
                *out++ = u'\n';
            }
            in = next;
        } else if ((c == u',' && inQuotes) || !standsAlone(in)) {
            append(in, in + 1);
            ++in;
        } else if (c == u',') {
            ++in;
            endCell(in);
        } else if (inQuotes && in + 1 != m_end && in[1] == u'"' && standsAlone(in + 1)) {
            append(in, in + 1);
            in += 2;
        } else {
            inQuotes = !inQuotes;
            ++in;
        }
    }

    // End of text: a final line end does not make one more (empty) row.
    m_done = true;
    m_in = in;
    const bool cellEmpty = bufferStart ? out == bufferStart : spanStart == spanEnd;
    if (cellEmpty && !anyCell)
        return false;
    endCell(in);
    return true;
}
