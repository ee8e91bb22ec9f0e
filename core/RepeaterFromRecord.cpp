/*
 * Turns one field record of a source into a repeater, or into nothing when its position or
 * frequency is unusable. The constructor prepares what is the same for a whole source: id prefix,
 * page addresses and scale choice. The call operator then checks the numbers before it builds any
 * text. FieldText lets it test or append a field without a temporary QString where the record
 * offers a view. Cities, modes and tones go through the object's pools, so converting many records
 * with one object shares their texts, while repeaterFromRecord sets up a new object for each call.
 */
#include "core/RepeaterFromRecord.h"

#include "core/PageAddress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace {

using F = FieldRecord;

// A code unit of a view; for UTF-8 a byte, which is ASCII only when below 0x80.
char32_t unitAt(QStringView view, qsizetype i)
{
    return view[i].unicode();
}
char32_t unitAt(QLatin1StringView view, qsizetype i)
{
    return view[i].unicode();
}
char32_t unitAt(QUtf8StringView view, qsizetype i)
{
    // Where char is signed, a byte such as 0xc3 would otherwise widen to 0xffffffc3.
    return static_cast<unsigned char>(view[i]);
}

// A field's text as a view where that needs no QString, else in `storage`.
class FieldText
{
public:
    FieldText(const FieldRecord &record, FieldRecord::Field field)
    {
        if (const auto view = record.trimmedTextView(field)) {
            m_view = *view;
        } else if (const auto integer = record.integer(field)) {
            const char *end = std::to_chars(m_digits, m_digits + sizeof m_digits, *integer).ptr;
            m_view = QLatin1StringView(m_digits, end);
        } else {
            m_storage = record.text(field);
            m_view = m_storage;
        }
    }
    // The view may point into this object's own digits or storage, and a copied view would still
    // point into the original.
    FieldText(const FieldText &) = delete;
    FieldText &operator=(const FieldText &) = delete;

    QAnyStringView view() const { return m_view; }
    bool isEmpty() const { return m_view.isEmpty(); }

