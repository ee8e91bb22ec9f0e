/*
 * Reads the service's update reply: fromJson parses the bytes, requires an object and has readText
 * fill each optional field. A failure at any step returns a message instead of partial data.
 */
#include "core/UpdateData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// False means a value of the wrong type, with `error` set. A missing or null key counts as success
// and leaves `field` untouched, while an empty string does set it.
bool readText(const QJsonObject &object, QLatin1StringView key, std::optional<QString> &field, QString &error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        error = QStringLiteral("the value of \"%1\" is not a string.").arg(key);
        return false;
    }
    field = value.toString();
    return true;
}

} // namespace

ParseResult<UpdateData> UpdateData::fromJson(QByteArrayView json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ParseResult<UpdateData>::failure(QStringLiteral("the reply is not valid JSON (%1 at offset %2).")
                                                    .arg(parseError.errorString())
                                                    .arg(parseError.offset));
    if (!document.isObject())
        return ParseResult<UpdateData>::failure(QStringLiteral("the reply is not a JSON object."));

    const QJsonObject object = document.object();
    UpdateData data;
    QString error;
    // The chain stops at the first bad key: {"version": 3, "link": 4} reports only "version". An
    // empty object succeeds with no field set.
    if (!readText(object, QLatin1StringView("version"), data.version, error) ||
        !readText(object, QLatin1StringView("message"), data.message, error) ||
        !readText(object, QLatin1StringView("link"), data.link, error))
        return ParseResult<UpdateData>::failure(error);
    return ParseResult<UpdateData>::success(std::move(data));
}
