// The program as a user meets it: the real shell, main window, settings window and web windows
// on an X display (xvfb-run), against the fake service on 127.0.0.1 serving a small data set,
// driven only by mouse and key events on the widgets and judged only by what the windows show
// (texts in widgets, pins in a grab of the map, the pages of the web views).
//
// The cases are one session of one user, in order: each starts where the previous one left the
// program, as a user's next step would.

#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "map/view/MarkerSprites.h"
#include "map/view/RepeaterMap.h"
#include "map/view/StartupMapView.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/StoreSession.h"
#include "support/FakeLocationService.h"
#include "tools/FakeDovrelService.h"
#include "ui/main/LeftPane.h"
#include "ui/main/RepeaterListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// The map opens here on a first start.
constexpr double kCenterLatitude = MapPlace::kDefaultCenter.latitude;
constexpr double kCenterLongitude = MapPlace::kDefaultCenter.longitude;

// The repeater the user looks for, on 146.940 MHz near the centre, and one far away on the same
// frequency.
const QString kTarget = QStringLiteral("K0TEST");
constexpr double kTargetLatitude = 40.18;
constexpr double kTargetLongitude = -101.78;
const QString kFarTarget = QStringLiteral("K9FAR");

const QStringList kGmrsNear = {QStringLiteral("WRGA101"), QStringLiteral("WRGA102"), QStringLiteral("WRGA103")};
const QStringList kCustomNear = {QStringLiteral("CLUB1"), QStringLiteral("CLUB2"), QStringLiteral("CLUB3")};

QJsonObject amateur(int id, const QString &callsign, double megahertz, double offsetMegahertz, double latitude,
                    double longitude, bool active = true)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("callsign"), callsign},
        {QStringLiteral("city"), QStringLiteral("Testville")},
        {QStringLiteral("frequency"), std::llround(megahertz * 1000000)},
        {QStringLiteral("offset"), std::llround(offsetMegahertz * 1000000)},
        {QStringLiteral("latitude"), latitude},
        {QStringLiteral("longitude"), longitude},
        {QStringLiteral("active"), active},
        {QStringLiteral("mode"), QStringLiteral("FM")},
        {QStringLiteral("encode"), QStringLiteral("100.0")},
        {QStringLiteral("decode"), QString()},
        {QStringLiteral("state"), QStringLiteral("CO")},
    };
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Near the centre the repeaters stand on a lattice 0.18° by 0.22° (about 20 by 19 km), never at
// the centre itself, so that each gets a pin of its own at the map's opening zoom.
constexpr double kLatitudeStep = 0.18;
constexpr double kLongitudeStep = 0.22;

QByteArray csvRow(const QString &callsign, const QString &city, double megahertz, int north, int east)
{
    return QStringLiteral("%1,%2,%3,5,%4,%5,FM,141.3,,yes\n")
        .arg(callsign, city, QString::number(megahertz, 'f', 3),
             QString::number(kCenterLatitude + kLatitudeStep * north, 'f', 2),
             QString::number(kCenterLongitude + kLongitudeStep * east, 'f', 2))
        .toUtf8();
}

