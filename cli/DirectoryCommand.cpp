/*
 * Parses an amateur directory reply from a file or standard input and prints its records or, with
 * --count, their number. A reply that does not parse ends with 2, which scripts can tell from the
 * 1 for input that could not be read.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/AmateurDirectory.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"

namespace {

// The reply itself was read but is not an amateur directory.
constexpr int kReplyRejected = 2;

} // namespace

int Commands::directory(CliContext &context, const QStringList &arguments)
{
    QStringList files = arguments;
    // Removes the flag wherever it stands and however often it is given, so exactly one file name
    // must remain.
    const bool count = files.removeAll(QStringLiteral("--count")) > 0;
    if (files.size() != 1 || (files.first().startsWith(u'-') && files.first() != u"-")) {
        context.error(QStringLiteral("Usage: vantoro-cli directory [--count] FILE"));
        return CliContext::kUsage;
    }
    const auto reply = context.readInput(files.first());
    if (!reply)
        return CliContext::kRejected;
    const auto repeaters = parseAmateurList(*reply, ServiceEndpoints(context.config().serviceHost));
    if (!repeaters) {
        context.error(repeaters.error());
        return kReplyRejected;
    }
    if (count) {
        context.print(QString::number(repeaters->size()));
        return 0;
    }
    context.printRaw(RepeaterCacheForm::writeRecordArray(*repeaters));
    context.printRaw("\n");
    return 0;
}
