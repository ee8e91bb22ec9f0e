#pragma once

#include <QAnyStringView>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

// One row of source data: field name to a text, number, boolean or null value.
// Only the names that repeaterFromRecord reads are kept (matched exactly, case
// included); any other name is ignored. Text values are views: the record must not
// outlive the JSON document or CSV text it was filled from.
class FieldRecord
{
public:
    enum Field : unsigned char {
        Id,
        Callsign,
        City,
        Frequency,
        Offset,
        Latitude,
        Longitude,
        Operational,
        Active,
        Mode,
        Encode,
        Decode,
        Description,
        Url,
        FieldCount
    };

    static std::optional<Field> fieldForName(QAnyStringView name);
    // The same for a name given as UTF-8 bytes (the form the JSON and CSV readers have).
    static std::optional<Field> fieldForUtf8Name(std::string_view name);

    void clear() { m_values.fill(Value{}); }

    void setText(Field field, QAnyStringView text) { m_values[field] = Value{Kind::Text, text, 0, 0}; }
    void setNumber(Field field, double number) { m_values[field] = Value{Kind::Number, {}, number, 0}; }
    void setInteger(Field field, long long integer) { m_values[field] = Value{Kind::Integer, {}, 0, integer}; }
    // Integers above the signed 64-bit range keep their exact decimal text.
    void setUnsigned(Field field, unsigned long long integer)
    {
        m_values[field] = Value{Kind::Unsigned, {}, 0, static_cast<long long>(integer)};
    }
    void setBool(Field field, bool value) { m_values[field] = Value{Kind::Bool, {}, 0, value ? 1 : 0}; }
    void setNull(Field field) { m_values[field] = Value{}; }

    // The field's text: "" for a missing or null field, the shortest decimal for a
    // number, "1" or "0" for a boolean; trimmed of white space and line breaks.
    QString text(Field field) const;
    // For an integer value: the integer (the kinds whose text is its decimal form).
    std::optional<long long> integer(Field field) const
    {
        const Value &value = m_values[field];
        return value.kind == Kind::Integer ? std::optional(value.integer) : std::nullopt;
    }
    // For a text value: its view, trimmed like text() does, without building a QString.
    // Nothing for other kinds of value, and for the rare UTF-8 text whose ends only the
    // full trim of text() can settle.
    std::optional<QAnyStringView> trimmedTextView(Field field) const;
    // The field's text read as a number (NumberText::read), without building the text
    // when the value already is a number.
    std::optional<double> number(Field field) const;

private:
    enum class Kind : unsigned char { Absent, Text, Number, Integer, Unsigned, Bool };
    struct Value {
        Kind kind = Kind::Absent;
        QAnyStringView text;
        double number = 0;
        long long integer = 0;
    };
    std::array<Value, FieldCount> m_values{};
};

// Inline: the JSON reader calls it for every member of every object.
inline std::optional<FieldRecord::Field> FieldRecord::fieldForUtf8Name(std::string_view name)
{
    switch (name.size()) {
    case 2:
        if (name == "id")
            return Id;
        break;
    case 3:
        if (name == "url")
            return Url;
        break;
    case 4:
        if (name == "city")
            return City;
        if (name == "mode")
            return Mode;
        break;
    case 6:
        if (name == "offset")
            return Offset;
        if (name == "active")
            return Active;
        if (name == "encode")
            return Encode;
        if (name == "decode")
            return Decode;
        break;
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
        if (name == "operational")
            return Operational;
        if (name == "description")
            return Description;
        break;
    default:
        break;
    }
    return std::nullopt;
}

// The text of a named field of the record, as FieldRecord::text; "" for names the
// record does not keep.
QString fieldText(const FieldRecord &record, QAnyStringView name);
