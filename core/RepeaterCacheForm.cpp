/*
 * Converts repeater records and the offline cache document to compact JSON and back. Writers work
 * out a worst-case byte count, take a raw pointer from Output, fill it through the put functions
 * and commit the length with end(). Readers first walk the bytes in slices with JsonChunkReader;
 * when that gives nothing, the entry points that take a whole document start again with a full
 * simdjson parse. Both routes end in readRecord, which checks keys, types and the page address.
 * One ReadContext serves a whole read call, so both attempts share its pooled texts and known URL
 * origins.
 */
#include "core/RepeaterCacheForm.h"

#include "core/JsonBytes.h"
#include "core/JsonChunkReader.h"
#include "core/TextPool.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace RepeaterCacheForm {

namespace {

// ---- Writing ------------------------------------------------------------------------

// Appends to a QByteArray through a raw pointer: room is made once per piece, with
// geometric growth (QByteArray::reserve alone would grow by exactly what is asked).
class Output
{
public:
    explicit Output(QByteArray &out)
        : m_out(out)
    {}

    // Returns a pointer to the current end of the text with at least `room` bytes behind it.
    // Writes through it are not checked against that room, so the caller must pass a worst case.
    // The pointer holds only until the array is next changed, and the bytes belong to the array
    // only after end().
    char *begin(qsizetype room)
    {
        const qsizetype needed = m_out.size() + room;
        // With 900 bytes used of a capacity of 1000 and 200 more wanted, needed is 1100 and the
        // reserve asks for 2000.
        if (needed > m_out.capacity())
            m_out.reserve(std::max(needed, m_out.capacity() * 2));
        return m_out.data() + m_out.size();
    }
    // The new size is the distance from the start of the array, so `position` must come from the
    // latest begin(). Growing within the capacity leaves the bytes already written there in place.
    void end(const char *position) { m_out.resize(position - m_out.constData()); }

    void appendLiteral(std::string_view text)
    {
        char *p = begin(static_cast<qsizetype>(text.size()));
        std::memcpy(p, text.data(), text.size());
        end(p + text.size());
    }

private:
    QByteArray &m_out;
};

// N counts the literal's terminating zero, so N - 1 bytes are copied: "true" has N = 5 and moves
// the pointer by 4.
template <size_t N> char *put(char *p, const char (&literal)[N])
{
    std::memcpy(p, literal, N - 1);
    return p + N - 1;
}

// The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so the
// to_chars calls below cannot run out of room and their error codes are not looked at.
constexpr qsizetype kNumberRoom = 32;

// Shortest text that reads back as the same double. Whole numbers below 1e18 come out
// as plain integers (146940000); larger magnitudes always take an exponent, since a JSON
// reader may not hold integers beyond 64 bits. -0 keeps its sign through "-0.0".
char *putNumber(char *p, double value)
{
    if (!std::isfinite(value))
        value = std::isnan(value) ? 0.0 : std::copysign(std::numeric_limits<double>::max(), value);
    // Zero has to be settled before the whole-number test: fixed format would give "-0", which a
    // JSON reader may take for an integer and so lose the sign.
    if (value == 0)
        return std::signbit(value) ? put(p, "-0.0") : put(p, "0");
    if (std::fabs(value) >= 1e18)
        return std::to_chars(p, p + kNumberRoom, value, std::chars_format::scientific).ptr;
    // Fixed format is asked for explicitly because the plain call below picks the shorter form,
    // which would turn 100000 into 1e+05.
    if (value == std::trunc(value))
        return std::to_chars(p, p + kNumberRoom, value, std::chars_format::fixed).ptr;
    return std::to_chars(p, p + kNumberRoom, value).ptr;
}

char *putBool(char *p, bool value)
{
    return value ? put(p, "true") : put(p, "false");
}

// Worst case per UTF-16 unit: a control character as \u00XX.
constexpr qsizetype kBytesPerUnit = 6;

// Writes the text as quoted UTF-8 and returns the position after the closing quote. The caller
// must have made room for kBytesPerUnit bytes per unit and two quotes.
char *putString(char *p, QStringView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    *p++ = '"';
    const char16_t *c = text.utf16();
    const char16_t *const e = c + text.size();
    while (c != e) {
        const char16_t u = *c++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *p++ = static_cast<char>(u);
                continue;
            }
            *p++ = '\\';
            switch (u) {
            case u'"':
                *p++ = '"';
                break;
            case u'\\':
                *p++ = '\\';
                break;
            case u'\b':
                *p++ = 'b';
                break;
            case u'\f':
                *p++ = 'f';
                break;
            case u'\n':
                *p++ = 'n';
                break;
            case u'\r':
                *p++ = 'r';
                break;
            case u'\t':
                *p++ = 't';
                break;
            default:
                // Only control characters below 0x20 get this far, so the first two hex digits are
                // always 00 and two more complete the escape: 0x1f ends in "1f".
                p = put(p, "u00");
                *p++ = kHex[u >> 4];
                *p++ = kHex[u & 0xf];
                break;
            }
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xc0 | (u >> 6));
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && c != e && QChar::isLowSurrogate(*c)) {
            // The low surrogate is consumed here too, so the next round starts at a new character.
            // U+1F600, held as d83d de00, becomes the four bytes f0 9f 98 80.
            const char32_t code = QChar::surrogateToUcs4(u, *c++);
            *p++ = static_cast<char>(0xf0 | (code >> 18));
            *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (code & 0x3f));
        } else {
            // A lone surrogate has no UTF-8 form; it becomes the replacement character.
            const char16_t code = QChar::isSurrogate(u) ? char16_t(0xfffd) : u;
            *p++ = static_cast<char>(0xe0 | (code >> 12));
            *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    *p++ = '"';
    return p;
}