// The service's folder: the amateur directory (a few hundred repeaters, ten of them within
// 50 km of the centre and one more off the air), one GMRS
// repository, the repository index, the update record (this version: no alert) and a CSV file
// for a custom source. Paths are the service's; "{{SERVICE_URL}}" is its own address.
bool writeDataSet(const QString &folder)
{
    QJsonArray directory;
    const int near[][2] = {{0, 1}, {0, -1}, {0, 2}, {0, -2}, {1, 0}, {-1, 0}, {2, 0}, {-2, 0}, {1, -1}, {-1, 1}};
    const double megahertz[] = {146.925, 146.955, 146.970, 146.985, 147.015, 145.310, 442.100, 444.950, 147.105};
    int id = 1000;
    for (int i = 0; i < 9; ++i) {
        directory.append(amateur(++id, QStringLiteral("N0AB%1").arg(QChar(u'A' + i)), megahertz[i],
                                 megahertz[i] > 400 ? 5 : (megahertz[i] < 147 ? -0.6 : 0.6),
                                 kCenterLatitude + kLatitudeStep * near[i][0],
                                 kCenterLongitude + kLongitudeStep * near[i][1]));
    }
    directory.append(amateur(++id, QStringLiteral("N0OFF"), 147.270, 0.6, kCenterLatitude + kLatitudeStep * near[9][0],
                             kCenterLongitude + kLongitudeStep * near[9][1], false));
    directory.append(amateur(++id, kTarget, 146.940, -0.6, kTargetLatitude, kTargetLongitude));
    directory.append(amateur(++id, kFarTarget, 146.940, -0.6, 45.0, -93.0));
    // Far away, on frequencies whose outputs and inputs are nowhere near 146.940 MHz.
    for (int k = 0; k < 300; ++k) {
        const double latitude = 31 + (k % 15) * 1.1;
        const double longitude = -122 + (k / 15) * 2.4;
        if (std::abs(latitude - kCenterLatitude) < 2 && std::abs(longitude - kCenterLongitude) < 2)
            continue;
        const bool uhf = k % 2 == 1;
        directory.append(amateur(++id, QStringLiteral("E2E%1").arg(k, 3, 10, QChar(u'0')),
                                 uhf ? 443.0 + (k % 40) * 0.025 : 145.11 + (k % 20) * 0.02, uhf ? 5 : -0.6, latitude,
                                 longitude, k % 25 != 0));
    }

    // GMRS rows in MHz, three near the centre on lattice points of their own.
    const QByteArray header = "callsign,city,frequency,offset,latitude,longitude,mode,encode,decode,operational\n";
    const QByteArray gmrs = header + csvRow(kGmrsNear[0], QStringLiteral("Gmrsville"), 462.550, -1, -1) +
                            csvRow(kGmrsNear[1], QStringLiteral("Gmrsville"), 462.575, 2, 1) +
                            csvRow(kGmrsNear[2], QStringLiteral("Gmrsville"), 462.600, -2, -1) +
                            "WRGA201,Faraway,462.625,5,35.0,-90.0,FM,,,yes\n";
    const QByteArray custom = header + csvRow(kCustomNear[0], QStringLiteral("Clubtown"), 462.650, 1, 2) +
                              csvRow(kCustomNear[1], QStringLiteral("Clubtown"), 462.675, -1, -2) +
                              csvRow(kCustomNear[2], QStringLiteral("Clubtown"), 462.700, 2, -1);
    const QJsonObject update{{QStringLiteral("version"), RepeaterData::runningVersion()},
                             {QStringLiteral("message"), QStringLiteral("You have the latest version.")},
                             {QStringLiteral("link"), QStringLiteral("{{SERVICE_URL}}/vantoro")}};
    return writeFile(folder + QStringLiteral("/api/repeaters/v1/index.json"), QJsonDocument(directory).toJson()) &&
           writeFile(folder + QStringLiteral("/api/repeaters/v1/repo/index.json"),
                     R"({"Test GMRS": "{{SERVICE_URL}}/gmrs/test.csv"})") &&
           writeFile(folder + QStringLiteral("/gmrs/test.csv"), gmrs) &&
           writeFile(folder + QStringLiteral("/api/updatecheck/mac/index.json"), QJsonDocument(update).toJson()) &&
           writeFile(folder + QStringLiteral("/custom/club.csv"), custom);
}

// The rows of the repeater list as they read: callsign, badge, frequency and mode, city, distance.
QStringList rowTexts(const RepeaterListView *list)
{
    QStringList texts;
    const QAbstractItemModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, 0).data(Qt::AccessibleTextRole).toString());
    return texts;
}

QStringList callsigns(const QStringList &rows)
{
    QStringList result;
    for (const QString &row : rows)
        result.append(row.section(QStringLiteral(", "), 0, 0));
    return result;
}

bool hasGmrsRow(const QStringList &rows)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const QString &row) { return row.section(QStringLiteral(", "), 1, 1) == u"GMRS"; });
}

