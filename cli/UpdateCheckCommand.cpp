/*
 * Runs one update check through a store session and prints the outcome as a single line of compact
 * JSON. The command waits for the check before it reads the store, because the flag and the update
 * data are taken from there.
 */
#include "cli/CliContext.h"
#include "cli/CliStore.h"
#include "cli/Commands.h"
#include "store/RepeaterData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// Keeps a missing text (null) apart from an empty one ("").
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Without data the whole value is null; with data all three keys are present, even if their values
// are null.
QJsonValue updateDataJson(const std::optional<UpdateData> &data)
{
    if (!data)
        return QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("version"), optionalText(data->version)},
                       {QStringLiteral("message"), optionalText(data->message)},
                       {QStringLiteral("link"), optionalText(data->link)}};
}

} // namespace

int Commands::updateCheck(CliContext &context, const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        context.error(QStringLiteral("Usage: vantoro-cli update-check"));
        return CliContext::kUsage;
    }
    // The session must stay alive to the end, since the store reference below comes from it.
    const auto session = CliStore::create(context);
    if (!session)
        return CliContext::kUsage;
    MacRepeaterStore &store = session->store();
    CliStore::wait(store.data().checkForUpdate());
    const QJsonObject result{{QStringLiteral("showUpdateMsg"), store.data().showUpdateMsg()},
                             {QStringLiteral("updateData"), updateDataJson(store.data().updateData())}};
    context.printRaw(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
    return 0;
}
