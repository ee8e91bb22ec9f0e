#include "cli/CliContext.h"
#include "cli/CliStore.h"
#include "cli/Commands.h"
#include "store/RepeaterData.h"

int Commands::refresh(CliContext &context, const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        context.error(QStringLiteral("Usage: vantoro-cli refresh"));
        return CliContext::kUsage;
    }
    const auto session = CliStore::create(context);
    if (!session)
        return CliContext::kUsage;
    // What failed is reported by the store's own console lines; the data kept is the outcome.
    CliStore::wait(session->store().data().refresh());
    return 0;
}
