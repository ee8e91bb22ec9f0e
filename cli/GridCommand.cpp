/*
 * Turns one Maidenhead locator into a coordinate and prints it as latitude, a space, then
 * longitude, each in shortest form. A wrong argument count returns kUsage, while text that
 * gridCoordinate cannot read returns kRejected.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/GridLocator.h"
#include "core/NumberText.h"

int Commands::grid(CliContext &context, const QStringList &arguments)
{
    if (arguments.size() != 1) {
        context.error(QStringLiteral("Usage: vantoro-cli grid TEXT"));
        return CliContext::kUsage;
    }
    const auto coordinate = gridCoordinate(arguments.first());
    if (!coordinate) {
        context.error(QStringLiteral("\"%1\" is not a Maidenhead grid locator.").arg(arguments.first()));
        return CliContext::kRejected;
    }
    context.print(NumberText::shortest(coordinate->latitude) + u' ' + NumberText::shortest(coordinate->longitude));
    return 0;
}
