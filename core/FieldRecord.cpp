/*
 * Turns the tagged values of a record into text or numbers on demand. Nothing is converted when a
 * value is set, so each read branches on the value's kind; text values branch again on their
 * encoding, through QAnyStringView::visit and one overload per encoding. UTF-8 text takes a fast
 * path on its raw bytes and is decoded for a full trim only when trimBytes() cannot settle the
 * ends. Name lookup goes through a table for UTF-16 and through fieldForUtf8Name() for the other
 * encodings.
 */
#include "core/FieldRecord.h"

#include "core/NumberText.h"

#include <type_traits>

namespace {

// Indexed by Field, so the order must match the enum: fieldForName() casts the index it finds. A
// new field also needs its case in fieldForUtf8Name(), which does not use this table.
constexpr QLatin1StringView kNames[FieldRecord::FieldCount] = {
    QLatin1StringView("id"),          QLatin1StringView("callsign"),    QLatin1StringView("city"),
    QLatin1StringView("frequency"),   QLatin1StringView("offset"),      QLatin1StringView("latitude"),
    QLatin1StringView("longitude"),   QLatin1StringView("operational"), QLatin1StringView("active"),
    QLatin1StringView("mode"),        QLatin1StringView("encode"),      QLatin1StringView("decode"),
    QLatin1StringView("description"), QLatin1StringView("url"),
};

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// UTF-8 bytes without ASCII white space at either end. `settled` tells whether that is
// the whole trim: a non-ASCII byte at an end may start a Unicode space, which only the
// full QString trim recognises.
struct ByteTrim {
    // Points into the caller's text, so it is valid no longer than that text.
    std::string_view bytes;
    bool settled;
};

ByteTrim trimBytes(QUtf8StringView view)
{
    const char *first = view.data();
    const char *last = first + view.size();
    while (first != last && isAsciiSpace(*first))
        ++first;
    while (last != first && isAsciiSpace(last[-1]))
        --last;
    // An empty rest is settled. Otherwise both end bytes must be ASCII: a leading no-break space
    // (0xC2 0xA0) makes this false, and so does the harmless last letter of "Malmö", which merely
    // costs the slower path.
    const bool settled =
        first == last || (static_cast<unsigned char>(*first) < 0x80 && static_cast<unsigned char>(last[-1]) < 0x80);
    return {std::string_view(first, static_cast<size_t>(last - first)), settled};
}

QString trimmedText(QStringView view)
{
    return view.trimmed().toString();
}

QString trimmedText(QLatin1StringView view)
{
    return QString(view.trimmed());
}

QString trimmedText(QUtf8StringView view)
{
    // Trimming the bytes first builds the text once instead of twice.
    const ByteTrim trim = trimBytes(view);
    if (trim.settled)
        return QString::fromUtf8(trim.bytes.data(), static_cast<qsizetype>(trim.bytes.size()));
    return view.toString().trimmed();
}

std::optional<double> numberOf(QStringView view)
{
    return NumberText::read(view.trimmed());
}

std::optional<double> numberOf(QLatin1StringView view)
{
    const QLatin1StringView trimmed = view.trimmed();
    return NumberText::read(std::string_view(trimmed.data(), static_cast<size_t>(trimmed.size())));
}

std::optional<double> numberOf(QUtf8StringView view)
{
    // A number is ASCII; a non-ASCII byte left after trimming makes the text not a
    // number on the bytes as well as on the decoded text.
    const ByteTrim trim = trimBytes(view);
    if (trim.settled)
        return NumberText::read(trim.bytes);
    return NumberText::read(QStringView(view.toString().trimmed()));
}

} // namespace

std::optional<FieldRecord::Field> FieldRecord::fieldForName(QAnyStringView name)
{
    return name.visit([](auto view) -> std::optional<Field> {
        if constexpr (std::is_same_v<decltype(view), QStringView>) {
            for (int i = 0; i < FieldCount; ++i) {
                if (view == kNames[i])
                    return static_cast<Field>(i);
            }
            return std::nullopt;
        } else {
            // The names are ASCII, so UTF-8 and Latin-1 bytes compare alike.
            return fieldForUtf8Name(std::string_view(view.data(), static_cast<size_t>(view.size())));
        }
    });
}

QString FieldRecord::text(Field field) const
{
    const Value &value = m_values[field];
    switch (value.kind) {
    case Kind::Absent:
        return QString();
    case Kind::Text:
        return value.text.visit([](auto view) { return trimmedText(view); });
    case Kind::Number:
        return NumberText::shortest(value.number);
    case Kind::Integer:
        return QString::number(value.integer);
    case Kind::Unsigned:
        // setUnsigned() stored the bits in a signed field; casting back restores them, so
        // 18446744073709551615, held as -1, prints in full.
        return QString::number(static_cast<unsigned long long>(value.integer));
    case Kind::Bool:
        return value.integer ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

std::optional<QAnyStringView> FieldRecord::trimmedTextView(Field field) const
{
    const Value &value = m_values[field];
    if (value.kind != Kind::Text)
        return std::nullopt;
    return value.text.visit([](auto view) -> std::optional<QAnyStringView> {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const ByteTrim trim = trimBytes(view);
            // Nothing here means undecided, not blank: text() still gives the trimmed value.
            if (!trim.settled)
                return std::nullopt;
            return QUtf8StringView(trim.bytes.data(), static_cast<qsizetype>(trim.bytes.size()));
        } else {
            return view.trimmed();
        }
    });
}

std::optional<double> FieldRecord::number(Field field) const
{
    const Value &value = m_values[field];
    switch (value.kind) {
    case Kind::Absent:
        return std::nullopt;
    case Kind::Number:
        return value.number;
    case Kind::Integer:
        // Beyond 2^53 this can be the nearest double instead of the exact integer.
        return static_cast<double>(value.integer);
    case Kind::Unsigned:
        // Cast to unsigned first, or values above the signed range would come out negative.
        return static_cast<double>(static_cast<unsigned long long>(value.integer));
    case Kind::Bool:
        return static_cast<double>(value.integer);
    case Kind::Text:
        break;
    }
    return value.text.visit([](auto view) { return numberOf(view); });
}

QString fieldText(const FieldRecord &record, QAnyStringView name)
{
    // An unknown name and an absent field look the same to the caller: both give an empty string.
    const auto field = FieldRecord::fieldForName(name);
    return field ? record.text(*field) : QString();
}