void appendString(Output &output, QStringView text)
{
    char *p = output.begin(text.size() * kBytesPerUnit + 2);
    output.end(putString(p, text));
}

// ---- Reading ------------------------------------------------------------------------

using namespace simdjson;

// The values serve as bit positions in readRecord's mask. PageURL must stay after the required
// keys and directly before Unknown, because kRequiredKeys takes in every position below PageURL; a
// new required key goes above it.
enum Key : unsigned {
    Id,
    Callsign,
    City,
    Frequency,
    Offset,
    Latitude,
    Longitude,
    Operational,
    Mode,
    Encode,
    Decode,
    Notes,
    IsGMRS,
    PageURL,
    Unknown
};

// PageURL is 13, so this is 0x1fff: one bit for each key from Id to IsGMRS.
constexpr unsigned kRequiredKeys = (1u << PageURL) - 1;

// Choosing by length first leaves at most four comparisons for a name. The case labels are name
// lengths, so a renamed key has to move to the case for its new length. Matching is
// case-sensitive.
Key keyFor(std::string_view name)
{
    switch (name.size()) {
    case 2:
        return name == "id" ? Id : Unknown;
    case 4:
        if (name == "city")
            return City;
        if (name == "mode")
            return Mode;
        break;
    case 5:
        return name == "notes" ? Notes : Unknown;
    case 6:
        if (name == "offset")
            return Offset;
        if (name == "encode")
            return Encode;
        if (name == "decode")
            return Decode;
        if (name == "isGMRS")
            return IsGMRS;
        break;
    case 7:
        return name == "pageURL" ? PageURL : Unknown;
    case 8:
        if (name == "callsign")
            return Callsign;
        if (name == "latitude")
            return Latitude;
        break;
    case 9:
        if (name == "frequency")
            return Frequency;
        if (name == "longitude")
            return Longitude;
        break;
    case 11:
        return name == "operational" ? Operational : Unknown;
    default:
        break;
    }
    return Unknown;
}