// Pixels of exactly this colour in the area (the whole image when empty).
int countColour(const QImage &grab, const QColor &colour, QRect area = {})
{
    const QImage image = grab.convertToFormat(QImage::Format_RGB32);
    area = area.isEmpty() ? image.rect() : area.intersected(image.rect());
    const QRgb wanted = colour.rgb();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            count += (line[x] | 0xFF000000) == wanted;
    }
    return count;
}

// Pixels within `tolerance` of the colour in each channel.
int countNearColour(const QImage &grab, const QColor &colour, int tolerance)
{
    const QImage image = grab.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += std::abs(qRed(line[x]) - colour.red()) <= tolerance &&
                     std::abs(qGreen(line[x]) - colour.green()) <= tolerance &&
                     std::abs(qBlue(line[x]) - colour.blue()) <= tolerance;
        }
    }
    return count;
}

const QColor kBluePin = MarkerSprites::tintColor(PinAppearance::Tint::blue);
const QColor kOrangePin = MarkerSprites::tintColor(PinAppearance::Tint::orange);
// The callout's bubble over a selected pin.
const QColor kCalloutFill(0xFD, 0xFD, 0xFD);
// A pin's round head holds a few hundred pixels of its tint.
constexpr int kPinPixels = 150;
// Longest wait for anything the program does in the background (downloads, searches, the map's
// grouping, a web page): generous, since the suite may share a loaded machine.
constexpr int kWait = 30000;

template <class T> T *findNamed(const QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisible() && widget->accessibleName() == name)
            return widget;
    }
    return nullptr;
}

template <class T> T *findLabelled(const QWidget *root, const QString &text)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->isVisible() && widget->text() == text)
            return widget;
    }
    return nullptr;
}

QWidget *visibleWindow(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == title)
            return widget;
    }
    return nullptr;
}

// The script's value as text; empty when the page gives none in time. The answer may come
// after this returns, so it goes to a value the callback shares.
QString evaluate(QWebEngineView *view, const QString &script)
{
    auto answer = std::make_shared<std::optional<QString>>();
    QPointer<QWebEngineView> guard(view);
    view->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = value.toString(); });
    if (!QTest::qWaitFor([&] { return answer->has_value() || !guard; }, 10000))
        return QString();
    return answer->value_or(QString());
}

// Everything on 127.0.0.1. Tiles are asked of a closed port, so the map is its plain land
// colour under the pins.
AppConfig localConfig(const FakeDovrelService &service)
{
    AppConfig config = AppConfig::defaults();
    config.serviceHost = service.hostAndPort();
    config.caFile = service.caCertificatePath();
    const QString nowhere = QStringLiteral("https://127.0.0.1:9/{z}/{x}/{y}.png");
    config.tilesStandard = config.tilesSatellite = config.tilesOpenTopo = nowhere;
    config.topoApiBase = QStringLiteral("https://127.0.0.1:9");
    config.geocoderUrl = QStringLiteral("https://127.0.0.1:9");
    config.projectPage = QStringLiteral("https://127.0.0.1:9/vantoro");
    return config;
}

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startShowsTheListAndPins();
    void typingAFrequencyNarrowsTheList();
    void clickingARowShowsItsDetailsAndCentresTheMap();
    void elevationWindowShowsTheProfile();
    void instructionsWindowShowsTheCallsign();
    void switchingOffGmrsRemovesItsRows();
    void customSourceAddsItsRepeaters();
    void refreshWithoutServiceKeepsTheData();
    void restartShowsTheSameDataOffline();

