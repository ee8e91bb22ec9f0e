/*
 * Turns repeaters into CSV channel rows for the Chirp radio programming software. For each
 * repeater, fillChannel checks the frequency, works out the duplex, tone and mode columns, and
 * collects in the comment what those columns cannot express. Then appendRow writes the channel as
 * bytes into the growing buffer. Free-form tone and mode texts are matched against fixed tables,
 * and a tone that fits none is kept as text and counted. One channel object serves all rows of an
 * export, so each field has to be set anew for each repeater.
 */
#include "core/ChirpCsvExport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The reader's standard CTCSS tones and DCS codes (its TONES and DTCS_CODES).
constexpr std::array<double, 50> kTones = {67.0,  69.3,  71.9,  74.4,  77.0,  79.7,  82.5,  85.4,  88.5,  91.5,
                                           94.8,  97.4,  100.0, 103.5, 107.2, 110.9, 114.8, 118.8, 123.0, 127.3,
                                           131.8, 136.5, 141.3, 146.2, 151.4, 156.7, 159.8, 162.2, 165.5, 167.9,
                                           171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8, 196.6, 199.5,
                                           203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1};

// Codes are stored as their written digits read in base ten, so 023 is 23. The list must stay in
// ascending order because readDcs searches it by halves.
constexpr std::array<int, 104> kDtcsCodes = {
    23,  25,  26,  31,  32,  36,  43,  47,  51,  53,  54,  65,  71,  72,  73,  74,  114, 115, 116, 122, 125,
    131, 132, 134, 143, 145, 152, 155, 156, 162, 165, 172, 174, 205, 212, 223, 225, 226, 243, 244, 245, 246,
    251, 252, 255, 261, 263, 265, 266, 271, 274, 306, 311, 315, 325, 331, 332, 343, 346, 351, 356, 364, 365,
    371, 411, 412, 413, 423, 431, 432, 445, 446, 452, 454, 455, 462, 464, 465, 466, 503, 506, 516, 523, 526,
    532, 546, 565, 606, 612, 624, 627, 631, 632, 654, 662, 664, 703, 712, 723, 731, 732, 734, 743, 754};

// A frequency of a petahertz or more is not a radio channel; below it every whole-hertz
// value fits the arithmetic here.
constexpr double kLargestFrequencyHz = 1e15;

// Half a hertz lets whole numbers find their tone, such as 88 for 88.5. The tiny extra covers
// binary rounding in cases like 118.3 against 118.8. Standard tones lie at least 2.3 Hz apart, so
// no value is this close to two of them.
constexpr double kToneTolerance = 0.5 + 1e-9;

constexpr ChirpTone kUnreadable{ChirpTone::Kind::unreadable};

bool isOctalDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Allows digits with at most one dot: "100", "100." and ".5" pass, "." and the empty text do not.
// A second dot lands in the fraction and fails the digit test there. Signs and exponents are
// refused as well.
bool isDecimalNumber(std::string_view text)
{
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(whole) && digits(fraction) && whole.size() + fraction.size() > 0;
}

