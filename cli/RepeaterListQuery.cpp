/*
 * Collects list options one argument at a time and then runs one search over the repeaters of a
 * command-line store. takeOption comes first and only records values, while run checks the centre,
 * fills the gaps from the store and the user settings, and filters. Since run changes nothing in
 * the query object, it can be called again.
 */
#include "cli/RepeaterListQuery.h"

#include "cli/CliContext.h"
#include "cli/CliStore.h"
#include "cli/CoordinateArgument.h"
#include "cli/OptionValue.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"

#include <memory>

// A repeated option replaces the earlier one: "--ham --no-ham" leaves m_showAmateur false.
bool RepeaterListQuery::takeOption(const QStringList &arguments, qsizetype &index)
{
    const QString &argument = arguments[index];
    QString value;
    if (takeOptionValue(arguments, index, QStringLiteral("--center"), value)) {
        m_centerText = value;
    } else if (takeOptionValue(arguments, index, QStringLiteral("--query"), value)) {
        m_query = value;
    } else if (argument == u"--ham" || argument == u"--no-ham") {
        m_showAmateur = argument == u"--ham";
    } else if (argument == u"--gmrs" || argument == u"--no-gmrs") {
        m_showGMRS = argument == u"--gmrs";
    } else if (argument == u"--unavailable" || argument == u"--no-unavailable") {
        m_showUnavailable = argument == u"--unavailable";
    } else {
        return false;
    }
    return true;
}

std::optional<RepeaterListQuery::Result> RepeaterListQuery::run(const CliContext &context, FilterMode mode) const
{
    // Checked before the store is created, so a bad centre costs no start-up.
    std::optional<GeoCoordinate> center;
    if (m_centerText) {
        center = readCoordinateArgument(*m_centerText);
        if (!center) {
            context.error(QStringLiteral("--center needs LAT,LON in degrees (latitude -90 to 90, longitude -180 to "
                                         "180), not \"%1\".")
                              .arg(*m_centerText));
            return std::nullopt;
        }
    }

    const auto session = CliStore::create(context);
    if (!session)
        return std::nullopt;
    const MacRepeaterStore &store = session->store();
    const UserSettings &settings = session->settings();
    SearchSnapshot snapshot;
    snapshot.repeaters = std::make_shared<const RepeaterSearchIndex>(store.data().repeaters());
    snapshot.query = m_query;
    snapshot.center = center.value_or(store.place().center());
    // An explicit false still counts as a value: --no-ham wins over a stored true, and the setting
    // is used only when neither flag was given.
    snapshot.showAmateur = m_showAmateur.value_or(settings.showHamRepeaters());
    snapshot.showGMRS = m_showGMRS.value_or(settings.showGmrsRepeaters());
    snapshot.showUnavailable = m_showUnavailable.value_or(settings.showUnavailableRepeaters());

    // Nothing can cancel a command-line search, so there is always a result.
    const auto found = RepeaterSearch::filterRepeaters(snapshot, mode);
    // The centre actually used is returned as well, since it may have come from the store.
    return Result{found.value_or(RepeaterSelection()), snapshot.center};
}