private:
    // Starts the program against the running service, as main() does (a failure is recorded
    // and ends the case through QTest::currentTestFailed()).
    void startProgram();
    void quitProgram();
    QImage grabMap() const;
    LeftPane *leftPane() const { return m_window->leftPane(); }
    QStringList shownRows() const { return rowTexts(leftPane()->listView()); }
    QString statusLine() const;

    QTemporaryDir m_folder;
    // One tile session for the whole suite, as the program keeps one for its whole run: tile
    // requests of a closed window may still be finishing when the next window opens.
    std::unique_ptr<QTemporaryDir> m_tiles;
    std::unique_ptr<TileSession> m_tileSession;
    std::unique_ptr<TileSources> m_tileSources;
    std::unique_ptr<FakeDovrelService> m_service;
    // The platform's position source, answered by the test as the system would.
    TestSupport::FakeLocationService m_location;
    std::unique_ptr<StoreSession> m_session;
    std::unique_ptr<AppShell> m_shell;
    QPointer<MainWindow> m_window;
};

void EndToEndTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // A first start: no offline cache, no settings (CTest gives the suite folders of its own).
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vantoro"))
        .removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vantoro"))
        .removeRecursively();
    m_location.status = LocationAuthorization::authorized;

    QVERIFY(m_folder.isValid());
    QVERIFY(writeDataSet(m_folder.path()));
    m_service = std::make_unique<FakeDovrelService>();
    QCOMPARE(m_service->start(), QString());
    m_service->serveFolder(m_folder.path());
    m_service->serveDemoPages();

    m_tiles = std::make_unique<QTemporaryDir>();
    m_tileSession = std::make_unique<TileSession>(m_tiles->path());
    m_tileSources = std::make_unique<TileSources>(*m_tileSession, localConfig(*m_service));
    startProgram();
}

void EndToEndTest::cleanupTestCase()
{
    quitProgram();
    m_service.reset();
    m_tileSources.reset();
    m_tileSession.reset();
}

void EndToEndTest::startProgram()
{
    const AppConfig config = localConfig(*m_service);
    QString error;
    m_session = StoreSession::create(config, &error);
    QVERIFY2(m_session, qPrintable(error));
    m_session->store().place().setLocationService(&m_location);
    m_shell = std::make_unique<AppShell>(config, *m_session, *m_tileSources);
    m_window = m_shell->openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // No window manager runs on the test display to activate the new window.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

// As Quit leaves main(): the shell with its windows goes first, then the stores.
void EndToEndTest::quitProgram()
{
    m_shell.reset();
    m_session.reset();
}

QImage EndToEndTest::grabMap() const
{
    return m_window->repeaterMap()->mapView()->grab().toImage();
}

QString EndToEndTest::statusLine() const
{
    const auto *status = findNamed<QLabel>(leftPane(), QStringLiteral("Search status"));
    return status ? status->text() : QString();
}

void EndToEndTest::startShowsTheListAndPins()
{
    // A first start: the welcome panel lies over the window until "Get Started!".
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("Welcome")) == m_window, kWait);
    QAbstractButton *getStarted = findLabelled<QAbstractButton>(m_window, QStringLiteral("Get Started!"));
    QVERIFY(getStarted);
    QTest::mouseClick(getStarted, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->windowTitle(), QStringLiteral("Vantoro"), kWait);

    // The repeaters within 50 km of the centre, nearest first: nine amateur and three GMRS
    // (the one off the air is not shown).
    QTRY_COMPARE_WITH_TIMEOUT(statusLine(), QStringLiteral("13 repeaters within 50 km of map center"), kWait);
    const QStringList rows = shownRows();
    QCOMPARE(rows.size(), 13);
    QVERIFY2(callsigns(rows).contains(kTarget), qPrintable(rows.join(u'\n')));
    for (const QString &gmrs : kGmrsNear)
        QVERIFY2(callsigns(rows).contains(gmrs), qPrintable(gmrs));
    QVERIFY(!callsigns(rows).contains(QStringLiteral("N0OFF")));
    QVERIFY(rows.at(callsigns(rows).indexOf(kTarget))
                .startsWith(kTarget + QStringLiteral(", HAM, 146.9400 MHz  FM, Testville, ")));

    // Blue pins for the amateur repeaters, orange ones for GMRS, on the map.
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kBluePin) > 8 * kPinPixels, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kOrangePin) > 3 * kPinPixels, kWait);
}