std::string_view trimmedAscii(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Takes text in capitals without spaces. An empty result means the text does not look like DCS and
// may be tried as CTCSS; unreadable means it was marked as DCS but holds no known code.
std::optional<ChirpTone> readDcs(std::string_view compact)
{
    bool marked = true;
    // The longer prefix has to be tested first, or "DCS023" would lose just its D and leave
    // "CS023".
    if (compact.starts_with("DCS"))
        compact.remove_prefix(3);
    else if (compact.starts_with('D'))
        compact.remove_prefix(1);
    else if (compact.ends_with("DCS"))
        compact.remove_suffix(3);
    else
        marked = false;
    bool reversed = false;
    if (compact.ends_with('N') || compact.ends_with('I') || compact.ends_with('R')) {
        reversed = !compact.ends_with('N');
        compact.remove_suffix(1);
        marked = true;
    }
    // Without a letter only a three-digit code with its leading zero is clearly DCS.
    const bool codeShape =
        marked ? compact.size() >= 2 && compact.size() <= 3 : compact.size() == 3 && compact.front() == '0';
    if (codeShape && isOctalDigits(compact)) {
        int code = 0;
        std::from_chars(compact.data(), compact.data() + compact.size(), code);
        if (std::binary_search(kDtcsCodes.begin(), kDtcsCodes.end(), code))
            return ChirpTone{ChirpTone::Kind::dcs, 0, code, reversed};
    }
    // A marked text must not fall through to CTCSS, where the number might match a tone by chance.
    if (marked)
        return kUnreadable;
    return std::nullopt;
}

// Takes the text with its inner spaces kept, so "100 0" fails instead of turning into 1000.
ChirpTone readCtcss(std::string_view upper)
{
    if (upper.ends_with("HZ"))
        upper = trimmedAscii(upper.substr(0, upper.size() - 2));
    if (!isDecimalNumber(upper))
        return kUnreadable;
    double value = 0;
    // The shape was checked first because from_chars stops quietly at the first character it
    // cannot use. A number too large for a double leaves the value at 0, which is far from every
    // tone and so ends as unreadable.
    std::from_chars(upper.data(), upper.data() + upper.size(), value);
    const auto nearest = std::min_element(kTones.begin(), kTones.end(), [value](double a, double b) {
        return std::abs(a - value) < std::abs(b - value);
    });
    if (std::abs(*nearest - value) > kToneTolerance)
        return kUnreadable;
    // Returns the table's value, not the one read. That makes the exact comparison of two tones in
    // toneSetting reliable: "100" and "100.0 Hz" both give 100.0.
    return ChirpTone{ChirpTone::Kind::ctcss, *nearest};
}

// Gives 0 or 1 for use in the polarity index; tones other than DCS count as normal.
int reversed(const ChirpTone &tone)
{
    return tone.kind == ChirpTone::Kind::dcs && tone.reversed ? 1 : 0;
}

// Tabs are let through as ordinary text. Besides the ASCII controls this covers the Unicode
// next-line character and the line and paragraph separators.
bool isLineBreakOrControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7f || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Appends the text on one line: every run of line breaks and control characters becomes
// one space.
void appendOneLine(QString &line, QStringView text)
{
    // Most of the work is one bulk append when the text has no break at all; the loop below
    // handles just the part from the first break on. "a\r\nb" becomes "a b".
    const auto firstBreak =
        std::find_if(text.begin(), text.end(), [](QChar c) { return isLineBreakOrControl(c.unicode()); });
    line.append(QStringView(text.begin(), firstBreak));
    text = QStringView(firstBreak, text.end());
    bool inBreak = false;
    for (const QChar c : text) {
        if (isLineBreakOrControl(c.unicode())) {
            if (!inBreak)
                line.append(u' ');
            inBreak = true;
        } else {
            line.append(c);
            inBreak = false;
        }
    }
}

// The text trimmed and on one line, written over `line`, whose room is kept for reuse.
void assignOneLine(QString &line, QStringView text)
{
    line.resize(0);
    appendOneLine(line, text.trimmed());
}

// Blank parts leave no trace, not even a separator: a city, empty notes and the note "Fusion" give
// "City; Fusion".
void appendCommentPart(QString &comment, QStringView label, QStringView part)
{
    part = part.trimmed();
    if (part.isEmpty())
        return;
    if (!comment.isEmpty())
        comment.append(QLatin1StringView("; "));
    comment.append(label);
    appendOneLine(comment, part);
}

// Keeps the original words in the comment, for example "encode: 999", so that a tone left out of
// the tone columns is not lost to the user.
void appendUnreadable(QString &comment, int &count, QStringView label, const ChirpTone &tone, QStringView text)
{
    if (tone.kind != ChirpTone::Kind::unreadable)
        return;
    ++count;
    appendCommentPart(comment, label, text);
}

// The sent tone stands left of the arrow, the heard one right. The last line is for nothing sent
// and relies on toneSetting having dealt with the case where neither side has a tone.
QLatin1StringView crossMode(ChirpTone::Kind sent, ChirpTone::Kind heard)
{
    using Kind = ChirpTone::Kind;
    if (sent == Kind::ctcss)
        return QLatin1StringView(heard == Kind::ctcss ? "Tone->Tone" : heard == Kind::dcs ? "Tone->DTCS" : "Tone->");
    if (sent == Kind::dcs)
        return QLatin1StringView(heard == Kind::ctcss ? "DTCS->Tone" : heard == Kind::dcs ? "DTCS->DTCS" : "DTCS->");
    return QLatin1StringView(heard == Kind::ctcss ? "->Tone" : "->DTCS");
}

// ---- Writing ----------------------------------------------------------------------------
// Rows are written straight into the file's buffer: an export of a whole directory writes
// a hundred thousand of them while the user waits.

char *writeInteger(char *out, qint64 value)
{
    // Twenty characters hold the longest 64-bit value, the minus sign included. No terminating
    // zero is written; the returned pointer marks the end.
    return std::to_chars(out, out + 20, value).ptr;
}

// Fills from the right and pads with zeros: 23 at width 3 gives "023". The value must not be
// negative, and digits beyond the width are dropped.
char *writeDigits(char *out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Megahertz with six decimals, as the reader wants them.
char *writeMegahertz(char *out, qint64 hertz)
{
    // Whole arithmetic avoids rounding: 146520000 splits into 146 and 520000 and gives
    // "146.520000".
    out = writeInteger(out, hertz / 1'000'000);
    *out++ = '.';
    return writeDigits(out, hertz % 1'000'000, 6);
}

// A standard tone with one decimal.
char *writeTone(char *out, double hertz)
{
    // Rounding instead of cutting off keeps a product just below the whole number from losing a
    // tenth: 88.5 gives 885 and then "88.5".
    const qint64 tenths = std::llround(hertz * 10);
    out = writeInteger(out, tenths / 10);
    *out++ = '.';
    return writeDigits(out, tenths % 10, 1);
}

// Copies the bytes without quoting, so it suits fixed texts and not those that come from a record.
char *writeLatin1(char *out, QLatin1StringView text)
{
    std::memcpy(out, text.data(), size_t(text.size()));
    return out + text.size();
}

// At most three bytes per UTF-16 unit, plus the quotes.
qsizetype fieldSpace(QStringView text)
{
    return 2 + 3 * text.size();
}

// UTF-8, quoted by CSV rules when it holds a comma or a quote (a quote written twice).
char *writeField(char *out, QStringView text)
{
    // Line breaks would need quotes as well, but appendOneLine has already removed them from both
    // texts that come here.
    const bool quoted = std::any_of(text.begin(), text.end(), [](QChar c) { return c == u',' || c == u'"'; });
    if (quoted)
        *out++ = '"';
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            if (c == '"')
                *out++ = '"';
            *out++ = char(c);
            continue;
        }
        // A proper pair is joined into one code point and the index steps over its second half. A
        // lone surrogate has no UTF-8 form and becomes the replacement character U+FFFD.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode()))
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            c = 0xfffd;
        // Each branch writes the leading bytes and the last byte follows below for all of them.
        // U+00E9 gives 0xC3 here and 0xA9 there.
        if (c < 0x800) {
            *out++ = char(0xc0 | (c >> 6));
        } else if (c < 0x10000) {
            *out++ = char(0xe0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
        } else {
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
        }
        *out++ = char(0x80 | (c & 0x3f));
    }
    if (quoted)
        *out++ = '"';
    return out;
}

// Room for everything but the two texts.
constexpr qsizetype kFixedRowSpace = 256;

// Grows the buffer to the largest size the row could need, writes without further bounds checks
// and then cuts off the rest. A new or longer column has to fit into kFixedRowSpace. The order of
// the writes must match the columns of kHeader.
void appendRow(QByteArray &csv, const ChirpChannel &channel)
{
    const qsizetype start = csv.size();
    csv.resize(start + kFixedRowSpace + fieldSpace(channel.name) + fieldSpace(channel.comment));
    const ChirpToneSetting &tone = channel.tone;
    // Taken after the resize, which may have moved the buffer.
    char *out = csv.data() + start;
    out = writeInteger(out, channel.location);
    *out++ = ',';
    out = writeField(out, channel.name);
    *out++ = ',';
    out = writeMegahertz(out, channel.frequency);
    *out++ = ',';
    out = writeLatin1(out, channel.duplex.duplex);
    *out++ = ',';
    out = writeMegahertz(out, channel.duplex.offset);
    *out++ = ',';
    out = writeLatin1(out, tone.toneMode);
    *out++ = ',';
    out = writeTone(out, tone.rTone);
    *out++ = ',';
    out = writeTone(out, tone.cTone);
    *out++ = ',';
    out = writeDigits(out, tone.dtcsCode, 3);
    *out++ = ',';
    out = writeLatin1(out, tone.dtcsPolarity);
    *out++ = ',';
    out = writeDigits(out, tone.rxDtcsCode, 3);
    *out++ = ',';
    out = writeLatin1(out, tone.crossMode);
    *out++ = ',';
    out = writeLatin1(out, channel.mode);
    // TStep, Skip and Power do not follow from a directory; the reader needs TStep and Power.
    out = writeLatin1(out, QLatin1StringView(",5.00,,50W,"));
    out = writeField(out, channel.comment);
    // No D-STAR routing: the directory has no calls for it.
    out = writeLatin1(out, QLatin1StringView(",,,,\r\n"));
    csv.truncate(out - csv.constData());
}

} // namespace

