#include "app/AppCommandLine.h"
#include "core/AppConfig.h"

#include "BuildConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace AppCommandLine {

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("A map of radio repeaters."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(AppConfig::commandLineOptions());
}

std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describe(parser);
    // Toolkit options such as -platform are unknown here; the full parse later judges them.
    parser.parse(arguments);
    const bool help = parser.isSet(QStringLiteral("help"));
    const bool version = parser.isSet(QStringLiteral("version"));
    if (!help && !version)
        return std::nullopt;

    if (version) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
    } else {
        // A plain core application gives the usage line the program's real name.
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);
        std::printf("%s", qPrintable(parser.helpText()));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace AppCommandLine
