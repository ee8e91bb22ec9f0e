#include "app/AppCommandLine.h"
#include "core/AppConfig.h"

#include "BuildConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace AppCommandLine {

namespace {

const QString kDemoOption = QStringLiteral("demo");

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("A map of radio repeaters."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        kDemoOption, QStringLiteral("Try the program on made-up data from a local service, with folders of its own "
                                    "that are removed on quitting; the user's data and settings stay untouched.")));
    parser.addOptions(AppConfig::commandLineOptions());
}

bool demoRequested(int argc, char *argv[])
{
    QCommandLineParser parser;
    describe(parser);
    // Toolkit options such as -platform are unknown here; the full parse later judges them.
    parser.parse(argumentList(argc, argv));
    return parser.isSet(kDemoOption);
}

std::optional<int> answerWithoutDisplay(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantoro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));

    QCommandLineParser parser;
    describe(parser);
    // Toolkit options such as -platform are unknown here; the full parse later judges them.
    parser.parse(argumentList(argc, argv));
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
