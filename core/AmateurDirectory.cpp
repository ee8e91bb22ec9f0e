/*
 * Parses two service replies: the amateur directory, an array of records, and the repository
 * index, an object of texts. A directory reply first goes through a chunked reader that feeds a
 * builder one element at a time. If that fails, the whole document is parsed again to find the
 * exact error, and a number the parser refuses sends the reply on to Qt's reader. On each route a
 * record is cleared, filled from the members with known names and passed to the mapping, which may
 * reject it.
 */
#include "core/AmateurDirectory.h"

#include "core/FieldRecord.h"
#include "core/JsonBytes.h"
#include "core/JsonChunkReader.h"
#include "core/RepeaterFromRecord.h"
#include "core/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cmath>

namespace {

using namespace simdjson;

QString notJson(const QString &reason)
{
    return QStringLiteral("The reply is not valid JSON (%1).").arg(reason);
}

QString notJson(error_code error)
{
    return notJson(QString::fromUtf8(error_message(error)));
}

QString notAnArray()
{
    return QStringLiteral("The reply is a corrupt file: its top level is not a JSON array.");
}

QString notAnObject(qsizetype index)
{
    return QStringLiteral("The reply is a corrupt file: element %1 of the array is not a JSON object.").arg(index);
}

// One member value into the record. Arrays and objects carry no field text, so they
// count as missing, like null.
void setField(FieldRecord &record, FieldRecord::Field field, dom::element value)
{
    switch (value.type()) {
    case dom::element_type::STRING: {
        const std::string_view text = value.get_string().value_unsafe();
        record.setText(field, QUtf8StringView(text.data(), static_cast<qsizetype>(text.size())));
        break;
    }
    case dom::element_type::INT64:
        record.setInteger(field, value.get_int64().value_unsafe());
        break;
    case dom::element_type::UINT64:
        record.setUnsigned(field, value.get_uint64().value_unsafe());
        break;
    case dom::element_type::DOUBLE:
        record.setNumber(field, value.get_double().value_unsafe());
        break;
    case dom::element_type::BOOL:
        record.setBool(field, value.get_bool().value_unsafe());
        break;
    case dom::element_type::NULL_VALUE:
    case dom::element_type::ARRAY:
    case dom::element_type::OBJECT:
        record.setNull(field);
        break;
    }
}

// The slow reader, only for documents whose numbers the fast one cannot hold (integers
// beyond 64 bits); it reads them as doubles.
ParseResult<MacRepeaterList> parseWithQt(QByteArrayView reply, const RepeaterFromRecord &mapping)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return ParseResult<MacRepeaterList>::failure(notJson(error.errorString()));
    if (!document.isArray())
        return ParseResult<MacRepeaterList>::failure(notAnArray());
    const QJsonArray array = document.array();
    MacRepeaterList list;
    list.reserve(array.size());
    FieldRecord record;
    // One slot per field keeps each text alive until the mapping has read the record, however the
    // record refers to it.
    std::array<QString, FieldRecord::FieldCount> texts;
    for (qsizetype index = 0; index < array.size(); ++index) {
        const QJsonValue element = array.at(index);
        if (!element.isObject())
            return ParseResult<MacRepeaterList>::failure(notAnObject(index));
        const QJsonObject object = element.toObject();
        record.clear();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const auto field = FieldRecord::fieldForName(it.key());
            if (!field)
                continue;
            const QJsonValue value = it.value();
            if (value.isString()) {
                texts[*field] = value.toString();
                record.setText(*field, texts[*field]);
            } else if (value.isDouble()) {
                const double number = value.toDouble();
                // Qt gives every number as a double here, so whole values are turned back into
                // integers: 42.0 becomes 42. The bound lies just under the 64-bit limit of about
                // 9.223e18; a value such as 1e19 stays a double because it would not fit.
                if (number == std::trunc(number) && std::fabs(number) < 9.2e18)
                    record.setInteger(*field, value.toInteger());
                else
                    record.setNumber(*field, number);
            } else if (value.isBool()) {
                record.setBool(*field, value.toBool());
            } else {
                record.setNull(*field);
            }
        }
        // The index is the position in the array, so elements the mapping rejects still use up a
        // number.
        if (auto repeater = mapping(record, index))
            list.push_back(std::move(*repeater));
    }
    return ParseResult<MacRepeaterList>::success(std::move(list));
}

// Builds the list one array element at a time.
class DirectoryBuilder
{
public:
    // The mapping is held by reference and must outlive the builder. The expected length only
    // reserves room, so a wrong estimate does no harm to the result.
    DirectoryBuilder(const RepeaterFromRecord &mapping, qsizetype expected)
        : m_mapping(mapping)
    {
        m_list.reserve(expected);
    }