// Whether a page address parses as a URL. Addresses that start with an http or https
// origin seen before in this document and go on with characters that are always valid
// after an origin are settled without a full parse; everything else goes to QUrl.
class UrlCheck
{
public:
    bool operator()(std::string_view text)
    {
        if (text.empty())
            return false;
        // The address is split into origin and rest, and the origin's verdict stands for the whole
        // when the rest is plain. An address with nothing after the host has an empty rest, for
        // which all_of is true, so the origin alone decides.
        if (const auto origin = originOf(text); !origin.empty()) {
            const std::string_view rest = text.substr(origin.size());
            if (std::all_of(rest.begin(), rest.end(), isPlainUrlCharacter))
                return knownOrigin(origin);
        }
        return parses(text);
    }

private:
    // "http://host" or "https://host", up to the first "/" or "?" after the scheme.
    static std::string_view originOf(std::string_view text)
    {
        size_t start;
        if (text.starts_with("https://"))
            start = 8;
        else if (text.starts_with("http://"))
            start = 7;
        else
            return {};
        // The search starts behind the scheme, so the two slashes of the scheme itself do not end
        // the origin. A port or user part counts as part of the origin and is checked with it.
        const size_t end = text.find_first_of("/?", start);
        return text.substr(0, end == std::string_view::npos ? text.size() : end);
    }

    // Letters, digits and the characters RFC 3986 allows unencoded in a path or query.
    static bool isPlainUrlCharacter(char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        // The percent sign and "#" are not in this set, so addresses with escapes or fragments
        // take the full parse.
        return std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
    }

    static bool parses(std::string_view text)
    {
        // Strict mode refuses malformed text that the default tolerant mode would try to repair.
        return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode).isValid();
    }

    // Only origins that parsed are remembered; an invalid one is parsed again whenever it turns
    // up.
    bool knownOrigin(std::string_view origin)
    {
        if (std::find(m_validOrigins.begin(), m_validOrigins.end(), origin) != m_validOrigins.end())
            return true;
        if (!parses(origin))
            return false;
        // The lookup above is linear, so the list stops growing at 64 entries. Further origins are
        // still checked, at the cost of a parse each time.
        if (m_validOrigins.size() < 64)
            m_validOrigins.emplace_back(origin);
        return true;
    }

    std::vector<std::string> m_validOrigins;
};

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What reading one document shares across its records: the page address check and one
// text for each repeated city, mode and tone.
struct ReadContext {
    UrlCheck urlCheck;
    TextPool cities{4096};
    TextPool modes{256};
    TextPool tones{1024};
};

bool readText(dom::element value, QString &target)
{
    std::string_view text;
    // simdjson's get() returns an error code, which tests true on failure, so this branch is taken
    // when the value is not a string.
    if (value.get_string().get(text))
        return false;
    // The view points into the parser's memory; the QString made here is a copy that outlives it.
    target = textOf(text);
    return true;
}

