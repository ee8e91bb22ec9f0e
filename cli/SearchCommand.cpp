/*
 * Filters the store's repeaters once by centre, text and show flags and prints the matches as
 * compact JSON. Options left out fall back to the store's centre and the user's settings. The
 * --map flag changes two things, the filter mode and whether distances are written. Apart from
 * --map, the option handling matches RepeaterListQuery::takeOption, so a change to a shared option
 * belongs in both.
 */
#include "cli/CliContext.h"
#include "cli/CliStore.h"
#include "cli/Commands.h"
#include "cli/CoordinateArgument.h"
#include "cli/OptionValue.h"
#include "core/RepeaterSearch.h"
#include "core/SurfaceDistance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>
#include <optional>

namespace {

const QString kUsage =
    QStringLiteral("Usage: vantoro-cli search [--center LAT,LON] [--query TEXT] [--map] [--ham|--no-ham] "
                   "[--gmrs|--no-gmrs] [--unavailable|--no-unavailable]");

// Keeps the order of the selection. Without distancesFrom the "distance" key is left out entirely,
// which differs from a null distance.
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
    std::optional<QString> centerText;
    QString query;
    bool mapMode = false;
    // Empty means the flag was not given, which is different from false. With "--map --no-gmrs",
    // showGMRS is false and overrides the setting, while showAmateur stays empty and the setting
    // decides.
    std::optional<bool> showAmateur;
    std::optional<bool> showGMRS;
    std::optional<bool> showUnavailable;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        const auto takeValue = [&](QStringView name) { return takeOptionValue(arguments, i, name, value); };
        if (takeValue(QStringLiteral("--center"))) {
            centerText = value;
        } else if (takeValue(QStringLiteral("--query"))) {
            query = value;
        } else if (argument == u"--map") {
            mapMode = true;
        } else if (argument == u"--ham" || argument == u"--no-ham") {
            showAmateur = argument == u"--ham";
        } else if (argument == u"--gmrs" || argument == u"--no-gmrs") {
            showGMRS = argument == u"--gmrs";
        } else if (argument == u"--unavailable" || argument == u"--no-unavailable") {
            showUnavailable = argument == u"--unavailable";
        } else {
            // Also reached when --center or --query is the last argument, as takeOptionValue then
            // finds no value.
            context.error(kUsage);
            return CliContext::kUsage;
        }
    }
    std::optional<GeoCoordinate> center;
    if (centerText) {
        center = readCoordinateArgument(*centerText);
        if (!center) {
            context.error(QStringLiteral("--center needs LAT,LON in degrees (latitude -90 to 90, longitude -180 to "
                                         "180), not \"%1\".")
                              .arg(*centerText));
            return CliContext::kUsage;
        }
    }

    // The session has to stay alive to the end of the command, because store and settings are
    // references obtained from it.
    const auto session = CliStore::create(context);
    if (!session)
        return CliContext::kUsage;
    const MacRepeaterStore &store = session->store();
    const UserSettings &settings = session->settings();
    SearchSnapshot snapshot;
    // The index is built once from the current list and shared with the snapshot as read-only
    // data.
    snapshot.repeaters = std::make_shared<const RepeaterSearchIndex>(store.repeaters());
    snapshot.query = query;
    snapshot.center = center.value_or(store.center());
    snapshot.showAmateur = showAmateur.value_or(settings.showHamRepeaters());
    snapshot.showGMRS = showGMRS.value_or(settings.showGmrsRepeaters());
    snapshot.showUnavailable = showUnavailable.value_or(settings.showUnavailableRepeaters());

    // Nothing can cancel a command-line search, so there is always a result.
    const auto found = RepeaterSearch::filterRepeaters(snapshot, mapMode ? FilterMode::map : FilterMode::list);
    // List mode measures from snapshot.center, which is the --center value or else the store's
    // centre; map mode passes no point, so no distances are written.
    context.printRaw(resultJson(found.value_or(RepeaterSelection()),
                                mapMode ? std::nullopt : std::optional<GeoCoordinate>(snapshot.center)));
    return 0;
}