void EndToEndTest::typingAFrequencyNarrowsTheList()
{
    QLineEdit *search = findNamed<QLineEdit>(leftPane(), QStringLiteral("Search repeaters"));
    QVERIFY(search);
    QTest::mouseClick(search, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), kWait);
    QTest::keyClicks(search, QStringLiteral("146.94"));
    QCOMPARE(search->text(), QStringLiteral("146.94"));
    // Every repeater on 146.940 MHz, wherever it is, and nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(statusLine(), QStringLiteral("2 matching repeaters"), kWait);
    const QStringList rows = shownRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(callsigns(rows), (QStringList{kTarget, kFarTarget}));
    for (const QString &row : rows)
        QVERIFY2(row.contains(QStringLiteral(", 146.9400 MHz  FM, ")), qPrintable(row));
}

void EndToEndTest::clickingARowShowsItsDetailsAndCentresTheMap()
{
    RepeaterListView *list = leftPane()->listView();
    const int row = callsigns(shownRows()).indexOf(kTarget);
    QVERIFY(row >= 0);
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QVERIFY(list->viewport()->rect().contains(rect.center()));
    QVERIFY(m_window->detailArea()->isHidden());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 20, rect.center().y()));

    // The details under the map: the callsign over its frequency, mode and city, then the tones.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->detailArea()->isVisible(), kWait);
    QWidget *details = m_window->detailArea()->widget();
    QVERIFY(findLabelled<QLabel>(details, kTarget));
    QVERIFY(findLabelled<QLabel>(details, QStringLiteral("Operational")));
    QVERIFY(findLabelled<QLabel>(details, QStringLiteral("146.9400 MHz \u00b7 FM \u00b7 Testville")));
    QVERIFY(findLabelled<QLabel>(details, QStringLiteral("Offset: -0.6000 MHz    Encode: 100.0    Decode: None")));

    // The map comes to rest on it: its pin, larger while selected, stands on the centre of the
    // map with the callout above it. Nothing stood there before: no repeater is near the centre.
    const auto selectedPinAtCentre = [this] {
        const QImage map = grabMap();
        const QPoint centre = map.rect().center();
        const QRect pin(centre.x() - 25, centre.y() - 50, 50, 50);
        const QRect callout(centre.x() - 40, centre.y() - 110, 80, 60);
        return countColour(map, kBluePin, pin) > 2 * kPinPixels && countColour(map, kCalloutFill, callout) > 300;
    };
    QTRY_VERIFY_WITH_TIMEOUT(selectedPinAtCentre(), kWait);
}

void EndToEndTest::elevationWindowShowsTheProfile()
{
    QWidget *details = m_window->detailArea()->widget();
    QAbstractButton *elevation = findNamed<QAbstractButton>(details, QStringLiteral("Elevation Profile"));
    QVERIFY(elevation);
    QCOMPARE(elevation->text(), QStringLiteral(" Elevation Profile "));
    // Disabled until "My Location" has found the user.
    QVERIFY(!elevation->isEnabled());
    QAbstractButton *locate = findNamed<QAbstractButton>(m_window, QStringLiteral("My Location"));
    QVERIFY(locate);
    const int asked = m_location.locationRequests;
    QTest::mouseClick(locate, Qt::LeftButton);
    QCOMPARE(m_location.locationRequests, asked + 1);
    m_location.deliver({GeoCoordinate{kCenterLatitude, kCenterLongitude}});
    QTRY_VERIFY_WITH_TIMEOUT(elevation->isEnabled(), kWait);

    QTest::mouseClick(elevation, Qt::LeftButton);
    const QString title = QStringLiteral("Elevation Profile \u2014 ") + kTarget;
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(title), kWait);
    QPointer<QWidget> window = visibleWindow(title);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *view = window->findChild<QWebEngineView *>();
    QVERIFY(view);
    // The service's drawing of the path from the user to the repeater.
    const QString text = QStringLiteral("document.documentElement ? document.documentElement.textContent : ''");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, text).contains(QStringLiteral("Terrain profile")), kWait);
    QVERIFY(evaluate(view, text).contains(QStringLiteral("Repeater (40.18000, -101.78000)")));
    QVERIFY(evaluate(view, text).contains(QStringLiteral("You (40.00000, -102.00000)")));
    // And it is on the screen: the green of its terrain fills part of the view.
    const QColor terrain(0x9C, 0xC6, 0x9B);
    QTRY_VERIFY_WITH_TIMEOUT(countNearColour(view->grab().toImage(), terrain, 6) > 5000, kWait);

    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window, kWait);
}

