/*
 * Turns custom source lists into compact JSON and back. Reading first tries a strict
 * slice-by-slice walk that accepts just the key order the writer produces; on a mismatch it starts
 * over with simdjson's on-demand parser, which takes keys in any order and steps over unknown
 * ones. Both ways check ids and addresses with the same helpers and leave the repeater records to
 * RepeaterCacheForm. No state is kept between calls, since each one builds its own reader or
 * parser.
 */
#include "sources/CustomSourceListFile.h"

#include "core/JsonBytes.h"
#include "core/JsonChunkReader.h"
#include "core/RepeaterCacheForm.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace CustomSourceListFile {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr qint64 kReferenceDateUnixSeconds = 978307200;

void appendString(QByteArray &out, const QString &text)
{
    // QJsonDocument knows the escapes; the brackets of the one-element array are dropped.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // The quotes stay: for the text ab the array is ["ab"], six bytes, and the four from index 1
    // are "ab" with its quotes.
    out.append(QByteArrayView(array).sliced(1, array.size() - 2));
}

void appendNumber(QByteArray &out, double value)
{
    char buffer[32];
    // JSON has no NaN or infinity; writing one would make the saved list unreadable.
    if (!std::isfinite(value))
        value = 0;
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // at most 24 characters, so the buffer cannot run out. It adds no terminator, hence the
    // explicit length.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end - buffer);
}

QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QUuid> readId(std::string_view text)
{
    // The 36-character form; upper case is what the writer uses, any case is read.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
    // Malformed text gives a null id, and so does the all-zero UUID; both are refused.
    if (id.isNull())
        return std::nullopt;
    return id;
}

