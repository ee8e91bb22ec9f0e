/*
 * Unpacks an instruction archive into a folder that must already exist. The folder is checked
 * before the archive is read, so a mistyped path costs no reading, and the archive is read only up
 * to the size limit. Wrong usage ends with 64, the other failures with 1.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "instructions/InstructionArchive.h"

#include <QFileInfo>

int Commands::extract(CliContext &context, const QStringList &arguments)
{
    if (arguments.size() != 2) {
        context.error(QStringLiteral("Usage: vantoro-cli extract ARCHIVE DIR"));
        return CliContext::kUsage;
    }
    const QString &folder = arguments[1];
    if (!QFileInfo(folder).isDir()) {
        context.error(QStringLiteral("%1 is not an existing folder.").arg(folder));
        return CliContext::kRejected;
    }
    const auto archive = context.readInput(arguments[0], InstructionArchive::maxArchiveBytes);
    if (!archive)
        return CliContext::kRejected;
    if (const auto failure = InstructionArchive::extractArchive(*archive, folder)) {
        context.error(failure->description);
        return CliContext::kRejected;
    }
    return 0;
}
