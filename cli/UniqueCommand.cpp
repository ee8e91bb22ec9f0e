/*
 * Reads an array of repeater records from one file or, for "-", standard input, drops the
 * duplicates and prints the rest as one record array.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/RecordArrayInput.h"
#include "core/RepeaterCacheForm.h"
#include "sources/RepeaterSourcesMerge.h"

int Commands::unique(CliContext &context, const QStringList &arguments)
{
    if (arguments.size() != 1 || (arguments.first().startsWith(u'-') && arguments.first() != u"-")) {
        context.error(QStringLiteral("Usage: vantoro-cli unique FILE"));
        return CliContext::kUsage;
    }
    const QString &file = arguments.first();
    MacRepeaterList repeaters;
    // A nonzero value is the exit status to hand on, so nothing is printed.
    if (const int rejected = readRecordArrayInput(context, file, repeaters))
        return rejected;
    // Starts empty, so duplicates are judged within this input alone.
    RepeaterSourcesMerge::SiteSet seen;
    context.printRaw(RepeaterCacheForm::writeRecordArray(RepeaterSourcesMerge::uniqueRepeaters(repeaters, seen)) +
                     '\n');
    return 0;
}