namespace ChirpCsv {

// Makes two capitalised forms in one pass: with spaces for the CTCSS reader and without for DCS,
// so that "DCS 023 N" and "D023N" read alike. A character outside ASCII makes the text unreadable
// at once.
ChirpTone readTone(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    std::string upper;
    std::string compact;
    upper.reserve(size_t(trimmed.size()));
    compact.reserve(size_t(trimmed.size()));
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return kUnreadable;
        const char ascii = char(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u);
        const bool space = c.isSpace();
        upper.push_back(space ? ' ' : ascii);
        if (!space)
            compact.push_back(ascii);
    }
    // Blank text and the usual words for no tone give the default tone; they are not counted as
    // unreadable.
    if (compact.empty() || compact == "CSQ" || compact == "NONE" || compact == "OFF")
        return {};
    // DCS goes first, because "023" is also a plain number and the CTCSS reader would reject it as
    // too far from any tone.
    if (const auto dcs = readDcs(compact))
        return *dcs;
    return readCtcss(upper);
}

// Combines what the repeater needs to hear and what it sends into one set of columns. Columns
// without a tone of their own keep the defaults, as the format expects a value there.
ChirpToneSetting toneSetting(const ChirpTone &encode, const ChirpTone &decode)
{
    using Kind = ChirpTone::Kind;
    // An unreadable side is treated as having no tone; fillChannel puts its text into the comment.
    const Kind sent = encode.kind == Kind::unreadable ? Kind::none : encode.kind;
    const Kind heard = decode.kind == Kind::unreadable ? Kind::none : decode.kind;
    ChirpToneSetting setting;
    if (sent == Kind::none && heard == Kind::none)
        return setting;
    if (sent == Kind::ctcss)
        setting.rTone = encode.hertz;
    if (heard == Kind::ctcss)
        setting.cTone = decode.hertz;
    if (sent == Kind::dcs)
        setting.dtcsCode = encode.code;
    if (heard == Kind::dcs)
        setting.rxDtcsCode = decode.code;
    static constexpr const char *kPolarities[] = {"NN", "NR", "RN", "RR"};
    // The sent side counts two and the heard side one: sent inverted and heard normal gives index
    // 2, "RN".
    setting.dtcsPolarity = QLatin1StringView(kPolarities[2 * reversed(encode) + reversed(decode)]);

    if (sent == Kind::ctcss && heard == Kind::none) {
        setting.toneMode = QLatin1StringView("Tone");
    } else if (sent == Kind::ctcss && heard == Kind::ctcss && encode.hertz == decode.hertz) {
        // Only equal tones on both sides have a short mode. 100.0 sent with 103.5 heard goes to
        // Cross as "Tone->Tone".
        setting.toneMode = QLatin1StringView("TSQL");
    } else if (sent == Kind::dcs && heard == Kind::dcs && encode.code == decode.code) {
        setting.toneMode = QLatin1StringView("DTCS");
    } else {
        setting.toneMode = QLatin1StringView("Cross");
        setting.crossMode = crossMode(sent, heard);
    }
    return setting;
}

