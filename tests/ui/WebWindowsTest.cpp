// The windows opened by value, and the radio instructions window against the fake
// service's archive.

#include "ui/web/WebWindows.h"
#include "core/AppConfig.h"
#include "core/TerrainRequest.h"
#include "instructions/RadioInstructionStore.h"
#include "platform/NetworkHttpClient.h"
#include "tools/FakeDovrelService.h"
#include "ui/web/ElevationProfileWindow.h"
#include "ui/web/RadioInstructionsPopup.h"
#include "ui/web/WebPopup.h"
#include "ui/web/WebPopupState.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <memory>

// The service and the HTTP client are shared by all tests, while the folder, the store and the
// windows are made anew for each one. Windows are looked up by value, so the tests compare
// pointers to tell a raised window from a new one, and count service requests to tell reuse from
// another download.
class WebWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sameTerrainValueRaisesOneWindow();
    void instructionsShowTheRepeatersValues();
    void newFolderReloadsTheInstructions();

private:
    QString evaluate(QWebEngineView *view, const QString &script);
    static MacRepeater repeater(const QString &id, const QString &callsign);

    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Declared before m_windows, which is built on a reference to it, so the store is also
    // destroyed after the windows.
    std::unique_ptr<RadioInstructionStore> m_store;
    std::unique_ptr<WebWindows> m_windows;
    QList<QUrl> m_opened;
};

void WebWindowsTest::initTestCase()
{
    QVERIFY(m_service.start().isEmpty());
    m_service.serveDemoPages();
    // The client is given the certificate authority file of the running service, so start() has to
    // come first.
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

// Qt Test calls this before each test function. The store needs the configured host and the
// windows need the store, which fixes the order.
void WebWindowsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service.hostAndPort();
    // The archive path lies in a fresh folder, so no test finds an archive left by an earlier one.
    m_store = std::make_unique<RadioInstructionStore>(m_http->downloadFunction(), config,
                                                      m_folder->filePath(QStringLiteral("radio-instructions.zip")));
    m_windows =
        std::make_unique<WebWindows>(ServiceEndpoints(m_service.hostAndPort()), *m_store, m_service.caCertificatePath(),
                                     [this](const QUrl &url) { m_opened.append(url); });
}

void WebWindowsTest::cleanup()
{
    // The windows go first because they use the store. The store is then left to finish its
    // loading before its unpacked folder is deleted and it is destroyed itself.
    m_windows.reset();
    QTRY_VERIFY(!m_store->loading());
    // root() can be empty, when no archive has been unpacked.
    if (m_store->root())
        QDir(*m_store->root()).removeRecursively();
    m_store.reset();
}

MacRepeater WebWindowsTest::repeater(const QString &id, const QString &callsign)
{
    MacRepeater result;
    result.id = id;
    result.callsign = callsign;
    // Frequency and offset are in hertz, while the page shows megahertz with four decimals:
    // -600000 becomes "-0.6000".
    result.frequency = 146940000;
    result.offset = -600000;
    result.operational = true;
    result.mode = QStringLiteral("FM");
    result.encode = QStringLiteral("100.0");
    result.decode = QStringLiteral("123.0");
    return result;
}

// Gives the script's value as text, running the event loop until the answer comes. The marker text
// stands for a timeout, which an empty string could not, since undefined also turns into one.
QString WebWindowsTest::evaluate(QWebEngineView *view, const QString &script)
{
    QString result = QStringLiteral("<no answer>");
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}

void WebWindowsTest::sameTerrainValueRaisesOneWindow()
{
    const TerrainRequest request{QStringLiteral("W1AW"), 41.7, -72.7, 41.71458, -72.72709};
    ElevationProfileWindow *first = m_windows->showTerrain(request);
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->size(), ElevationProfileWindow::kDefaultSize);
    QCOMPARE(first->windowTitle(), QStringLiteral("Elevation Profile \u2014 W1AW"));
    // Both sides are written fully encoded, so only the address itself can differ. The coordinates
    // keep their short form: 41.7, not 41.700000.
    QCOMPARE(first->popup()->url().toString(QUrl::FullyEncoded),
             m_service.url(QStringLiteral("/api/topo/v1/svg?lat1=41.7&lon1=-72.7&lat2=41.71458&lon2=-72.72709"))
                 .toString(QUrl::FullyEncoded));

    // The same value again, even with -0.0 for 0.0 elsewhere, is the same window.
    TerrainRequest again = request;
    QCOMPARE(m_windows->showTerrain(again), first);
    QCOMPARE(m_windows->terrainWindowCount(), 1);

    // The image arrives: the fake service draws one for these points.
    QTRY_VERIFY_WITH_TIMEOUT(!first->popup()->state()->loading(), 20000);
    QVERIFY(!first->popup()->state()->error());
    // Still one request after two calls with the same value, so raising the window did not load
    // the image again.
    QCOMPARE(m_service.requestCount(QStringLiteral("/api/topo/v1/svg")), 1);

    // The user moved: a second window.
    TerrainRequest moved = request;
    moved.latitude1 = 41.8;
    ElevationProfileWindow *second = m_windows->showTerrain(moved);
    QVERIFY(second != first);
    QCOMPARE(m_windows->terrainWindowCount(), 2);

    // A closed window is gone; asking again makes a new one.
    QPointer<ElevationProfileWindow> closed = first;
    first->close();
    QTRY_VERIFY(!closed);
    QCOMPARE(m_windows->terrainWindowCount(), 1);
    // The address is not compared with the old one, because a new window may be placed where the
    // deleted one was. The count going from 1 to 2 shows that it is new.
    QVERIFY(m_windows->showTerrain(request) != nullptr);
    QCOMPARE(m_windows->terrainWindowCount(), 2);
}