std::optional<QUrl> readUrl(std::string_view text)
{
    const QUrl url(textOf(text));
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

using namespace simdjson;

bool isJson(std::string_view text)
{
    // A separate DOM parser checks the text in full and leaves the position of the on-demand
    // parser, which is in the middle of its document, untouched.
    dom::parser parser;
    return !parser.parse(jsonBytes(text), text.size()).error();
}

// Reads past a value of a key the list does not use. The on-demand parser only checks the
// nesting of what it skips, so arrays and objects are checked whole here.
bool skipValue(ondemand::value value)
{
    ondemand::json_type type;
    // Throughout simdjson a get returns an error code, so true means failure. The type is judged
    // from the first character alone; the value itself is checked by the case below.
    if (value.type().get(type))
        return false;
    std::string_view raw;
    switch (type) {
    case ondemand::json_type::array: {
        ondemand::array array;
        return !value.get_array().get(array) && !array.raw_json().get(raw) && isJson(raw);
    }
    case ondemand::json_type::object: {
        ondemand::object object;
        return !value.get_object().get(object) && !object.raw_json().get(raw) && isJson(raw);
    }
    case ondemand::json_type::string:
        return !value.get_string().get(raw);
    case ondemand::json_type::number: {
        double number;
        return !value.get_double().get(number);
    }
    case ondemand::json_type::boolean: {
        bool flag;
        return !value.get_bool().get(flag);
    }
    case ondemand::json_type::null: {
        bool isNull = false;
        return !value.is_null().get(isNull) && isNull;
    }
    }
    return false;
}

// Keys may come in any order. A repeated key must be valid each time, and its last value wins.
std::optional<CustomRepeaterSource> readEntry(ondemand::value item)
{
    ondemand::object object;
    if (item.get_object().get(object))
        return std::nullopt;
    std::optional<QUuid> id;
    std::optional<QUrl> url;
    std::optional<MacRepeaterList> repeaters;
    std::optional<double> updated;
    for (auto member : object) {
        std::string_view key;
        ondemand::value value;
        if (member.unescaped_key().get(key) || member.value().get(value))
            return std::nullopt;
        if (key == "id") {
            std::string_view text;
            // The assignment inside the condition stores the id and tests it at once; a refused id
            // leaves the optional empty.
            if (value.get_string().get(text) || !(id = readId(text)))
                return std::nullopt;
        } else if (key == "url") {
            std::string_view text;
            if (value.get_string().get(text) || !(url = readUrl(text)))
                return std::nullopt;
        } else if (key == "repeaters") {
            ondemand::array array;
            std::string_view raw;
            if (value.get_array().get(array) || array.raw_json().get(raw))
                return std::nullopt;
            // The array goes on as raw text, brackets included, to be parsed by the cache form's
            // own reader.
            repeaters = RepeaterCacheForm::readRecordArray(QByteArrayView(raw.data(), qsizetype(raw.size())));
            if (!repeaters)
                return std::nullopt;
        } else if (key == "updated") {
            bool isNull = false;
            // Null is tested before the number is read, because get_double fails on null and would
            // reject the whole list.
            if (value.is_null().get(isNull))
                return std::nullopt;
            if (isNull) {
                updated.reset(); // a null date reads as never downloaded
                continue;
            }
            double seconds;
            if (value.get_double().get(seconds))
                return std::nullopt;
            updated = seconds;
        } else if (!skipValue(value)) {
            return std::nullopt;
        }
    }
    // A missing date is no error; the other three are required.
    if (!id || !url || !repeaters)
        return std::nullopt;
    return CustomRepeaterSource{*id, *url, std::move(*repeaters), updated};
}

std::optional<CustomRepeaterSource> readEntryInSlices(JsonChunkReader &reader, QByteArrayView json)
{
    // A failed readString gives an empty optional, which is unequal to any text, so failure and a
    // wrong key take the same exit.
    if (!reader.consume('{') || reader.readString() != "id" || !reader.consume(':'))
        return std::nullopt;
    const std::optional<std::string> idText = reader.readString();
    const std::optional<QUuid> id = idText ? readId(*idText) : std::nullopt;
    if (!id || !reader.consume(',') || reader.readString() != "url" || !reader.consume(':'))
        return std::nullopt;
    const std::optional<std::string> urlText = reader.readString();
    const std::optional<QUrl> url = urlText ? readUrl(*urlText) : std::nullopt;
    if (!url || !reader.consume(','))
        return std::nullopt;
    std::optional<std::string> key = reader.readString();
    std::optional<double> updated;
    // The date is optional but has one fixed place, between the address and the repeaters. When it
    // is present, the key after it is read here as well.
    if (key == "updated") {
        if (!reader.consume(':') || !(updated = reader.readNumber()) || !reader.consume(','))
            return std::nullopt;
        key = reader.readString();
    }
    if (key != "repeaters" || !reader.consume(':'))
        return std::nullopt;
    std::optional<MacRepeaterList> repeaters = RepeaterCacheForm::readRecordArray(reader, json);
    if (!repeaters || !reader.consume('}'))
        return std::nullopt;
    return CustomRepeaterSource{*id, *url, std::move(*repeaters), updated};
}

// The list as the writer lays it out, read a slice at a time as the offline cache is: no
// parse of the whole document. Nothing when the document is laid out otherwise or is not
// valid; the whole-document reader then decides.
std::optional<QList<CustomRepeaterSource>> readInSlices(QByteArrayView json)
{
    JsonChunkReader reader(json);
    QList<CustomRepeaterSource> sources;
    if (!reader.consume('['))
        return std::nullopt;
    // An empty list ends right here. Otherwise each comma must be followed by another entry, so a
    // trailing comma is refused.
    if (!reader.consume(']')) {
        do {
            std::optional<CustomRepeaterSource> entry = readEntryInSlices(reader, json);
            if (!entry)
                return std::nullopt;
            sources.append(std::move(*entry));
        } while (reader.consume(','));
        if (!reader.consume(']'))
            return std::nullopt;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return sources;
}

} // namespace

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Moments before 2001 come out negative. 2001-01-01 00:00:01.500 UTC is 978307201500 ms, thus
// 978307201.5 - 978307200 = 1.5.
double dateValue(const QDateTime &moment)
{
    return double(moment.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateUnixSeconds);
}

QByteArray write(const QList<CustomRepeaterSource> &sources)
{
    qsizetype repeaterCount = 0;
    for (const CustomRepeaterSource &source : sources)
        repeaterCount += source.repeaters.size();
    QByteArray out;
    // A size guess, not a limit: 2 sources with 10 repeaters in all reserve 512 + 4800 + 2 = 5314
    // bytes, and longer text makes the array grow.
    out.reserve(sources.size() * 256 + repeaterCount * 480 + 2);
    out.append('[');
    bool firstSource = true;
    for (const CustomRepeaterSource &source : sources) {
        if (!firstSource)
            out.append(',');
        firstSource = false;
        // The key order here must match readEntryInSlices. Another order could still be read, but
        // by the whole-document parser each time.
        out.append("{\"id\":");
        appendString(out, idText(source.id));
        out.append(",\"url\":");
        appendString(out, source.url.toString(QUrl::FullyEncoded));
        if (source.updated) {
            out.append(",\"updated\":");
            appendNumber(out, *source.updated);
        }
        out.append(",\"repeaters\":[");
        bool firstRepeater = true;
        for (const MacRepeater &repeater : source.repeaters) {
            if (!firstRepeater)
                out.append(',');
            firstRepeater = false;
            RepeaterCacheForm::appendRecord(out, repeater);
        }
        out.append("]}");
    }
    out.append(']');
    return out;
}

std::optional<QList<CustomRepeaterSource>> read(QByteArrayView json)
{
    if (auto sources = readInSlices(json))
        return sources;
    // simdjson reads beyond the end of its input, so it needs this padded copy, which must outlive
    // the document and the views into it.
    const padded_string padded(json.data(), static_cast<size_t>(json.size()));
    ondemand::parser parser;
    ondemand::document document;
    ondemand::array array;
    if (parser.iterate(padded).get(document) || document.get_array().get(array))
        return std::nullopt;
    QList<CustomRepeaterSource> sources;
    for (auto item : array) {
        ondemand::value value;
        if (item.get(value))
            return std::nullopt;
        auto entry = readEntry(value);
        if (!entry)
            return std::nullopt;
        sources.append(std::move(*entry));
    }
    // Nothing may follow the list.
    const char *rest = nullptr;
    // The test is inverted on purpose: current_location fails once the document is used up, so
    // success means text is left, such as the 1 in [] 1.
    if (!document.current_location().get(rest))
        return std::nullopt;
    return sources;
}

} // namespace CustomSourceListFile