// Compares a key without case, spaces, hyphens and underscores, so "D-Star" and "dstar" both
// become "DSTAR". The note returned beside the mode ends up in the row's comment.
ChirpMode readMode(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    std::string key;
    key.reserve(size_t(trimmed.size()));
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == ' ' || u == '-' || u == '_' || c.isSpace())
            continue;
        if (u >= 0x80) {
            // The question mark matches no row, which stops the part read so far, say "FM", from
            // matching by itself. The mode then falls back to FM with the original text as note.
            key.clear();
            key.push_back('?');
            break;
        }
        key.push_back(char(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u));
    }
    struct Known {
        std::string_view key;
        const char *mode;
        const char *note; // null: the original text
    };
    static constexpr Known kKnown[] = {
        {"", "FM", ""},
        {"FM", "FM", ""},
        {"ANALOG", "FM", ""},
        {"ANALOGUE", "FM", ""},
        {"ANALOGFM", "FM", ""},
        {"NFM", "NFM", ""},
        {"FMN", "NFM", ""},
        {"NARROWFM", "NFM", ""},
        {"FMNARROW", "NFM", ""},
        {"AM", "AM", ""},
        {"DMR", "DMR", ""},
        {"DSTAR", "DV", ""},
        {"P25", "P25", ""},
        {"FUSION", "FM", "Fusion"},
        {"C4FM", "FM", "Fusion"},
        {"YSF", "FM", "Fusion"},
        {"SYSTEMFUSION", "FM", "Fusion"},
        {"NXDN", "DIG", nullptr},
        {"DPMR", "DIG", nullptr},
        {"TETRA", "DIG", nullptr},
        {"M17", "DIG", nullptr},
    };
    // An empty note adds nothing to the comment, whereas a null one stands for the user's own
    // text. That is how "NXDN" is still visible after it has become "DIG".
    for (const Known &known : kKnown) {
        if (known.key == key)
            return {QLatin1StringView(known.mode),
                    known.note ? QString(QLatin1StringView(known.note)) : trimmed.toString()};
    }
    return {QLatin1StringView("FM"), trimmed.toString()};
}