bool readText(dom::element value, QString &target, TextPool &pool)
{
    std::string_view text;
    if (value.get_string().get(text))
        return false;
    target = pool.text(QUtf8StringView(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

// get_double also accepts JSON integers. That matters because putNumber writes whole values such
// as 146940000 without a fraction.
bool readNumber(dom::element value, double &target)
{
    return !value.get_double().get(target);
}

bool readBool(dom::element value, bool &target)
{
    return !value.get_bool().get(target);
}

// Fills `r` member by member and records each known key as a bit. Unknown keys are skipped, and a
// repeated key overwrites the earlier value. On false `r` may be partly filled, so callers must
// discard it.
bool readRecord(dom::element element, MacRepeater &r, ReadContext &context)
{
    dom::object object;
    if (element.get_object().get(object))
        return false;
    unsigned seen = 0;
    for (const dom::key_value_pair member : object) {
        const Key key = keyFor(member.key);
        bool ok = true;
        switch (key) {
        case Id:
            ok = readText(member.value, r.id);
            break;
        case Callsign:
            ok = readText(member.value, r.callsign);
            break;
        case City:
            ok = readText(member.value, r.city, context.cities);
            break;
        case Frequency:
            ok = readNumber(member.value, r.frequency);
            break;
        case Offset:
            ok = readNumber(member.value, r.offset);
            break;
        case Latitude:
            ok = readNumber(member.value, r.latitude);
            break;
        case Longitude:
            ok = readNumber(member.value, r.longitude);
            break;
        case Operational:
            ok = readBool(member.value, r.operational);
            break;
        case Mode:
            ok = readText(member.value, r.mode, context.modes);
            break;
        case Encode:
            ok = readText(member.value, r.encode, context.tones);
            break;
        case Decode:
            ok = readText(member.value, r.decode, context.tones);
            break;
        case Notes:
            ok = readText(member.value, r.notes);
            break;
        case IsGMRS:
            ok = readBool(member.value, r.isGMRS);
            break;
        case PageURL: {
            std::string_view text;
            // The empty string fails the address check, so a record without a page has to leave
            // the key out.
            ok = !member.value.get_string().get(text) && context.urlCheck(text);
            if (ok)
                r.pageURL = textOf(text);
            break;
        }
        case Unknown:
            // Inside the switch, continue acts on the for loop and skips the mask update below.
            continue;
        }
        if (!ok)
            return false;
        seen |= 1u << key;
    }
    // Masking drops the optional PageURL bit: a record with all keys has 0x3fff, one without a
    // page 0x1fff, and both give 0x1fff here.
    return (seen & kRequiredKeys) == kRequiredKeys;
}

std::optional<MacRepeaterList> readArray(dom::element element, ReadContext &context)
{
    dom::array array;
    if (element.get_array().get(array))
        return std::nullopt;
    MacRepeaterList list;
    // This is only a reservation: simdjson reports at most 0xffffff elements, and the list grows
    // beyond that by itself.
    list.reserve(static_cast<qsizetype>(array.size()));
    for (dom::element item : array) {
        // Each record is filled in place at the end of the list. One bad record discards the list,
        // so a half-filled entry never reaches the caller.
        MacRepeater &repeater = list.emplace_back();
        if (!readRecord(item, repeater, context))
            return std::nullopt;
    }
    return list;
}

// Appends the records of `slices` to `list`; false when a slice or a record is unreadable.
bool readSlices(QByteArrayView json, const JsonChunkReader::Slice *first, const JsonChunkReader::Slice *last,
                MacRepeaterList &list, ReadContext &context)
{
    JsonChunkReader::SliceParser parser;
    // The items of one slice are all turned into records before the same parser takes the next
    // slice.
    for (const JsonChunkReader::Slice *slice = first; slice != last; ++slice) {
        const std::optional<dom::array> items = parser.parse(json, *slice);
        if (!items)
            return false;
        for (dom::element item : *items) {
            MacRepeater &repeater = list.emplace_back();
            if (!readRecord(item, repeater, context))
                return false;
        }
    }
    return true;
}

// The same, a slice at a time (see JsonChunkReader); nothing when that does not succeed.
std::optional<MacRepeaterList> readArray(JsonChunkReader &reader, QByteArrayView json, ReadContext &context)
{
    // Asked for first, while the reader still stands at the array; arraySlices() moves it past the
    // array, where callers go on reading.
    const qsizetype estimate = reader.estimateArrayLength();
    const std::optional<std::vector<JsonChunkReader::Slice>> slices = reader.arraySlices();
    if (!slices)
        return std::nullopt;
    MacRepeaterList list;
    list.reserve(estimate);
    // When there are no slices, first equals last and the result is an empty list rather than a
    // failure.
    if (!readSlices(json, slices->data(), slices->data() + slices->size(), list, context))
        return std::nullopt;
    return list;
}

// The cache document as the writer lays it out, read a slice at a time.
std::optional<RepeaterCache> readCacheInSlices(QByteArrayView json, ReadContext &context)
{
    // Accepts a single layout: "date", then "sources", then the end of the document. Each
    // consume() both tests and advances, so the order of the conditions is the order of the text.
    // An empty result is not a verdict on the document, since readCache then parses it from the
    // start.
    JsonChunkReader reader(json);
    RepeaterCache cache;
    if (!reader.consume('{') || reader.readString() != "date" || !reader.consume(':'))
        return std::nullopt;
    const auto date = reader.readNumber();
    // An empty optional compares unequal to the literal, so an unreadable key fails here just like
    // a different one.
    if (!date || !reader.consume(',') || reader.readString() != "sources" || !reader.consume(':') ||
        !reader.consume('{'))
        return std::nullopt;
    cache.date = *date;
    // An empty "sources" object is closed at once. It needs its own test because the loop body
    // begins by demanding a key.
    if (!reader.consume('}')) {
        do {
            const auto key = reader.readString();
            if (!key || !reader.consume(':'))
                return std::nullopt;
            auto list = readArray(reader, json, context);
            if (!list)
                return std::nullopt;
            // A repeated source key keeps the later list, as the whole-document route does.
            cache.sources.insert_or_assign(QString::fromStdString(*key), std::move(*list));
        } while (reader.consume(','));
        if (!reader.consume('}'))
            return std::nullopt;
    }
    // The outer brace must follow directly, so an additional top-level member sends the document
    // to the whole-document parse.
    if (!reader.consume('}') || !reader.atEnd())
        return std::nullopt;
    return cache;
}

// The returned element refers to memory held by `parser`, so the parser must outlive it and must
// not parse anything else while it is in use.
std::optional<dom::element> parse(dom::parser &parser, QByteArrayView json)
{
    dom::element root;
    if (parser.parse(jsonBytes(json), static_cast<size_t>(json.size())).get(root))
        return std::nullopt;
    return root;
}

} // namespace

void appendRecord(QByteArray &out, const MacRepeater &r)
{
    Output output(out);
    // One begin() covers the whole record, so each string written below must be counted here; a
    // field left out could push the writes past the buffer. In the room asked for, 4 * kNumberRoom
    // is for the four numbers and 8 * 2 for the quotes around the eight strings.
    const qsizetype textUnits = r.id.size() + r.callsign.size() + r.city.size() + r.mode.size() + r.encode.size() +
                                r.decode.size() + r.notes.size() + r.pageURL.size();
    // Keys and punctuation take under 200 bytes.
    char *p = output.begin(200 + 4 * kNumberRoom + textUnits * kBytesPerUnit + 8 * 2);
    p = putString(put(p, "{\"id\":"), r.id);
    p = putString(put(p, ",\"callsign\":"), r.callsign);
    p = putString(put(p, ",\"city\":"), r.city);
    p = putNumber(put(p, ",\"frequency\":"), r.frequency);
    p = putNumber(put(p, ",\"offset\":"), r.offset);
    p = putNumber(put(p, ",\"latitude\":"), r.latitude);
    p = putNumber(put(p, ",\"longitude\":"), r.longitude);
    p = putBool(put(p, ",\"operational\":"), r.operational);
    p = putString(put(p, ",\"mode\":"), r.mode);
    p = putString(put(p, ",\"encode\":"), r.encode);
    p = putString(put(p, ",\"decode\":"), r.decode);
    p = putString(put(p, ",\"notes\":"), r.notes);
    p = putBool(put(p, ",\"isGMRS\":"), r.isGMRS);
    if (r.hasPageURL())
        p = putString(put(p, ",\"pageURL\":"), r.pageURL);
    *p++ = '}';
    output.end(p);
}

namespace {

void appendArray(QByteArray &out, const MacRepeaterList &repeaters)
{
    out.append('[');
    bool first = true;
    for (const MacRepeater &repeater : repeaters) {
        if (!first)
            out.append(',');
        first = false;
        // appendRecord commits its bytes before it returns and keeps no pointer, so the appends
        // between records are free to move the buffer.
        appendRecord(out, repeater);
    }
    out.append(']');
}

// A close guess of the written size, so that the buffer is allocated once.
qsizetype estimatedSize(const MacRepeaterList &repeaters)
{
    // Starts with the two brackets. A record with 200 text units then adds 240 + 200 + 25 = 465
    // bytes. A guess that is too low costs a reallocation and nothing else, as Output::begin()
    // checks the capacity again.
    qsizetype size = 2;
    for (const MacRepeater &r : repeaters) {
        const qsizetype units = r.id.size() + r.callsign.size() + r.city.size() + r.mode.size() + r.encode.size() +
                                r.decode.size() + r.notes.size() + r.pageURL.size();
        // Keys, punctuation and numbers take about 240 bytes; some characters take more
        // than one byte.
        size += 240 + units + units / 8;
    }
    return size;
}

} // namespace

QByteArray writeRecordArray(const MacRepeaterList &repeaters)
{
    QByteArray out;
    out.reserve(estimatedSize(repeaters));
    appendArray(out, repeaters);
    return out;
}

std::optional<MacRepeaterList> readRecordArray(QByteArrayView json)
{
    ReadContext context;
    {
        JsonChunkReader reader(json);
        auto list = readArray(reader, json, context);
        // Without the atEnd() test, an array followed by stray text would be accepted.
        if (list && reader.atEnd())
            return list;
    }
    // Something is off; the whole-document parse decides.
    dom::parser parser;
    const auto root = parse(parser, json);
    if (!root)
        return std::nullopt;
    return readArray(*root, context);
}

std::optional<MacRepeaterList> readRecordArray(JsonChunkReader &reader, QByteArrayView json)
{
    // The array may sit inside a larger document, so neither the end of the text is tested nor a
    // whole-document parse tried; the caller does both. Pooled texts are shared within this one
    // array only.
    ReadContext context;
    return readArray(reader, json, context);
}

QByteArray writeCache(const RepeaterCache &cache)
{
    qsizetype size = 64;
    // The 4 stands for a key's two quotes, its colon and a comma.
    for (const auto &[key, repeaters] : cache.sources)
        size += key.size() * kBytesPerUnit + 4 + estimatedSize(repeaters);
    QByteArray out;
    out.reserve(size);
    // `output` refers to the array and not to a position in it, so direct appends to `out` may be
    // mixed with it as long as no begin() is still open.
    Output output(out);
    // These 64 bytes hold the 8 of the opening and date key, up to 32 for the number and the 12
    // that open "sources".
    char *p = output.begin(kNumberRoom + 32);
    p = putNumber(put(p, "{\"date\":"), cache.date);
    output.end(put(p, ",\"sources\":{"));
    bool first = true;
    // The map iterates in key order, so sources are written sorted by key whatever order they were
    // added in.
    for (const auto &[key, repeaters] : cache.sources) {
        if (!first)
            out.append(',');
        first = false;
        appendString(output, key);
        out.append(':');
        appendArray(out, repeaters);
    }
    output.appendLiteral("}}");
    return out;
}

std::optional<RepeaterCache> readCache(QByteArrayView json)
{
    ReadContext context;
    if (auto cache = readCacheInSlices(json, context))
        return cache;

    // Another layout, or something is off; the whole-document parse decides.
    dom::parser parser;
    const auto root = parse(parser, json);
    if (!root)
        return std::nullopt;
    dom::object object;
    if (root->get_object().get(object))
        return std::nullopt;
    RepeaterCache cache;
    // Presence is tracked apart from the values, because a date of 0 and an empty "sources" object
    // are both acceptable.
    bool hasDate = false;
    bool hasSources = false;
    for (const dom::key_value_pair member : object) {
        // Unlike the slice route, this loop takes the members in any order and ignores unknown
        // ones.
        if (member.key == "date") {
            if (!readNumber(member.value, cache.date))
                return std::nullopt;
            hasDate = true;
        } else if (member.key == "sources") {
            dom::object sources;
            if (member.value.get_object().get(sources))
                return std::nullopt;
            // A second "sources" member replaces the first instead of being merged into it.
            cache.sources.clear();
            for (const dom::key_value_pair source : sources) {
                auto list = readArray(source.value, context);
                if (!list)
                    return std::nullopt;
                cache.sources.insert_or_assign(textOf(source.key), std::move(*list));
            }
            hasSources = true;
        }
    }
    if (!hasDate || !hasSources)
        return std::nullopt;
    return cache;
}

} // namespace RepeaterCacheForm
