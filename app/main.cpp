/*
 * Starts the program in a fixed order: answers that need no display, demo folders, crash reporter,
 * Qt application, command line, configuration, services and finally the window. Each stage uses
 * what the earlier ones set up, and a stage that fails prints its reason to standard error and
 * ends the program. The objects are locals of main(), so they are destroyed in reverse order after
 * the event loop ends; moving a declaration also changes the shutdown order.
 */
#include "app/AppCommandLine.h"
#include "app/AppShell.h"
#include "app/DemoFolders.h"
#include "app/DemoService.h"
#include "app/MainWindow.h"
#include "app/QuitOnSignal.h"
#include "app/StartupReport.h"
#include "core/AppConfig.h"
#include "core/MemoryReuse.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "map/view/RepeaterMap.h"
#include "map/view/StartupMapView.h"
#include "platform/SignalCrashReporter.h"
#include "store/StoreSession.h"
#include "ui/icons/AppIcons.h"
#include "ui/main/LeftPane.h"
#include "ui/main/RepeaterListView.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // Runs before QApplication, which needs a display. The test is for presence, not value, so a
    // status of 0 also ends the program here.
    if (const std::optional<int> status = AppCommandLine::answerWithoutDisplay(argc, argv))
        return *status;
    // The demo's folders replace the standard ones before anything reads them (the crash
    // reporter's file included), and are removed after everything else has gone.
    std::unique_ptr<DemoFolders> demoFolders;
    if (AppCommandLine::demoRequested(argc, argv)) {
        demoFolders = std::make_unique<DemoFolders>();
        if (!demoFolders->error().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(demoFolders->error()));
            return 1;
        }
    }
    // Started before Qt, so that a crash while Qt starts is covered too. The options are not
    // parsed yet, so this first load() works without them.
    SignalCrashReporter crashReporter;
    crashReporter.start(CrashReportOptions::forApplication(AppConfig::load().crashEndpoint));
    keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantoro"));
    QApplication::setApplicationName(QStringLiteral("Vantoro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantoro"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));
    // The desktop entry's id; GeoClue also identifies the program by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.dovrel.Vantoro"));
    QApplication::setWindowIcon(AppIcons::applicationIcon());

    QCommandLineParser parser;
    AppCommandLine::describe(parser);
    // Ends the program itself for help, version or unknown options. The application's name and
    // version must be set by now, as Qt prints them.
    parser.process(app);

    // A named object, so that it lives until main() returns.
    const QuitOnSignal quitOnSignal;

    // Loaded a second time, now with the command line's options.
    AppConfig config = AppConfig::load(&parser);
    // The demo's service takes the place of the configured one.
    DemoService demoService;
    if (demoFolders) {
        if (const QString error = demoService.start(DemoService::besideProgram(), *demoFolders, config);
            !error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("Demo: made-up data served at %s; the demo's folders in %s are removed on quitting.\n",
                    qPrintable(demoService.address()), qPrintable(demoFolders->root()));
        // The event loop runs until quitting, so a buffered notice could stay unseen until then.
        std::fflush(stdout);
    }
    // Checked after the demo has started, so that the configuration tested is the one the session
    // will use. A rejected configuration exits with 64, a failed demo with 1.
    if (const QString error = config.validationError(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 64;
    }

    QString trustError;
    // A null session means failure, with the reason in trustError.
    const std::unique_ptr<StoreSession> session = StoreSession::create(config, &trustError);
    if (!session) {
        std::fprintf(stderr, "%s\n", qPrintable(trustError));
        return 64;
    }

    // One tile session for every map layer, so that its cache outlives style changes.
    TileSession tiles(TileSession::defaultCacheFolder(), config.caFile);
    // Declared after the tile session it is built on, and so destroyed before it.
    const TileSources tileSources(tiles, config);

    AppShell shell(config, *session, tileSources);
    MainWindow *window = shell.openMainWindow();
    if (StartupReport::requested())
        new StartupReport(window->repeaterMap()->mapView(), window->leftPane()->listView(), window);
    // Comes after every early return, so a run that stops during start-up does not send the
    // report.
    crashReporter.sendPendingReport();
    return app.exec();
}
