/*
 * Filters a JSON array of places by a search text and returns the matching objects unchanged as
 * compact JSON, ignoring case.
 */
#include "tools/DemoGeocoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DemoGeocoder {

QByteArray answer(const QByteArray &places, const QString &text)
{
    // Collapses runs of whitespace; a blank search gives an empty array.
    const QString wanted = text.simplified();
    QJsonArray matches;
    if (!wanted.isEmpty()) {
        const QJsonArray all = QJsonDocument::fromJson(places).array();
        for (const QJsonValue &value : all) {
            const QJsonObject place = value.toObject();
            const QString name = place.value(QLatin1StringView("name")).toString();
            const QString address = place.value(QLatin1StringView("display_name")).toString();
            // An empty name is skipped, since every text contains the empty string.
            if ((!name.isEmpty() && wanted.contains(name, Qt::CaseInsensitive)) ||
                address.contains(wanted, Qt::CaseInsensitive))
                matches.append(place);
        }
    }
    return QJsonDocument(matches).toJson(QJsonDocument::Compact);
}

} // namespace DemoGeocoder
