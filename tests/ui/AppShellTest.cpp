/*
 * Drives the program's shell through its main windows, with a fake service answering the repeater
 * and update requests and the tile and geocoder addresses pointing at the local machine. init()
 * builds a fresh service, session and shell for each case, while the tile session serves the whole
 * suite. Cases trigger menu commands and click buttons, then check both the windows and the store
 * behind them. Loading runs asynchronously, so its results are awaited through the event loop
 * before they are compared.
 */
#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "app/RadioExport.h"
#include "app/WelcomePanel.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/StoreSession.h"
#include "support/StoreFixture.h"
#include "tools/FakeDovrelService.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The program's shell as main() builds it, against a local service: menus, windows, the
// welcome panel and the update alert.
class AppShellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void welcomePanelUntilGetStarted();
    void menuShortcutsAndEnabling();
    void mapMenuFollowsTheStyle();
    void newWindowSharesTheStores();
    void updateAlertAsksOnce();
    void exportFileNameAndReport_data();
    void exportFileNameAndReport();

private:
    QAction *action(MainWindow *window, const QString &text) const;

    // Members are destroyed in reverse order, so the shell goes before the tile sources, these
    // before their tile session, and the tile folder last.
    std::unique_ptr<QTemporaryDir> m_tiles;
    std::unique_ptr<FakeDovrelService> m_service;
    std::unique_ptr<StoreSession> m_session;
    std::unique_ptr<TileSession> m_tileSession;
    std::unique_ptr<TileSources> m_tileSources;
    std::unique_ptr<AppShell> m_shell;
};

// One tile session for the whole suite, as the program keeps one for its whole run: tile
// requests of a closed window may still be finishing when the next case starts.
void AppShellTest::initTestCase()
{
    AppConfig config = AppConfig::defaults();
    // A loopback address keeps tile requests away from public servers, so the suite does not
    // depend on a network.
    const QString nowhere = QStringLiteral("https://127.0.0.1:9/{z}/{x}/{y}.png");
    config.tilesStandard = config.tilesSatellite = config.tilesOpenTopo = nowhere;
    m_tiles = std::make_unique<QTemporaryDir>();
    m_tileSession = std::make_unique<TileSession>(m_tiles->path());
    m_tileSources = std::make_unique<TileSources>(*m_tileSession, config);
}

void AppShellTest::init()
{
    // Each case starts as a first start: no offline cache, no settings (CTest gives the suite
    // folders of its own).
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vantoro"))
        .removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantoro"))
        .removeRecursively();
    // The service has to be started before the configuration is filled in, because its address and
    // certificate path are taken from it. start() returns an error text, so an empty string means
    // success.
    m_service = std::make_unique<FakeDovrelService>();
    QCOMPARE(m_service->start(), QString());
    // One repeater here and an empty list in the next reply, so a finished refresh leaves exactly
    // one record, a number the menu case compares with.
    m_service->setReply(
        QStringLiteral("/api/repeaters/v1"),
        FakeReply::ok(R"([{"id":1,"callsign":"W1AW","city":"Newington","frequency":146940000,)"
                      R"("offset":-600000,"latitude":41.7,"longitude":-72.7,"active":true,"mode":"FM"}])",
                      "application/json"));
    m_service->setReply(QStringLiteral("/api/repeaters/v1/repo"), FakeReply::ok("[]", "application/json"));
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service->hostAndPort();
    config.caFile = m_service->caCertificatePath();
    const QString nowhere = QStringLiteral("https://127.0.0.1:9/{z}/{x}/{y}.png");
    config.tilesStandard = config.tilesSatellite = config.tilesOpenTopo = nowhere;
    config.geocoderUrl = QStringLiteral("https://127.0.0.1:9");
    QString error;
    // A null session means that creation failed; the error text then becomes the test's failure
    // message.
    m_session = StoreSession::create(config, &error);
    QVERIFY2(m_session, qPrintable(error));
    m_shell = std::make_unique<AppShell>(config, *m_session, *m_tileSources);
}

// The order matters: the shell was built on references to the session, and the session talks to
// the service. Each is taken down before what it uses. Resetting an empty pointer does nothing, so
// this also works after an init() that stopped early.
void AppShellTest::cleanup()
{
    m_shell.reset();
    m_session.reset();
    m_service.reset();
}

// Looks through the top-level menus and returns the first item with exactly this text, or null.
// The ellipsis character counts, and so would an ampersand for a mnemonic. Items inside submenus
// are not searched, and each entry of the menu bar must have a menu.
QAction *AppShellTest::action(MainWindow *window, const QString &text) const
{
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *item : menu->menu()->actions())
            if (item->text() == text)
                return item;
    return nullptr;
}