    // False when the element is not an object.
    bool add(dom::element element)
    {
        dom::object object;
        // A non-empty error code means the element has another type. The index is not advanced in
        // that case, which lets the caller use count() as the position of the bad element.
        if (element.get_object().get(object))
            return false;
        // The record is reused from element to element; without clearing, a field missing here
        // would keep the value of the element before.
        m_record.clear();
        // Members in document order, so the last of a repeated name wins.
        for (const dom::key_value_pair member : object) {
            if (const auto field = FieldRecord::fieldForUtf8Name(member.key))
                setField(m_record, *field, member.value);
        }
        if (auto repeater = m_mapping(m_record, m_index)) {
            m_list.push_back(std::move(*repeater));
        }
        // Counts rejected records too: if the second of three is rejected, the list holds those
        // with indexes 0 and 2.
        ++m_index;
        return true;
    }

    qint64 count() const { return m_index; }
    // Moves the list out, so it is for one call at the end.
    MacRepeaterList take() { return std::move(m_list); }

private:
    const RepeaterFromRecord &m_mapping;
    FieldRecord m_record;
    MacRepeaterList m_list;
    qint64 m_index = 0;
};

// A UTF-8 byte order mark is not JSON, but some servers send one.
QByteArrayView withoutByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
}

} // namespace

ParseResult<MacRepeaterList> parseAmateurList(QByteArrayView reply, const ServiceEndpoints &endpoints)
{
    // Both parsers below read the shortened view, which still points into the caller's bytes.
    reply = withoutByteOrderMark(reply);
    const RepeaterFromRecord mapping(endpoints, kAmateurSourceKey);
    {
        JsonChunkReader reader(reply);
        DirectoryBuilder builder(mapping, reader.estimateArrayLength());
        // Both conditions are needed: atEnd() keeps an array followed by further content from
        // passing as a complete reply. On failure the partly built list is dropped with this
        // scope, before the second parse starts.
        if (reader.readArray([&builder](dom::element element) { return builder.add(element); }) && reader.atEnd())
            return ParseResult<MacRepeaterList>::success(builder.take());
    }

    // Something is off; the whole-document parse tells exactly what.
    dom::parser parser;
    dom::element root;
    const error_code error = parser.parse(jsonBytes(reply), static_cast<size_t>(reply.size())).get(root);
    // The number error is tested before the general one, since it may only mean a value this
    // parser cannot hold. If the text is really malformed, Qt's reader reports that instead.
    if (error == NUMBER_ERROR)
        return parseWithQt(reply, mapping);
    if (error)
        return ParseResult<MacRepeaterList>::failure(notJson(error));
    dom::array array;
    if (root.get_array().get(array))
        return ParseResult<MacRepeaterList>::failure(notAnArray());
    // Starts again from index 0 with an empty list. If this parse finds nothing wrong, its list is
    // returned as a normal success.
    DirectoryBuilder builder(mapping, static_cast<qsizetype>(array.size()));
    for (dom::element element : array) {
        if (!builder.add(element))
            return ParseResult<MacRepeaterList>::failure(notAnObject(builder.count()));
    }
    return ParseResult<MacRepeaterList>::success(builder.take());
}

// There is no second reader here: any parse error ends in failure. An empty object gives an empty
// index.
ParseResult<RepositoryIndex> parseRepositoryIndex(QByteArrayView reply)
{
    reply = withoutByteOrderMark(reply);
    dom::parser parser;
    dom::element root;
    if (const error_code error = parser.parse(jsonBytes(reply), static_cast<size_t>(reply.size())).get(root))
        return ParseResult<RepositoryIndex>::failure(notJson(error));
    dom::object object;
    if (root.get_object().get(object))
        return ParseResult<RepositoryIndex>::failure(QStringLiteral("The repository index is not a JSON object."));
    RepositoryIndex index;
    for (const dom::key_value_pair member : object) {
        const QString name = QString::fromUtf8(member.key.data(), static_cast<qsizetype>(member.key.size()));
        std::string_view url;
        // One value that is not a string fails the whole index, and the message names the entry.
        if (member.value.get_string().get(url))
            return ParseResult<RepositoryIndex>::failure(
                QStringLiteral("The repository index entry \"%1\" is not a text.").arg(name));
        // Plain insert would keep the first of two equal names.
        index.insert_or_assign(name, QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    }
    return ParseResult<RepositoryIndex>::success(std::move(index));
}
