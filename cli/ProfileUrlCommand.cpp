/*
 * Prints the terrain profile address for the path between two points without requesting it. The
 * service host comes from the configuration.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/NumberText.h"
#include "core/ServiceEndpoints.h"
#include "core/TerrainRequest.h"

int Commands::profileUrl(CliContext &context, const QStringList &arguments)
{
    if (arguments.size() != 4) {
        context.error(QStringLiteral("Usage: vantoro-cli profile-url LAT1 LON1 LAT2 LON2"));
        return CliContext::kUsage;
    }
    // Negative numbers are ordinary arguments here, never options.
    double values[4];
    for (int i = 0; i < 4; ++i) {
        // Only the number format is checked: a latitude of 95 passes this loop.
        const auto value = NumberText::read(arguments[i]);
        if (!value) {
            context.error(QStringLiteral("\"%1\" is not a number.").arg(arguments[i]));
            return CliContext::kUsage;
        }
        values[i] = *value;
    }
    const TerrainRequest request{QString(), values[0], values[1], values[2], values[3]};
    // Full encoding leaves no raw spaces or non-ASCII characters in the printed line.
    context.print(request.profileURL(ServiceEndpoints(context.config().serviceHost)).toString(QUrl::FullyEncoded));
    return 0;
}
