/*
 * Starts the command-line tool: it builds the configuration, takes the global options out of the
 * arguments and hands what is left to the command named first. One table drives both the dispatch
 * and the usage text. The configuration takes defaults first, then the environment, then the
 * flags, and is checked before a command runs.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "core/AppConfig.h"
#include "core/MemoryReuse.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

struct Command {
    const char *name;
    int (*run)(CliContext &, const QStringList &);
    const char *usage;
};

// A new command needs just a row here: main looks the name up in this table and printUsage lists
// the third column in the same order.
const Command kCommands[] = {
    {"grid", Commands::grid, "grid TEXT"},
    {"group", Commands::group, "group --rect X,Y,W,H --view-width PX [--selected ID] FILE"},
    {"extract", Commands::extract, "extract ARCHIVE DIR"},
    {"instructions", Commands::instructions, "instructions"},
    {"directory", Commands::directory, "directory [--count] FILE"},
    {"csv", Commands::csv, "csv --source KEY [--count] FILE"},
    {"unique", Commands::unique, "unique FILE"},
    {"refresh", Commands::refresh, "refresh"},
    {"update-check", Commands::updateCheck, "update-check"},
    {"sources", Commands::sources, "sources list | add URL | remove ID | refresh"},
    {"search", Commands::search,
     "search [--center LAT,LON] [--query TEXT] [--map] [--ham|--no-ham] [--gmrs|--no-gmrs] "
     "[--unavailable|--no-unavailable]"},
    {"export", Commands::exportList,
     "export --format chirp [--center LAT,LON] [--query TEXT] [--ham|--no-ham] [--gmrs|--no-gmrs] "
     "[--unavailable|--no-unavailable] [--limit N] [--start N]"},
    {"place", Commands::place, "place TEXT [--near LAT,LON] [--geocoder URL]"},
    {"locate", Commands::locate, "locate [--timeout SECONDS]"},
    {"profile-url", Commands::profileUrl, "profile-url LAT1 LON1 LAT2 LON2"},
    {"parameter-script", Commands::parameterScript, "parameter-script FILE ID"},
};

void printUsage(FILE *stream)
{
    std::fprintf(stream, "Usage: vantoro-cli [--service-host HOST[:PORT]] [--ca-file PEM] COMMAND ...\n\nCommands:\n");
    for (const Command &command : kCommands)
        std::fprintf(stream, "  %s\n", command.usage);
    std::fprintf(stream, "\nFILE may be \"-\" for standard input.\n");
}

// Takes the global options out of the argument list wherever they stand.
bool takeGlobalOptions(QStringList &arguments, AppConfig &config, QString &problem)
{
    // The index moves on only past arguments that are not global options. After a removal the next
    // argument has slid into place i, so stepping would skip it.
    for (qsizetype i = 0; i < arguments.size();) {
        const QString argument = arguments[i];
        QString *target = nullptr;
        QString name;
        // The option name is copied out because these pairs end with the loop, while the field
        // pointer stays good since it points into config.
        for (const auto &[option, field] : {std::pair{QStringLiteral("--service-host"), &config.serviceHost},
                                            std::pair{QStringLiteral("--ca-file"), &config.caFile}}) {
            if (argument == option || argument.startsWith(option + u'=')) {
                target = field;
                name = option;
            }
        }
        if (!target) {
            ++i;
            continue;
        }
        // A longer argument can only be the "=" form: "--ca-file=a.pem" has 15 characters against
        // 9, and mid(10) gives "a.pem". An empty value after "=" is accepted. In the two-word form
        // the next argument is taken whatever it looks like. A repeated option overwrites the
        // earlier value.
        if (argument.size() > name.size()) {
            *target = argument.mid(name.size() + 1);
            arguments.removeAt(i);
        } else if (i + 1 < arguments.size()) {
            *target = arguments[i + 1];
            arguments.remove(i, 2);
        } else {
            problem = QStringLiteral("%1 needs a value.").arg(name);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));

    QStringList arguments = app.arguments().mid(1);
    AppConfig config = AppConfig::defaults();
    // Has to come before takeGlobalOptions, which writes the flags straight into config and so
    // overrides the environment.
    config.applyEnvironment(QProcessEnvironment::systemEnvironment());
    QString problem;
    if (!takeGlobalOptions(arguments, config, problem)) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return CliContext::kUsage;
    }
    // Help and version are answered before the configuration is checked, so they work even with an
    // unusable host or certificate path. A call without a command prints the same text, but to
    // stderr and with the usage status.
    if (arguments.isEmpty() || arguments.first() == u"--help" || arguments.first() == u"-h") {
        printUsage(arguments.isEmpty() ? stderr : stdout);
        return arguments.isEmpty() ? CliContext::kUsage : 0;
    }
    if (arguments.first() == u"--version") {
        std::printf("vantoro-cli %s\n", BuildConfig::version);
        return 0;
    }
    if (const QString error = config.validationError(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return CliContext::kUsage;
    }
    // After this the list holds just the command's own arguments, which is what each run function
    // expects.
    const QString name = arguments.takeFirst();
    for (const Command &command : kCommands) {
        if (name == QLatin1StringView(command.name)) {
            CliContext context(config);
            return command.run(context, arguments);
        }
    }
    std::fprintf(stderr, "Unknown command \"%s\". Run vantoro-cli --help for the list.\n", qPrintable(name));
    return CliContext::kUsage;
}