    void appendTo(QString &out) const
    {
        m_view.visit([&out](auto view) {
            if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
                // ASCII bytes mean the same in Latin-1 and can be appended without a temporary
                // string. Other UTF-8 has to be decoded, since Latin-1 would make a character of
                // each byte.
                if (std::all_of(view.begin(), view.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                    out.append(QLatin1StringView(view.data(), view.size()));
                else
                    out.append(view.toString());
            } else {
                out.append(view);
            }
        });
    }

    // Optional sign and digits only, within the signed 64-bit range.
    bool isBase10Integer() const
    {
        const qsizetype size = m_view.size();
        // The longest value in range is a sign and 19 digits. The limit also keeps the copy below
        // within the buffer.
        if (size == 0 || size > 20)
            return false;
        char buffer[24];
        bool ascii = true;
        m_view.visit([&](auto view) {
            for (qsizetype i = 0; i < size; ++i) {
                const char32_t c = unitAt(view, i);
                ascii = ascii && c < 0x80;
                // The cast can cut a wide unit down to a digit: U+0131 becomes '1'. The `ascii`
                // flag is what rejects such text.
                buffer[i] = static_cast<char>(c);
            }
        });
        if (!ascii)
            return false;
        const char *first = buffer;
        const char *last = buffer + size;
        if (*first == '+' || *first == '-')
            ++first;
        if (first == last || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // from_chars takes a minus sign but no plus sign.
        long long value = 0;
        // "+42" is parsed from the 4 and "-42" from the minus sign.
        const char *start = buffer[0] == '-' ? buffer : first;
        const auto result = std::from_chars(start, last, value, 10);
        // Text made only of digits can still be out of range: 9999999999999999999 sets an error
        // code and gives false.
        return result.ec == std::errc() && result.ptr == last;
    }

    // The text, lowercased, is exactly "1", "true" or "yes". Lowercasing a character
    // outside ASCII never gives one of these letters.
    bool isOperationalWord() const
    {
        const qsizetype size = m_view.size();
        // "true" is the longest accepted word, so longer text is refused before it could overrun
        // `word`.
        if (size == 0 || size > 4)
            return false;
        char word[4];
        bool ascii = true;
        m_view.visit([&](auto view) {
            for (qsizetype i = 0; i < size; ++i) {
                char32_t c = unitAt(view, i);
                ascii = ascii && c < 0x80;
                if (c >= 'A' && c <= 'Z')
                    c += 'a' - 'A';
                word[i] = static_cast<char>(c);
            }
        });
        const std::string_view text(word, static_cast<size_t>(size));
        return ascii && (text == "1" || text == "true" || text == "yes");
    }

private:
    QAnyStringView m_view;
    QString m_storage;
    char m_digits[24];
};

} // namespace

// The id prefix and the amateur flag are computed from m_sourceKey, since the parameter has been
// moved from by then. Members are initialised in declaration order, so m_sourceKey must stay
// declared before them.
RepeaterFromRecord::RepeaterFromRecord(const ServiceEndpoints &endpoints, QString sourceKey)
    : m_sourceKey(std::move(sourceKey))
    , m_idPrefix(m_sourceKey + u':')
    , m_repeaterPagePrefix(endpoints.urlText(u"/repeaters/"))
    , m_gmrsPage(endpoints.urlText(u"/GMRS"))
    , m_amateur(m_sourceKey == kAmateurSourceKey)
{}

std::optional<MacRepeater> RepeaterFromRecord::operator()(const FieldRecord &record, qint64 index) const
{
    const auto latitude = record.number(F::Latitude);
    const auto longitude = record.number(F::Longitude);
    // Finiteness is tested apart from the range, because every comparison with NaN is false and
    // NaN would pass the range test below.
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude))
        return std::nullopt;
    if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180)
        return std::nullopt;
    const auto frequency = record.number(F::Frequency);
    if (!frequency || !std::isfinite(*frequency) || !(*frequency > 0))
        return std::nullopt;

    // Frequency and offset of a source other than the amateur one are multiplied by a million:
    // 462.5 is stored as 462500000.
    const double scale = m_amateur ? 1.0 : 1'000'000.0;
    const FieldText sourceId(record, F::Id);

    MacRepeater r;
    char indexDigits[24];
    // A qint64 takes at most 20 characters with its sign, so the buffer is always large enough.
    const char *indexEnd = std::to_chars(indexDigits, indexDigits + sizeof indexDigits, index).ptr;
    const QLatin1StringView indexText(indexDigits, indexEnd);
    // The extra 1 is the second colon. Source key "a", id 17 and index 5 give "a:17:5", and an
    // empty id gives "a::5". The index keeps records with the same or no id apart.
    r.id.reserve(m_idPrefix.size() + sourceId.view().size() + 1 + indexText.size());
    r.id.append(m_idPrefix);
    sourceId.appendTo(r.id);
    r.id.append(u':').append(indexText);
    r.callsign = record.text(F::Callsign);
    if (r.callsign.isEmpty())
        r.callsign = QStringLiteral("Unnamed repeater");
    r.city = pooledText(m_cities, record, F::City);
    r.frequency = *frequency * scale;
    // A non-finite offset could not be written to the offline cache; treat it as absent.
    const auto offset = record.number(F::Offset);
    r.offset = offset && std::isfinite(*offset) ? *offset * scale : 0.0;
    r.latitude = *latitude;
    r.longitude = *longitude;
    // Active counts only when Operational is empty: with "no" in Operational the result is false
    // even if Active says "yes".
    const FieldText operational(record, F::Operational);
    r.operational =
        operational.isEmpty() ? FieldText(record, F::Active).isOperationalWord() : operational.isOperationalWord();
    r.mode = pooledText(m_modes, record, F::Mode);
    r.encode = pooledText(m_tones, record, F::Encode);
    r.decode = pooledText(m_tones, record, F::Decode);
    r.notes = record.text(F::Description);
    r.isGMRS = !m_amateur;

    // An amateur record with a whole-number id gets a page address built from that id. Every other
    // record uses its own Url field, or the GMRS page when that field yields no address.
    if (m_amateur && sourceId.isBase10Integer()) {
        r.pageURL.reserve(m_repeaterPagePrefix.size() + sourceId.view().size());
        r.pageURL.append(m_repeaterPagePrefix);
        sourceId.appendTo(r.pageURL);
    } else {
        const auto view = record.trimmedTextView(F::Url);
        auto address = view ? PageAddress::fromText(*view) : PageAddress::fromTextByUrl(record.text(F::Url));
        r.pageURL = address ? std::move(*address) : m_gmrsPage;
    }
    return r;
}

QString RepeaterFromRecord::pooledText(TextPool &pool, const FieldRecord &record, FieldRecord::Field field)
{
    // Without a view the record has to produce a QString itself, and that one is returned without
    // pooling.
    if (const auto view = record.trimmedTextView(field))
        return pool.text(*view);
    return record.text(field);
}

std::optional<MacRepeater> repeaterFromRecord(const FieldRecord &record, const QString &sourceKey, qint64 index,
                                              const ServiceEndpoints &endpoints)
{
    return RepeaterFromRecord(endpoints, sourceKey)(record, index);
}
