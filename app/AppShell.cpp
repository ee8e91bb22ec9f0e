/*
 * Creates the program's windows and connects them to the shared session. openMainWindow builds a
 * window, gives it map layers, a size, menus, a welcome panel and an update alert, then shows it
 * and starts its background task. The windows share one store, so a change made in one reaches the
 * others through the store's signals. Windows are held as guarded pointers because they delete
 * themselves on closing, and running coroutines are kept in a task list that is pruned whenever a
 * new one is added.
 */
#include "app/AppShell.h"

#include "app/MainWindow.h"
#include "app/MainWindowSize.h"
#include "app/RadioExport.h"
#include "app/SettingsWindow.h"
#include "app/UpdateAlert.h"
#include "app/WelcomePanel.h"
#include "instructions/RadioInstructionStore.h"
#include "map/TileSources.h"
#include "map/view/RepeaterMap.h"
#include "map/view/StartupMapView.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "store/StoreSession.h"
#include "ui/icons/AppIcons.h"
#include "ui/web/WebWindows.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

// The web windows receive a reference to the instruction store, so m_instructions must stay
// declared before m_webWindows: members are built in declaration order and destroyed in reverse.
AppShell::AppShell(const AppConfig &config, StoreSession &session, const TileSources &tiles, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_session(session)
    , m_tiles(tiles)
    , m_instructions(std::make_unique<RadioInstructionStore>(session.http().downloadFunction(), config))
    , m_webWindows(std::make_unique<WebWindows>(session.store().data().endpoints(), *m_instructions, config.caFile))
{}

AppShell::~AppShell()
{
    // Main windows have no parent to delete them. They go here, while the stores and web windows
    // they are connected to still exist; a window that was closed and deleted earlier has left a
    // null pointer, which delete ignores.
    for (const QPointer<MainWindow> &window : m_windows)
        delete window.data();
}

MainWindow *AppShell::openMainWindow()
{
    MacRepeaterStore &store = m_session.store();
    // The topographic overlay is passed as a function, so it is looked up on each call, whereas
    // the two base layers below are set once.
    auto *window = new MainWindow(store, m_session.settings(), [this] { return m_tiles.topographicOverlay(); });
    window->setAttribute(Qt::WA_DeleteOnClose);
    StartupMapView *mapView = window->repeaterMap()->mapView();
    for (const MapType type : {MapType::standard, MapType::satellite})
        mapView->setBaseLayer(type, m_tiles.baseOverlay(type));

    // A window without a screen of its own is sized for the primary one; with no screen at all it
    // keeps its default size.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const MainWindowSize size = MainWindowSize::forAvailableArea(screen->availableGeometry());
        window->setMinimumSize(size.minimum);
        window->resize(size.initial);
    }

    connect(window, &MainWindow::terrainRequested, this,
            [this](const TerrainRequest &request) { m_webWindows->showTerrain(request); });
    connect(window, &MainWindow::instructionsRequested, this,
            [this](const MacRepeater &repeater) { m_webWindows->showInstructions(repeater); });
    addMenus(window);
    addWelcomePanel(window);
    watchForUpdates(window);

    // Entries of windows deleted since the last opening are dropped here, so until then
    // mainWindows() can contain null pointers.
    m_windows.remove_if([](const QPointer<MainWindow> &open) { return open.isNull(); });
    m_windows.emplace_back(window);
    window->show();
    // Only finished tasks are dropped; those still running stay in the list.
    m_tasks.remove_if([](const QCoro::Task<> &task) { return task.isReady(); });
    m_tasks.push_back(startTask(window));
    return window;
}

void AppShell::openSettings()
{
    // Built on the first request and then kept, so later requests present the same window again.
    // The callback lets the settings trigger a new search with a delay of 0.
    if (!m_settingsWindow) {
        MacRepeaterStore &store = m_session.store();
        m_settingsWindow =
            std::make_unique<SettingsWindow>(m_session.settings(), store.data().customSources(),
                                             store.data().endpoints(), [&store] { store.search().scheduleSearch(0); });
    }
    m_settingsWindow->present();
}

QCoro::Task<> AppShell::startTask(QPointer<MainWindow> window)
{
    // Each of these objects can be deleted while the coroutine is suspended, so all are guarded
    // and checked after the first wait. The window is a by-value QPointer for the same reason.
    QPointer<AppShell> self(this);
    RepeaterData &data = m_session.store().data();
    QPointer<RepeaterData> guard(&data);
    // Calling the coroutine already starts it, so the instructions load alongside the refresh
    // although they are awaited last.
    QCoro::Task<> instructions = m_instructions->startInstructions();
    QCoro::Task<> refreshing = data.refreshIfDue();
    co_await refreshing;
    // If the window was closed during the refresh, the update check is skipped.
    if (!self || !guard || !window)
        co_return;
    QCoro::Task<> checking = data.checkForUpdate();
    co_await checking;
    co_await instructions;
}