ChirpDuplex duplex(double frequency, double offset)
{
    const ChirpDuplex off{QLatin1StringView("off"), 0};
    // Has to come before the rounding, since llround gives no defined result for infinities, NaN
    // or values too large. The limit also keeps the sum below within 64 bits.
    if (!std::isfinite(offset) || std::abs(offset) >= kLargestFrequencyHz || !std::isfinite(frequency) ||
        std::abs(frequency) >= kLargestFrequencyHz)
        return off;
    const qint64 hertz = std::llround(offset);
    // An offset under half a hertz counts as none and gives the default duplex.
    if (hertz == 0)
        return {};
    // Beyond the limit the second number is no longer the distance but the transmit frequency
    // itself, and a sum of zero or less cannot be one. An offset exactly at the limit is still
    // written with its sign.
    if (std::abs(hertz) > kLargestOffsetHz) {
        const qint64 transmit = std::llround(frequency) + hertz;
        if (transmit <= 0)
            return off;
        return {QLatin1StringView("split"), transmit};
    }
    return {QLatin1StringView(hertz > 0 ? "+" : "-"), std::abs(hertz)};
}

namespace {

// Fills `result` for one repeater, reusing the room its texts already have: an export
// writes every row through one channel. False when the frequency cannot be written.
bool fillChannel(ChirpChannel &result, const MacRepeater &repeater, qint64 location)
{
    // Written as a negated range so that NaN is refused too. Half a hertz is the smallest value
    // that rounds up to 1 and not to 0. Nothing in the channel has been touched at this point.
    if (!(repeater.frequency >= 0.5 && repeater.frequency < kLargestFrequencyHz))
        return false;
    result.location = location;
    assignOneLine(result.name, repeater.callsign);
    result.frequency = std::llround(repeater.frequency);
    result.duplex = duplex(repeater.frequency, repeater.offset);

    const ChirpTone encode = readTone(repeater.encode);
    const ChirpTone decode = readTone(repeater.decode);
    result.tone = toneSetting(encode, decode);
    const ChirpMode mode = readMode(repeater.mode);
    result.mode = mode.mode;

    QString &comment = result.comment;
    // The comment and the counter grow by appending, so both must be reset or they would carry
    // over from the row before.
    comment.resize(0);
    result.unreadableTones = 0;
    appendCommentPart(comment, {}, repeater.city);
    appendCommentPart(comment, {}, repeater.notes);
    appendCommentPart(comment, {}, mode.note);
    appendUnreadable(comment, result.unreadableTones, u"encode: ", encode, repeater.encode);
    appendUnreadable(comment, result.unreadableTones, u"decode: ", decode, repeater.decode);
    return true;
}

// A search result visits records spread over the whole list, each with texts of its own
// elsewhere: nearly every read misses the cache. Asking for a later row's record, and once
// it is there for its texts, while this row is written hides most of that wait.
constexpr qsizetype kRecordsAhead = 16;
// Must stay smaller than kRecordsAhead: finding the texts means reading pointers inside the
// record, which should have arrived by then.
constexpr qsizetype kTextsAhead = 8;
constexpr size_t kCacheLine = 64;

void prefetchRecord(const MacRepeater &repeater)
{
    const auto *bytes = reinterpret_cast<const char *>(&repeater);
    // Asks for the record one cache line at a time, as a single request would bring in just its
    // first 64 bytes.
    for (size_t offset = 0; offset < sizeof(MacRepeater); offset += kCacheLine)
        __builtin_prefetch(bytes + offset);
}

void prefetchTexts(const MacRepeater &repeater)
{
    // These are the six texts fillChannel reads; one it reads in addition should be added here.
    // Just the start of each is requested.
    for (const QString *text :
         {&repeater.callsign, &repeater.city, &repeater.mode, &repeater.encode, &repeater.decode, &repeater.notes})
        __builtin_prefetch(text->constData());
}

} // namespace

