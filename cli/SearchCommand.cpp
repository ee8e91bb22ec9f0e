#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/RepeaterListQuery.h"
#include "core/SurfaceDistance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

const QString kUsage =
    QStringLiteral("Usage: vantoro-cli search [--center LAT,LON] [--query TEXT] [--map] [--ham|--no-ham] "
                   "[--gmrs|--no-gmrs] [--unavailable|--no-unavailable]");

QByteArray resultJson(const RepeaterSelection &repeaters, const std::optional<GeoCoordinate> &distancesFrom)
{
    QJsonArray list;
    for (const MacRepeater &repeater : repeaters) {
        QJsonObject object{{QStringLiteral("id"), repeater.id},
                           {QStringLiteral("callsign"), repeater.callsign},
                           {QStringLiteral("frequency"), repeater.frequency}};
        if (distancesFrom) {
            const double meters =
                SurfaceDistance::meters(*distancesFrom, GeoCoordinate{repeater.latitude, repeater.longitude});
            // A record without a usable position has no distance.
            object.insert(QStringLiteral("distance"), std::isfinite(meters) ? QJsonValue(meters) : QJsonValue());
        }
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

int Commands::search(CliContext &context, const QStringList &arguments)
{
    RepeaterListQuery query;
    bool mapMode = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (query.takeOption(arguments, i))
            continue;
        if (arguments[i] == u"--map") {
            mapMode = true;
        } else {
            context.error(kUsage);
            return CliContext::kUsage;
        }
    }
    const auto found = query.run(context, mapMode ? FilterMode::map : FilterMode::list);
    if (!found)
        return CliContext::kUsage;
    context.printRaw(
        resultJson(found->repeaters, mapMode ? std::nullopt : std::optional<GeoCoordinate>(found->center)));
    return 0;
}