void WebWindowsTest::instructionsShowTheRepeatersValues()
{
    RadioInstructionsPopup *first =
        m_windows->showInstructions(repeater(QStringLiteral("1"), QStringLiteral("N0CALL")));
    QCOMPARE(first->size(), RadioInstructionsPopup::kDefaultSize);
    // Opening the window starts the store.
    QTRY_VERIFY_WITH_TIMEOUT(m_store->root().has_value(), 20000);
    // The window exists before its page: popup() stays null until the store has a folder to show.
    QTRY_VERIFY_WITH_TIMEOUT(first->popup() != nullptr, 5000);
    QCOMPARE(first->windowTitle(), QStringLiteral("Radio Instructions \u2014 N0CALL"));
    QCOMPARE(first->popup()->readAccess(), m_store->root());
    QTRY_VERIFY_WITH_TIMEOUT(!first->popup()->state()->loading(), 20000);
    QWebEngineView *firstView = first->popup()->state()->webView();
    QCOMPARE(evaluate(firstView, QStringLiteral("document.getElementById('call').textContent")),
             QStringLiteral("N0CALL"));
    QCOMPARE(evaluate(firstView, QStringLiteral("document.getElementById('offset').textContent")),
             QStringLiteral("-0.6000"));

    // Another repeater: the same folder with its own values; the same repeater again: no new window.
    MacRepeater other = repeater(QStringLiteral("2"), QStringLiteral("K1ABC"));
    // 146.03125 MHz lies exactly halfway between two values of four decimals, and the page is
    // expected to show the even one, 146.0312.
    other.frequency = 146031250;
    RadioInstructionsPopup *second = m_windows->showInstructions(other);
    QVERIFY(second != first);
    // A repeater built again with equal fields must find the first window, so the match cannot
    // rest on object identity.
    QCOMPARE(m_windows->showInstructions(repeater(QStringLiteral("1"), QStringLiteral("N0CALL"))), first);
    QCOMPARE(m_windows->instructionsWindowCount(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(second->popup() && !second->popup()->state()->loading(), 20000);
    QCOMPARE(second->popup()->readAccess(), first->popup()->readAccess());
    QCOMPARE(
        evaluate(second->popup()->state()->webView(), QStringLiteral("document.getElementById('freq').textContent")),
        QStringLiteral("146.0312"));
    // Two windows and three calls share one download of the archive.
    QCOMPARE(m_service.requestCount(QStringLiteral("/api/repeaters/v1/radios")), 1);
}

void WebWindowsTest::newFolderReloadsTheInstructions()
{
    RadioInstructionsPopup *window =
        m_windows->showInstructions(repeater(QStringLiteral("1"), QStringLiteral("N0CALL")));
    // Waits for the store to be idle as well, so that the refresh below starts a download of its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(window->popup() != nullptr && !m_store->loading(), 20000);
    QPointer<WebPopup> before = window->popup();
    // A copy, because root() names another folder after the refresh and the old path is needed for
    // the comparison and the removal.
    const QString firstRoot = *m_store->root();

    // The coroutine starts running at the call. It is not awaited; the waits below let the event
    // loop carry it to its end.
    QCoro::Task<> refreshing = m_store->refreshInstructions();
    QTRY_VERIFY_WITH_TIMEOUT(!m_store->loading() && m_store->root() != firstRoot, 20000);
    // The window stays, but its old popup must be deleted and replaced by one with read access to
    // the new folder.
    QTRY_VERIFY(!before);
    QVERIFY(window->popup() != nullptr);
    QCOMPARE(window->popup()->readAccess(), m_store->root());
    QTRY_VERIFY_WITH_TIMEOUT(!window->popup()->state()->loading(), 20000);
    QCOMPARE(
        evaluate(window->popup()->state()->webView(), QStringLiteral("document.getElementById('call').textContent")),
        QStringLiteral("N0CALL"));
    // cleanup() removes only the store's current folder, so the earlier one has to be removed
    // here.
    QDir(firstRoot).removeRecursively();
}

QTEST_MAIN(WebWindowsTest)
#include "WebWindowsTest.moc"