void EndToEndTest::instructionsWindowShowsTheCallsign()
{
    QWidget *details = m_window->detailArea()->widget();
    QAbstractButton *instructions =
        findNamed<QAbstractButton>(details, QStringLiteral("Radio programming instructions for ") + kTarget);
    QVERIFY(instructions);
    QTest::mouseClick(instructions, Qt::LeftButton);
    const QString title = QStringLiteral("Radio Instructions \u2014 ") + kTarget;
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(title), kWait);
    QPointer<QWidget> window = visibleWindow(title);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QWebEngineView *>(), kWait);
    QWebEngineView *view = window->findChild<QWebEngineView *>();
    const QString text = QStringLiteral("document.body ? document.body.innerText : ''");
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, text).contains(QStringLiteral("Program your radio for ") + kTarget), 30000);
    QVERIFY(evaluate(view, text).contains(QStringLiteral("146.9400")));

    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window, kWait);
}

void EndToEndTest::switchingOffGmrsRemovesItsRows()
{
    // Back to the nearby list: Escape empties the search field.
    QLineEdit *search = findNamed<QLineEdit>(leftPane(), QStringLiteral("Search repeaters"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus(), kWait);
    QTest::keyClick(search, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(statusLine().endsWith(QStringLiteral(" repeaters within 50 km of map center")), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(hasGmrsRow(shownRows()), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kOrangePin) > kPinPixels, kWait);
    const qsizetype before = shownRows().size();

    QTest::keyClick(m_window, Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("Settings")), kWait);
    QWidget *settings = visibleWindow(QStringLiteral("Settings"));
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    auto *gmrs = findLabelled<QCheckBox>(settings, QStringLiteral("Show GMRS repeaters"));
    QVERIFY(gmrs);
    QVERIFY(gmrs->isChecked());
    // Where a user clicks: on the box itself.
    QStyleOptionButton option;
    option.initFrom(gmrs);
    const QPoint box = gmrs->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, gmrs).center();
    QTest::mouseClick(gmrs, Qt::LeftButton, {}, box);
    QVERIFY(!gmrs->isChecked());

    QTRY_VERIFY_WITH_TIMEOUT(!hasGmrsRow(shownRows()), kWait);
    QCOMPARE(shownRows().size(), before - 3);
    QCOMPARE(statusLine(), QStringLiteral("%1 repeaters within 50 km of map center").arg(before - 3));
    QTRY_COMPARE_WITH_TIMEOUT(countColour(grabMap(), kOrangePin), 0, kWait);
    QVERIFY(countColour(grabMap(), kBluePin) > kPinPixels);

    // And on again: they come back.
    QTest::mouseClick(gmrs, Qt::LeftButton, {}, box);
    QTRY_COMPARE_WITH_TIMEOUT(shownRows().size(), before, kWait);
    QVERIFY(hasGmrsRow(shownRows()));
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kOrangePin) > kPinPixels, kWait);
}

