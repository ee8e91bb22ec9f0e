/*
 * Parses a repeater CSV for one source key and prints the records or, with --count, just how many
 * there are. Wrong arguments end with 64, input that cannot be read with 1 and input that is not
 * UTF-8 with 2. A text that yields no records still counts as success.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "core/Utf8Text.h"
#include "sources/RepeaterCSV.h"

namespace {

// The file was read but is not UTF-8 text.
constexpr int kTextRejected = 2;

int usage(const CliContext &context)
{
    context.error(QStringLiteral("Usage: vantoro-cli csv --source KEY [--count] FILE"));
    return CliContext::kUsage;
}

} // namespace

int Commands::csv(CliContext &context, const QStringList &arguments)
{
    QString sourceKey;
    QString file;
    bool haveFile = false;
    bool count = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--count") {
            count = true;
        } else if (argument == u"--source" && i + 1 < arguments.size()) {
            sourceKey = arguments[++i];
        } else if (argument.startsWith(u"--source=")) {
            // "--source=" is nine characters long, so "--source=abc" leaves "abc". An empty rest
            // is turned away after the loop.
            sourceKey = argument.mid(9);
        } else if ((argument.startsWith(u'-') && argument != u"-") || haveFile) {
            // Unknown options and a second file end here, and so does a --source with nothing
            // after it, because the bounds test above lets it fall through. A lone "-" is a file
            // name.
            return usage(context);
        } else {
            file = argument;
            haveFile = true;
        }
    }
    if (sourceKey.isEmpty() || !haveFile)
        return usage(context);

    const auto bytes = context.readInput(file);
    if (!bytes)
        return CliContext::kRejected;
    const auto text = Utf8Text::decode(*bytes);
    if (!text) {
        context.error(
            QStringLiteral("%1 is not valid UTF-8 text.").arg(file == u"-" ? QStringLiteral("Standard input") : file));
        return kTextRejected;
    }
    const MacRepeaterList repeaters =
        parseRepeaterCSV(*text, sourceKey, ServiceEndpoints(context.config().serviceHost));
    if (count) {
        context.print(QString::number(repeaters.size()));
        return 0;
    }
    context.printRaw(RepeaterCacheForm::writeRecordArray(repeaters) + '\n');
    return 0;
}