void AppShellTest::welcomePanelUntilGetStarted()
{
    MainWindow *window = m_shell->openMainWindow();
    // The position check below needs a window that has been shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *welcome = window->findChild<WelcomePanel *>();
    QVERIFY(welcome);
    QVERIFY(welcome->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Welcome"));
    // It lies over the content, centred, not inside the split panes.
    QCOMPARE(welcome->parentWidget(), window);
    // One pixel of slack covers integer rounding: in a window 801 wide, a panel 400 wide placed at
    // x = 200 has its centre at 399, the window at 400.
    QVERIFY(qAbs(welcome->geometry().center().x() - window->rect().center().x()) <= 1);

    // Found by type alone, so this relies on the panel's first push button being the one that
    // closes it.
    auto *getStarted = welcome->findChild<QPushButton *>();
    QVERIFY(getStarted);
    QTest::mouseClick(getStarted, Qt::LeftButton);
    // The wait leaves room for a panel that is deleted on a later pass of the event loop.
    QTRY_VERIFY(!window->findChild<WelcomePanel *>());
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantoro"));
    QVERIFY(!m_session->store().data().firstRun());
}

void AppShellTest::menuShortcutsAndEnabling()
{
    MainWindow *window = m_shell->openMainWindow();
    // What the refresh command looked like each time busy changed (after the command's own
    // update). The start task's refresh waits for the offline cache to be read first.
    RepeaterData &data = m_session->store().data();
    // Holds just because no event loop has run since the window opened; the start task has not
    // reached its refresh yet.
    QVERIFY(!data.busy());
    QList<std::pair<bool, bool>> busyAndEnabled;
    QObject watching; // ends the connection with this case, before the list goes
    // Qt calls slots in the order they were connected. Connecting after openMainWindow() lets this
    // one see the command once the window has updated it.
    connect(&data, &RepeaterData::busyChanged, &watching, [&, window] {
        busyAndEnabled.append({data.busy(), action(window, QStringLiteral("Refresh Repeaters"))->isEnabled()});
    });
    const struct {
        QString text;
        QKeySequence key;
    } items[] = {
        {QStringLiteral("New Window"), QKeySequence(QKeySequence::New)},
        {QStringLiteral("Refresh Repeaters"), QKeySequence(Qt::CTRL | Qt::Key_R)},
        {QStringLiteral("Find My Location"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {QStringLiteral("Quit"), QKeySequence(QKeySequence::Quit)},
    };
    for (const auto &item : items) {
        QAction *found = action(window, item.text);
        QVERIFY2(found, qPrintable(item.text));
        QCOMPARE(found->shortcut(), item.key);
    }
    // The standard key for settings differs between platforms, so it is enough that there is one.
    QAction *settings = action(window, QStringLiteral("Settings…"));
    QVERIFY(settings);
    QVERIFY(!settings->shortcut().isEmpty());
    QVERIFY(action(window, QStringLiteral("Vantoro Help")));
    QVERIFY(action(window, QStringLiteral("Export for Radio…")));

    // The start task's first refresh makes "Refresh Repeaters" wait until it is over.
    QAction *refresh = action(window, QStringLiteral("Refresh Repeaters"));
    // Not being busy is also true before the refresh begins, so the wait asks for two recorded
    // changes as well: one into the busy state and one out of it.
    QTRY_VERIFY_WITH_TIMEOUT(busyAndEnabled.size() >= 2 && !data.busy(), 20000);
    QCOMPARE(busyAndEnabled.first(), std::make_pair(true, false));
    QCOMPARE(busyAndEnabled.last(), std::make_pair(false, true));
    QCOMPARE(data.repeaters().size(), 1);

    QSignalSpy busy(&data, &RepeaterData::busyChanged);
    refresh->trigger();
    // No event loop runs between the trigger and these checks, so the data must turn busy and the
    // command must be disabled within the call itself. That leaves no moment in which a second
    // refresh could be started from the menu.
    QVERIFY(data.busy());
    QVERIFY(!refresh->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!data.busy(), 20000);
    QVERIFY(refresh->isEnabled());
}

void AppShellTest::mapMenuFollowsTheStyle()
{
    MainWindow *window = m_shell->openMainWindow();
    MapPlace &place = m_session->store().place();
    QAction *topographic = action(window, QStringLiteral("Topographic"));
    QAction *satellite = action(window, QStringLiteral("Satellite"));
    QVERIFY(topographic && satellite);
    // First direction, from menu to store: the command changes the shared map style, and the
    // setting is written before trigger() returns.
    topographic->trigger();
    QCOMPARE(place.mapStyle(), MapStyle::topographic);
    QCOMPARE(m_session->settings().textValue(QStringLiteral("mapStyle")),
             std::optional<QString>(QStringLiteral("topographic")));
    QVERIFY(topographic->isChecked());
    // Other direction, from store to menu: a style set elsewhere has to move the check mark, and
    // the old item must lose its own.
    place.setMapStyle(MapStyle::satellite);
    QVERIFY(satellite->isChecked());
    QVERIFY(!topographic->isChecked());
}

void AppShellTest::newWindowSharesTheStores()
{
    MainWindow *first = m_shell->openMainWindow();
    // The command opens the window within the call, so the list can be counted straight away, with
    // the newest window at its back.
    action(first, QStringLiteral("New Window"))->trigger();
    QCOMPARE(m_shell->mainWindows().size(), 2u);
    MainWindow *second = m_shell->mainWindows().back();
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    // One store behind both: a selection in one is the selection of the other.
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->store().data().repeaters().isEmpty(), 20000);
    // Needs the identifier of a loaded repeater, hence the wait for the first refresh above.
    m_session->store().place().setSelectedID(m_session->store().data().repeaters().first().id);
    QTRY_VERIFY(first->detailArea()->isVisible());
    QTRY_VERIFY(second->detailArea()->isVisible());
    second->close();
    // The list holds guarded pointers that turn null when their window is deleted. Counting those
    // still set works whether or not the shell drops the empty ones, and the wait allows for a
    // deletion after close() has returned.
    QTRY_COMPARE(std::count_if(m_shell->mainWindows().cbegin(), m_shell->mainWindows().cend(),
                               [](const QPointer<MainWindow> &window) { return !window.isNull(); }),
                 1);
}

void AppShellTest::updateAlertAsksOnce()
{
    // Set before the window opens, so that a check made by the start task would get the same
    // answer. The version is high enough to count as newer than the program.
    m_service->setReply(QStringLiteral("/api/updatecheck/mac"),
                        FakeReply::ok(R"({"version":"99.0","message":"Faster maps.","link":"https://127.0.0.1:9/get"})",
                                      "application/json"));
    MainWindow *window = m_shell->openMainWindow();
    RepeaterData &data = m_session->store().data();
    data.setFirstRun(false); // the update check asks nothing on a first run
    // Runs the event loop until the check is over, so the flag below is final when it is read.
    QVERIFY(TestSupport::finishTask(data.checkForUpdate(), 20000));
    QVERIFY(data.showUpdateMsg());
    // Looks the box up afresh on each call, as it may not exist yet on the first tries. Title and
    // visibility tell it from other message boxes of the window.
    const auto findAlert = [window]() -> QMessageBox * {
        for (QMessageBox *box : window->findChildren<QMessageBox *>())
            if (box->isVisible() && box->windowTitle() == QStringLiteral("Update available"))
                return box;
        return nullptr;
    };
    QTRY_VERIFY(findAlert());
    QMessageBox *alert = findAlert();
    QCOMPARE(alert->informativeText(), QStringLiteral("Do you want to update? Faster maps."));
    QPushButton *no = nullptr;
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("No"))
            no = qobject_cast<QPushButton *>(button);
    QVERIFY(no);
    no->click();
    // Declining has to clear the flag in the store as well as close the box, or the alert would
    // still count as due.
    QTRY_VERIFY(!data.showUpdateMsg());
}

// The rows cover a plain city, one with characters unfit for file names and none at all. "A/B: C"
// loses the slash and the colon but keeps its space, giving "AB C"; an empty city becomes
// "repeaters". The counts 0, 1 and 2 bring out no remark, the singular and the plural.
void AppShellTest::exportFileNameAndReport_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qsizetype>("unreadable");
    QTest::addColumn<QString>("report");
    QTest::newRow("plain") << QStringLiteral("Newington") << QStringLiteral("Vantoro Newington 2026-12-16.csv")
                           << qsizetype(0) << QStringLiteral("Wrote 3 channels to F.csv.");
    QTest::newRow("separators dropped") << QStringLiteral("A/B: C") << QStringLiteral("Vantoro AB C 2026-12-16.csv")
                                        << qsizetype(1)
                                        << QStringLiteral("Wrote 3 channels to F.csv. 1 tone text could not be read; "
                                                          "it is in the channel comments as written.");
    QTest::newRow("no city") << QString() << QStringLiteral("Vantoro repeaters 2026-12-16.csv") << qsizetype(2)
                             << QStringLiteral("Wrote 3 channels to F.csv. 2 tone texts could not be read; they are "
                                               "in the channel comments as written.");
}

void AppShellTest::exportFileNameAndReport()
{
    QFETCH(QString, city);
    QFETCH(QString, name);
    QFETCH(qsizetype, unreadable);
    QFETCH(QString, report);
    MacRepeater repeater;
    repeater.city = city;
    // The date is passed in, so the expected name does not depend on the day the test runs.
    QCOMPARE(RadioExport::defaultFileName(MacRepeaterList{repeater}, QDate(2026, 12, 16)), name);
    ChirpCsvExport result;
    result.channels = 3;
    result.unreadableTones = unreadable;
    QCOMPARE(RadioExport::confirmationText(result, QStringLiteral("F.csv")), report);
}

QTEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
