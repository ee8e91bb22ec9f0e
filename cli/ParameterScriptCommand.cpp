/*
 * Prints the parameter script of the record in a JSON array whose id equals ID exactly. If an id
 * occurs twice, the first record decides, even when its script cannot be written.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/RecordArrayInput.h"
#include "core/ParameterScript.h"

int Commands::parameterScript(CliContext &context, const QStringList &arguments)
{
    // Only FILE is checked for a leading dash; an ID may begin with one.
    if (arguments.size() != 2 || (arguments.first().startsWith(u'-') && arguments.first() != u"-")) {
        context.error(QStringLiteral("Usage: vantoro-cli parameter-script FILE ID"));
        return CliContext::kUsage;
    }
    MacRepeaterList repeaters;
    if (const int rejected = readRecordArrayInput(context, arguments[0], repeaters))
        return rejected;
    for (const MacRepeater &repeater : repeaters) {
        if (repeater.id != arguments[1])
            continue;
        // The leading :: picks the free function, since the plain name means this member here.
        const std::optional<QString> script = ::parameterScript(repeater);
        if (!script) {
            context.error(QStringLiteral("The parameter script for \"%1\" could not be written.").arg(arguments[1]));
            return CliContext::kRejected;
        }
        context.print(*script);
        return 0;
    }
    context.error(QStringLiteral("No repeater has the id \"%1\".").arg(arguments[1]));
    return CliContext::kRejected;
}