void EndToEndTest::customSourceAddsItsRepeaters()
{
    QWidget *settings = visibleWindow(QStringLiteral("Settings"));
    QVERIFY(settings);
    for (const QString &callsign : kCustomNear)
        QVERIFY(!callsigns(shownRows()).contains(callsign));
    const qsizetype before = shownRows().size();

    auto *add = findNamed<QAbstractButton>(settings, QStringLiteral("Add custom repeater source"));
    QVERIFY(add);
    QTest::mouseClick(add, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("Add Repeater CSV Source")), kWait);
    QWidget *sheet = visibleWindow(QStringLiteral("Add Repeater CSV Source"));
    auto *address = findNamed<QLineEdit>(sheet, QStringLiteral("Repeater CSV URL"));
    QVERIFY(address);
    const QString url = m_service->url(QStringLiteral("/custom/club.csv")).toString();
    QTest::keyClicks(address, url);
    QCOMPARE(address->text(), url);
    auto *confirm = findLabelled<QAbstractButton>(sheet, QStringLiteral("Add"));
    QVERIFY(confirm && confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow(QStringLiteral("Add Repeater CSV Source")), kWait);

    // The source's row in the settings says what it brought, and the list shows its repeaters.
    QTRY_VERIFY_WITH_TIMEOUT(findLabelled<QLabel>(settings, QStringLiteral("3 repeaters")), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(shownRows().size(), before + 3, kWait);
    const QStringList rows = shownRows();
    for (const QString &callsign : kCustomNear)
        QVERIFY2(callsigns(rows).contains(callsign), qPrintable(rows.join(u'\n')));
    QCOMPARE(statusLine(), QStringLiteral("%1 repeaters within 50 km of map center").arg(before + 3));
    settings->close();
}

void EndToEndTest::refreshWithoutServiceKeepsTheData()
{
    const QStringList rows = shownRows();
    const QString status = statusLine();
    QVERIFY(!rows.isEmpty());
    QWidget *notice = findNamed<QWidget>(leftPane(), QStringLiteral("Refresh problem"));
    QVERIFY(!notice);

    // The service goes away; the user asks for fresh data.
    m_service.reset();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QTest::keyClick(m_window, Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(findNamed<QWidget>(leftPane(), QStringLiteral("Refresh problem")), kWait);
    notice = findNamed<QWidget>(leftPane(), QStringLiteral("Refresh problem"));
    const QLabel *text = notice->findChild<QLabel *>();
    QVERIFY(text);
    QVERIFY2(text->text().startsWith(
                 QStringLiteral("Could not refresh repeaters: no network connection. Showing data from ")),
             qPrintable(text->text()));
    QVERIFY(findLabelled<QAbstractButton>(notice, QStringLiteral("Try Again")));
    // Everything shown before stays, once the refresh has ended too.
    QTRY_VERIFY_WITH_TIMEOUT(!findNamed<QWidget>(m_window, QStringLiteral("Refreshing repeaters")), kWait);
    QCOMPARE(shownRows(), rows);
    QCOMPARE(statusLine(), status);
    QVERIFY(countColour(grabMap(), kOrangePin) > kPinPixels);
}

void EndToEndTest::restartShowsTheSameDataOffline()
{
    const QStringList rows = shownRows();
    const QString status = statusLine();
    QVERIFY(!rows.isEmpty());
    quitProgram();

    // The service is back, but holds every answer for longer than the case lasts.
    m_service = std::make_unique<FakeDovrelService>();
    QCOMPARE(m_service->start(), QString());
    FakeReply held = FakeReply::withStatus(503);
    held.delayMs = 600000;
    for (const QString &path : {QStringLiteral("/api/repeaters/v1"), QStringLiteral("/api/repeaters/v1/repo"),
                                QStringLiteral("/api/updatecheck/mac"), QStringLiteral("/api/repeaters/v1/radios"),
                                QStringLiteral("/gmrs/test.csv"), QStringLiteral("/custom/club.csv")})
        m_service->setReply(path, held);
    QSignalSpy answered(m_service.get(), &FakeDovrelService::replyEnded);

    startProgram();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!visibleWindow(QStringLiteral("Welcome")));
    // The program has asked the service (the update check) and heard nothing back.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requestCount(QStringLiteral("/api/updatecheck/mac")), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(), rows, kWait);
    QCOMPARE(statusLine(), status);
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kBluePin) > 8 * kPinPixels, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(countColour(grabMap(), kOrangePin) > 6 * kPinPixels, kWait);
    QCOMPARE(answered.count(), 0);
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
