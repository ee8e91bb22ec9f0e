#include "app/MainWindow.h"
#include "core/AppConfig.h"
#include "core/MemoryReuse.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "map/view/RepeaterMap.h"
#include "map/view/StartupMapView.h"
#include "store/StoreSession.h"

#include "BuildConfig.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char *argv[])
{
    keepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantoro"));
    QApplication::setApplicationName(QStringLiteral("Vantoro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantoro"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildConfig::version));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A map of radio repeaters."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(AppConfig::commandLineOptions());
    parser.process(app);

    const AppConfig config = AppConfig::load(&parser);
    if (const QString error = config.validationError(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 64;
    }

    QString trustError;
    const std::unique_ptr<StoreSession> session = StoreSession::create(config, &trustError);
    if (!session) {
        std::fprintf(stderr, "%s\n", qPrintable(trustError));
        return 64;
    }
    MacRepeaterStore &store = session->store();

    // One tile session for every map layer, so that its cache outlives style changes.
    TileSession tiles(TileSession::defaultCacheFolder(), config.caFile);
    const TileSources tileSources(tiles, config);

    MainWindow window(store, session->settings(), [&tileSources] { return tileSources.topographicOverlay(); });
    StartupMapView *mapView = window.repeaterMap()->mapView();
    for (const MapType type : {MapType::standard, MapType::satellite})
        mapView->setBaseLayer(type, tileSources.baseOverlay(type));
    window.show();
    // Refreshes once the cached data is old enough; the store's coroutines stop once it is gone.
    QCoro::Task<> refreshing = store.refreshIfDue();
    return app.exec();
}
