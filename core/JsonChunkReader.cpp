/*
 * Scans JSON text just far enough to find where a value or a run of array elements ends, and
 * leaves the real parsing to simdjson. The reading methods share the cursor m_position and move it
 * past a token only on success, so after a failure another kind of token can be tried at the same
 * place. arraySlices() cuts an array of objects into pieces without parsing them;
 * SliceParser::parse() wraps one piece in brackets and parses it as an array of its own.
 */
#include "core/JsonChunkReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Small enough that the parser's working memory stays in the processor's caches.
constexpr qsizetype kSliceTarget = 64 * 1024;

bool isWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

const char *skipWhitespace(const char *p, const char *end)
{
    while (p != end && isWhitespace(*p))
        ++p;
    return p;
}

} // namespace

JsonChunkReader::JsonChunkReader(QByteArrayView json)
    : m_data(json.data())
    , m_size(json.size())
{}

JsonChunkReader::~JsonChunkReader() = default;

void JsonChunkReader::skipWhitespace()
{
    m_position = ::skipWhitespace(m_data + m_position, m_data + m_size) - m_data;
}

bool JsonChunkReader::atEnd()
{
    skipWhitespace();
    return m_position == m_size;
}

bool JsonChunkReader::consume(char c)
{
    skipWhitespace();
    if (m_position == m_size || m_data[m_position] != c)
        return false;
    ++m_position;
    return true;
}

std::optional<std::string> JsonChunkReader::readString()
{
    skipWhitespace();
    if (m_position == m_size || m_data[m_position] != '"')
        return std::nullopt;
    const char *const end = m_data + m_size;
    const char *p = m_data + m_position + 1;
    for (;;) {
        p = static_cast<const char *>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!p)
            return std::nullopt;
        // A quote after an odd number of backslashes is part of the text.
        const char *b = p;
        // Stops at the opening quote at the latest, so it cannot run off the front. In "a\"b" the
        // inner quote follows one backslash, an odd run, and the search goes on; after two
        // backslashes the run is even and the quote closes the string.
        while (b[-1] == '\\')
            --b;
        if ((p - b) % 2 == 0)
            break;
        ++p;
    }
    simdjson::dom::element slice;
    std::string_view text;
    if (!parseSlice(m_position, p + 1 - m_data, slice) || slice.at(0).get_string().get(text))
        return std::nullopt;
    m_position = p + 1 - m_data;
    // Copied, because the view points into the parser's own memory, which the next parse
    // overwrites.
    return std::string(text);
}

std::optional<double> JsonChunkReader::readNumber()
{
    skipWhitespace();
    qsizetype end = m_position;
    while (end != m_size && !isWhitespace(m_data[end]) &&
           std::string_view(",]}").find(m_data[end]) == std::string_view::npos)
        ++end;
    simdjson::dom::element slice;
    double number = 0;
    if (end == m_position || !parseSlice(m_position, end, slice) || slice.at(0).get_double().get(number))
        return std::nullopt;
    m_position = end;
    return number;
}

qsizetype JsonChunkReader::estimateArrayLength()
{
    skipWhitespace();
    const char *const end = m_data + m_size;
    const char *p = m_data + m_position;
    if (p == end || *p != '[')
        return 0;
    p = ::skipWhitespace(p + 1, end);
    if (p == end || *p == ']')
        return 0;
    // One for the first element, plus one for each closing brace followed by a comma and an
    // opening brace. Braces inside strings or nested arrays can mislead the scan, so the result
    // suits reserving space, not bounding a loop.
    qsizetype count = 1;
    for (;; ++p) {
        p = static_cast<const char *>(std::memchr(p, '}', static_cast<size_t>(end - p)));
        if (!p)
            return count;
        const char *q = ::skipWhitespace(p + 1, end);
        if (q == end || *q == ']')
            return count;
        if (*q == ',') {
            const char *r = ::skipWhitespace(q + 1, end);
            if (r != end && *r == '{')
                ++count;
        }
    }
}

bool JsonChunkReader::findCut(qsizetype &cut, qsizetype &next, bool &last) const
{
    // Looks for character patterns only, with no notion of strings or nesting. A cut that falls
    // inside a string or a nested array leaves the slice ending there unbalanced, so that slice
    // fails to parse instead of giving wrong elements.
    const char *const end = m_data + m_size;
    const char *p = m_data + m_position;
    for (;; ++p) {
        p = static_cast<const char *>(std::memchr(p, '}', static_cast<size_t>(end - p)));
        if (!p)
            return false;
        const char *q = ::skipWhitespace(p + 1, end);
        if (q == end)
            return false;
        if (*q == ']') {
            cut = p + 1 - m_data;
            next = q + 1 - m_data;
            last = true;
            return true;
        }
        // Cuts before the array's end wait for 64 KiB, so every slice but the last is at least
        // that long.
        if (*q == ',' && (p - m_data) - m_position >= kSliceTarget) {
            const char *r = ::skipWhitespace(q + 1, end);
            if (r != end && *r == '{') {
                cut = p + 1 - m_data;
                next = r - m_data;
                last = false;
                return true;
            }
        }
    }
}

bool JsonChunkReader::parseSlice(qsizetype from, qsizetype to, simdjson::dom::element &root)
{
    return m_slices.parse(QByteArrayView(m_data, m_size), from, to, root);
}

std::optional<std::vector<JsonChunkReader::Slice>> JsonChunkReader::arraySlices()
{
    const qsizetype start = m_position;
    if (!consume('['))
        return std::nullopt;
    std::vector<Slice> slices;
    if (consume(']'))
        return slices;
    for (;;) {
        qsizetype cut = 0;
        qsizetype next = 0;
        bool last = false;
        if (!findCut(cut, next, last)) {
            // Back to where the call began, so a failed attempt consumes nothing.
            m_position = start;
            return std::nullopt;
        }
        slices.push_back(Slice{m_position, cut});
        m_position = next;
        if (last)
            return slices;
    }
}

bool JsonChunkReader::SliceParser::parse(QByteArrayView json, qsizetype from, qsizetype to,
                                         simdjson::dom::element &root)
{
    const qsizetype length = to - from + 2;
    const qsizetype needed = length + static_cast<qsizetype>(simdjson::SIMDJSON_PADDING);
    if (needed > m_bufferSize) {
        m_bufferSize = std::max(needed, 2 * kSliceTarget);
        m_buffer.reset(new char[static_cast<size_t>(m_bufferSize)]);
    }
    char *buffer = m_buffer.get();
    buffer[0] = '[';
    std::memcpy(buffer + 1, json.data() + from, static_cast<size_t>(to - from));
    buffer[length - 1] = ']';
    std::memset(buffer + length, 0, simdjson::SIMDJSON_PADDING);
    // The false keeps the parser from making a padded copy of its own, which is allowed because
    // the buffer already ends in padding. The root stays valid only until this parser's next
    // parse.
    return !m_parser.parse(buffer, static_cast<size_t>(length), false).get(root);
}

std::optional<simdjson::dom::array> JsonChunkReader::SliceParser::parse(QByteArrayView json, Slice slice)
{
    simdjson::dom::element root;
    if (!parse(json, slice.from, slice.to, root))
        return std::nullopt;
    // The added brackets make the root an array, so the unchecked access holds.
    return root.get_array().value_unsafe();
}
