#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/RepeaterCacheForm.h"
#include "sources/RepeaterSourcesMerge.h"

namespace {

// The file was read but is not an array of records.
constexpr int kDocumentRejected = 2;

} // namespace

int Commands::unique(CliContext &context, const QStringList &arguments)
{
    if (arguments.size() != 1 || (arguments.first().startsWith(u'-') && arguments.first() != u"-")) {
        context.error(QStringLiteral("Usage: vantoro-cli unique FILE"));
        return CliContext::kUsage;
    }
    const QString &file = arguments.first();
    const auto json = context.readInput(file);
    if (!json)
        return CliContext::kRejected;
    const auto repeaters = RepeaterCacheForm::readRecordArray(*json);
    if (!repeaters) {
        context.error(QStringLiteral("%1 is not a JSON array of repeater records.")
                          .arg(file == u"-" ? QStringLiteral("Standard input") : file));
        return kDocumentRejected;
    }
    RepeaterSourcesMerge::SiteSet seen;
    context.printRaw(RepeaterCacheForm::writeRecordArray(RepeaterSourcesMerge::uniqueRepeaters(*repeaters, seen)) +
                     '\n');
    return 0;
}