// Builds the menu bar of one window. Each connection names a context object (the shell, the
// window, an action or the store's own objects) and ends when that object is deleted, which
// matters because the store lives longer than a window and its actions.
void AppShell::addMenus(MainWindow *window)
{
    MacRepeaterStore &store = m_session.store();
    RepeaterData *data = &store.data();
    MapPlace *place = &store.place();
    QMenuBar *bar = window->menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    QAction *newWindow = file->addAction(QStringLiteral("New Window"));
    newWindow->setShortcut(QKeySequence::New);
    connect(newWindow, &QAction::triggered, this, [this] { openMainWindow(); });
    file->addSeparator();

    QAction *refresh = file->addAction(AppIcons::icon(AppIcon::refresh), QStringLiteral("Refresh Repeaters"));
    refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh->setEnabled(!data->busy());
    connect(data, &RepeaterData::busyChanged, refresh, [refresh, data] { refresh->setEnabled(!data->busy()); });
    // Busy is checked again at the moment of the click, so that a second refresh is not started on
    // top of a running one. The returned task goes into the list with the start tasks.
    connect(refresh, &QAction::triggered, this, [this, data] {
        if (data->busy())
            return;
        m_tasks.remove_if([](const QCoro::Task<> &task) { return task.isReady(); });
        m_tasks.push_back(data->refresh());
    });

    QAction *locate = file->addAction(AppIcons::icon(AppIcon::location), QStringLiteral("Find My Location"));
    locate->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    connect(locate, &QAction::triggered, place, &MapPlace::locateUser);

    QAction *exportRadio = file->addAction(QStringLiteral("Export for Radio…"));
    // The menu item and the window's own request share one path. The window is the context, so the
    // captured pointer is not used after the window is gone.
    connect(exportRadio, &QAction::triggered, window, [this, window] { exportForRadio(window); });
    connect(window, &MainWindow::exportRequested, window, [this, window] { exportForRadio(window); });
    file->addSeparator();

    QAction *settings = file->addAction(AppIcons::icon(AppIcon::settings), QStringLiteral("Settings…"));
    settings->setMenuRole(QAction::PreferencesRole);
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    // Some platforms define no standard key for preferences; there Ctrl+Comma is used.
    settings->setShortcuts(keys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Comma)} : keys);
    connect(settings, &QAction::triggered, this, &AppShell::openSettings);
    file->addSeparator();

    QAction *quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Ends the event loop directly with status 0, without first asking the windows to close.
    connect(quit, &QAction::triggered, qApp, [] { QCoreApplication::exit(0); });

    QMenu *map = bar->addMenu(QStringLiteral("&Map"));
    auto *styles = new QActionGroup(map);
    styles->setExclusive(true);
    for (const MapStyle style : {MapStyle::standard, MapStyle::satellite, MapStyle::topographic}) {
        QAction *item = map->addAction(mapStyleLabel(style));
        item->setCheckable(true);
        item->setChecked(place->mapStyle() == style);
        styles->addAction(item);
        // The triggered signal comes from the user's choice and not from setChecked, so the update
        // of the check mark below does not set and save the style again.
        connect(item, &QAction::triggered, place, [place, style] {
            place->setMapStyle(style);
            place->saveMapStyle();
        });
        // Keeps the check mark right when the style is changed elsewhere, for example in another
        // window's menu.
        connect(place, &MapPlace::mapStyleChanged, item,
                [item, place, style] { item->setChecked(place->mapStyle() == style); });
    }

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    QAction *vantoroHelp = help->addAction(AppIcons::icon(AppIcon::help), QStringLiteral("Vantoro Help"));
    connect(vantoroHelp, &QAction::triggered, this, [this] {
        const QUrl page(m_config.projectPage);
        // A project page that is not a valid http or https address makes the menu item do nothing.
        if (page.isValid() && (page.scheme() == QLatin1String("https") || page.scheme() == QLatin1String("http")))
            QDesktopServices::openUrl(page);
    });
}

void AppShell::exportForRadio(MainWindow *window)
{
    const MacRepeater *selected = window->selectedRepeater();
    // The selected repeater is copied into the optional; without a selection the export gets only
    // the list of nearby repeaters.
    RadioExport::run(window, m_session.store().search().nearby(),
                     selected ? std::optional<MacRepeater>(*selected) : std::nullopt);
}

void AppShell::addWelcomePanel(MainWindow *window)
{
    RepeaterData *data = &m_session.store().data();
    if (!data->firstRun())
        return;
    auto *welcome = new WelcomePanel(data->endpoints().serviceHost(), window);
    connect(welcome, &WelcomePanel::getStarted, data, [data] { data->setFirstRun(false); });
    // Clearing the flag in one window removes the panel from every window that shows it. The
    // deletion is deferred because the change can come from the panel's own getStarted signal,
    // while its code is still running.
    connect(data, &RepeaterData::firstRunChanged, welcome, [welcome, data] {
        if (!data->firstRun())
            welcome->deleteLater();
    });
    welcome->show();
    welcome->raise();
}

void AppShell::watchForUpdates(MainWindow *window)
{
    RepeaterData *data = &m_session.store().data();
    // Each connection stores its own copy of the lambda, so the alert pointer is shared between
    // them; otherwise each copy would know only the alert it opened itself. It turns null when the
    // alert is deleted.
    auto alert = std::make_shared<QPointer<QMessageBox>>();
    const auto showAlert = [window, data, alert] {
        // The flag and the update data may arrive in either order. The alert opens once both are
        // there, and not a second time while one exists.
        if (!data->showUpdateMsg() || !data->updateData() || *alert)
            return;
        *alert = UpdateAlert::create(
            *data->updateData(), [](const QUrl &link) { QDesktopServices::openUrl(link); },
            [data] { data->setShowUpdateMsg(false); }, window);
        (*alert)->open();
    };
    connect(data, &RepeaterData::showUpdateMsgChanged, window, showAlert);
    connect(data, &RepeaterData::updateDataChanged, window, showAlert);
    // Covers an update that was already known before this window was connected.
    showAlert();
}
