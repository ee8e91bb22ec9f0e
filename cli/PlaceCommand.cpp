/*
 * Runs one place search through a detached store and prints the outcome as JSON. The arguments are
 * checked before the store is made. The query is then set and submitted, after which either the
 * map centre has moved for a grid locator, giving an object with a "grid" pair, or a search was
 * started, giving an array of results once it stops loading.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/CoordinateArgument.h"
#include "cli/DetachedStore.h"
#include "cli/OptionValue.h"
#include "platform/NominatimPlaceSearch.h"
#include "store/MapPlace.h"
#include "store/RepeaterSearchState.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <optional>

namespace {

const QString kUsage = QStringLiteral("Usage: vantoro-cli place TEXT [--near LAT,LON] [--geocoder URL]");

// No results still print as an empty array, and the command then returns 0.
QByteArray resultsJson(const QList<PlaceResult> &results)
{
    QJsonArray list;
    for (const PlaceResult &result : results)
        list.append(QJsonObject{{QStringLiteral("name"), result.name},
                                {QStringLiteral("address"), result.address},
                                {QStringLiteral("latitude"), result.latitude},
                                {QStringLiteral("longitude"), result.longitude}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

int Commands::place(CliContext &context, const QStringList &arguments)
{
    std::optional<QString> text;
    std::optional<QString> nearText;
    std::optional<QString> geocoder;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        // Captures i by reference, so a value given as a separate argument is skipped by the loop.
        const auto takeValue = [&](QStringView name) { return takeOptionValue(arguments, i, name, value); };
        if (takeValue(QStringLiteral("--near"))) {
            nearText = value;
        } else if (takeValue(QStringLiteral("--geocoder"))) {
            geocoder = value;
        } else if (!argument.startsWith(QLatin1StringView("--")) && !text) {
            // TEXT may be given once and cannot begin with "--"; a place name of several words
            // therefore has to arrive as one argument.
            text = argument;
        } else {
            context.error(kUsage);
            return CliContext::kUsage;
        }
    }
    if (!text || text->trimmed().isEmpty()) {
        context.error(kUsage);
        return CliContext::kUsage;
    }
    std::optional<GeoCoordinate> near;
    if (nearText) {
        near = readCoordinateArgument(*nearText);
        if (!near) {
            context.error(QStringLiteral("--near needs LAT,LON in degrees (latitude -90 to 90, longitude -180 to 180), "
                                         "not \"%1\".")
                              .arg(*nearText));
            return CliContext::kUsage;
        }
    }
    // A changed copy, so --geocoder affects only this run's store and not the context passed in.
    AppConfig config = context.config();
    if (geocoder) {
        // Building an address for an empty query tests the geocoder up front; an empty result
        // means it cannot be used.
        if (NominatimPlaceSearch::searchUrl(*geocoder, QString(), {}).isEmpty()) {
            context.error(QStringLiteral("--geocoder needs an absolute address such as https://host, not \"%1\".")
                              .arg(*geocoder));
            return CliContext::kUsage;
        }
        config.geocoderUrl = *geocoder;
    }
    const CliContext placeContext(config);

    const auto session = DetachedStore::create(placeContext, near);
    if (!session)
        return CliContext::kUsage;
    MacRepeaterStore &store = session->store();
    // submitSearch() takes no text, so the query must be set before it.
    store.search().setQuery(*text);
    store.place().submitSearch();
    if (!store.place().placeSearch().showing) {
        // A grid locator: the store moved the map instead of searching.
        const GeoCoordinate square = store.place().center();
        context.printRaw(
            QJsonDocument(QJsonObject{{QStringLiteral("grid"), QJsonArray{square.latitude, square.longitude}}})
                .toJson(QJsonDocument::Compact) +
            '\n');
        return 0;
    }

    QEventLoop loop;
    // A change that leaves the search loading must not stop the loop.
    QObject::connect(&store.place(), &MapPlace::placeSearchChanged, &loop, [&] {
        if (!store.place().placeSearch().loading)
            loop.quit();
    });
    // The geocoder's own time-out answers first; this only guards against a search that never ends.
    QTimer::singleShot(2 * NominatimPlaceSearch::kTimeoutMs, &loop, &QEventLoop::quit);
    // A search that already ended inside submitSearch() would leave the loop with nothing to wait
    // for but the timer.
    if (store.place().placeSearch().loading)
        loop.exec();

    const PlaceSearchState &state = store.place().placeSearch();
    // Still loading here means the loop stopped without an answer.
    if (state.loading) {
        context.error(QStringLiteral("Place search failed: no answer."));
        return CliContext::kRejected;
    }
    if (state.error) {
        context.error(*state.error);
        return CliContext::kRejected;
    }
    context.printRaw(resultsJson(state.results));
    return 0;
}