// The single-row form of the export, with a fresh channel each time. It gives no value when the
// frequency cannot be written.
std::optional<ChirpChannel> channel(const MacRepeater &repeater, qint64 location)
{
    ChirpChannel result;
    if (!fillChannel(result, repeater, location))
        return std::nullopt;
    return result;
}

ChirpCsvExport exportList(const RepeaterSelection &repeaters, qint64 startChannel)
{
    ChirpCsvExport result;
    // A guess of 200 bytes a row that saves most of the regrowing; longer rows still fit because
    // appendRow enlarges the buffer. An empty selection gives the header line alone.
    result.csv.reserve(256 + repeaters.size() * 200);
    result.csv.append(kHeader);
    result.csv.append("\r\n");
    ChirpChannel row;
    const qsizetype count = repeaters.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i + kRecordsAhead < count)
            prefetchRecord(repeaters[i + kRecordsAhead]);
        if (i + kTextsAhead < count)
            prefetchTexts(repeaters[i + kTextsAhead]);
        const MacRepeater &repeater = repeaters[i];
        // The number follows the rows written, not the position in the selection, so skipped
        // repeaters leave no gap. Starting at 1 with the second of three skipped, the rows get 1
        // and 2.
        if (!fillChannel(row, repeater, startChannel + result.channels)) {
            ++result.skipped;
            continue;
        }
        appendRow(result.csv, row);
        ++result.channels;
        // Added only for rows that were written; tones of skipped repeaters do not count.
        result.unreadableTones += row.unreadableTones;
    }
    return result;
}

} // namespace ChirpCsv
