/*
 * Tests a settings window against a settings file in a temporary folder: what it shows at first,
 * what each control stores, how it follows changes made elsewhere, and whether it is in order and
 * fits the screen. init creates the folder, the settings and the custom source list anew for each
 * test and data row. makeWindow hands them to a window, along with a callback that counts
 * requested searches in m_searches. Tests either work the controls and read the settings, or write
 * the settings and read the controls.
 */
#include "app/SettingsWindow.h"
#include "app/CustomSourcesSettings.h"
#include "app/RepeaterSettings.h"
#include "core/AppConfig.h"
#include "core/ServiceEndpoints.h"
#include "platform/UserSettings.h"
#include "sources/CustomRepeaterSources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Answers each request with a failure, so the custom sources never depend on a connection.
// co_return is what makes it a coroutine that can be awaited.
QCoro::Task<HttpResult> noNetwork(HttpRequest)
{
    co_return HttpFailure::badServerResponse();
}

enum class Control { units, ham, gmrs, down, interval };

} // namespace

// Lets Control travel through the QVariant columns of the test table. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Control)

class SettingsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstRunShowsDefaults();
    void eachChangeIsWrittenAtOnce_data();
    void eachChangeIsWrittenAtOnce();
    void showsStoredAndOutsideChanges();
    void formInOrder();
    void fitsTheScreen();

private:
    std::unique_ptr<SettingsWindow> makeWindow();

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<UserSettings> m_settings;
    std::unique_ptr<CustomRepeaterSources> m_sources;
    int m_searches = 0;
};

// A new folder for each run means that no setting is stored yet. Waiting for the load keeps the
// custom sources from still changing while a window is being checked.
void SettingsWindowTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_settings = std::make_unique<UserSettings>(m_folder->filePath(QStringLiteral("settings.ini")));
    m_sources = std::make_unique<CustomRepeaterSources>(noNetwork, AppConfig::defaults(),
                                                        m_folder->filePath(QStringLiteral("custom-sources.json")));
    QCoro::waitFor(m_sources->waitForLoad());
    m_searches = 0;
}

void SettingsWindowTest::cleanup()
{
    // QTemporaryDir deletes its folder when destroyed, so the two objects with files in it go
    // first. The windows are locals of the tests and are already gone.
    m_sources.reset();
    m_settings.reset();
    m_folder.reset();
}

std::unique_ptr<SettingsWindow> SettingsWindowTest::makeWindow()
{
    return std::make_unique<SettingsWindow>(*m_settings, *m_sources, ServiceEndpoints(QStringLiteral("dovrel.com")),
                                            [this] { ++m_searches; });
}

// Filling a control can send the same signal as a user's choice. The check on the keys makes sure
// that defaults are only displayed and never stored that way.
void SettingsWindowTest::firstRunShowsDefaults()
{
    const auto window = makeWindow();
    RepeaterSettings *content = window->content();
    QCOMPARE(content->unitsChoice()->currentText(), QStringLiteral("Kilometers"));
    QVERIFY(content->hamSwitch()->isChecked());
    QVERIFY(content->gmrsSwitch()->isChecked());
    QVERIFY(!content->offlineSwitch()->isChecked());
    QCOMPARE(content->intervalChoice()->currentText(), QStringLiteral("Hour"));
    // Showing writes nothing.
    for (const char *key :
         {"units", "show_ham_repeaters", "show_gmrs_repeaters", "show_unavailable_repeaters", "update_freq"})
        QVERIFY(!m_settings->contains(QString::fromLatin1(key)));
    QCOMPARE(m_searches, 0);
}

// Only the three switches ask for a new search; units and interval leave the count at 0. An
// invalid QVariant in the last column means that nothing is stored beforehand.
void SettingsWindowTest::eachChangeIsWrittenAtOnce_data()
{
    QTest::addColumn<Control>("control");
    QTest::addColumn<int>("choice"); // item index, or 0/1 for a switch
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("searches");
    QTest::addColumn<QVariant>("before"); // stored before the window opens

    QTest::newRow("Miles") << Control::units << 1 << QStringLiteral("units") << QVariant(QStringLiteral("mi")) << 0
                           << QVariant();
    // Kilometers is the default, so choosing it on a first run would change nothing. Starting from
    // miles makes it a real change.
    QTest::newRow("Kilometers") << Control::units << 0 << QStringLiteral("units") << QVariant(QStringLiteral("km")) << 0
                                << QVariant(QStringLiteral("mi"));
    QTest::newRow("amateur off") << Control::ham << 0 << QStringLiteral("show_ham_repeaters") << QVariant(false) << 1
                                 << QVariant();
    QTest::newRow("GMRS off") << Control::gmrs << 0 << QStringLiteral("show_gmrs_repeaters") << QVariant(false) << 1
                              << QVariant();
    QTest::newRow("offline on") << Control::down << 1 << QStringLiteral("show_unavailable_repeaters") << QVariant(true)
                                << 1 << QVariant();
    QTest::newRow("Minute") << Control::interval << 0 << QStringLiteral("update_freq") << QVariant(60) << 0
                            << QVariant();
    QTest::newRow("Day") << Control::interval << 2 << QStringLiteral("update_freq") << QVariant(86400) << 0
                         << QVariant();
}

void SettingsWindowTest::eachChangeIsWrittenAtOnce()
{
    QFETCH(Control, control);
    QFETCH(int, choice);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, searches);
    QFETCH(QVariant, before);

    if (before.isValid())
        m_settings->setValue(key, before);
    const auto window = makeWindow();
    window->present();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    RepeaterSettings *content = window->content();
    // Home gives a fixed start whatever is selected. For Day it goes to Minute, then Down passes
    // Hour and reaches Day, so values in between may be stored and the last one has to win.
    const auto pick = [](QComboBox *box, int index) {
        box->setFocus();
        // Keyboard choice, as a user makes it: Home, then Down `index` times.
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    };
    // A switch already in the wanted state is left alone, since a click would reverse it. The
    // click goes near the left edge because a check box reacts only over its box and text, and the
    // middle of a wide one may lie beyond them.
    const auto flip = [](QCheckBox *box, bool on) {
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    };
    switch (control) {
    case Control::units:
        pick(content->unitsChoice(), choice);
        break;
    case Control::interval:
        pick(content->intervalChoice(), choice);
        break;
    case Control::ham:
        flip(content->hamSwitch(), choice != 0);
        break;
    case Control::gmrs:
        flip(content->gmrsSwitch(), choice != 0);
        break;
    case Control::down:
        flip(content->offlineSwitch(), choice != 0);
        break;
    }

    // Checked without waiting, as the value has to be stored when the event returns. Asking for
    // the key first keeps a fallback for a missing key from passing as a stored value.
    QVERIFY(m_settings->contains(key));
    if (stored.typeId() == QMetaType::Bool)
        QCOMPARE(m_settings->boolValue(key), stored.toBool());
    else if (stored.typeId() == QMetaType::Int)
        QCOMPARE(m_settings->integerValue(key), std::optional<qint64>(stored.toInt()));
    else
        QCOMPARE(m_settings->textValue(key), std::optional<QString>(stored.toString()));
    QCOMPARE(m_searches, searches);

    // A window opened later shows the stored value.
    const auto reopened = makeWindow();
    RepeaterSettings *again = reopened->content();
    switch (control) {
    case Control::units:
        QCOMPARE(again->unitsChoice()->currentIndex(), choice);
        break;
    case Control::interval:
        QCOMPARE(again->intervalChoice()->currentIndex(), choice);
        break;
    case Control::ham:
        QCOMPARE(again->hamSwitch()->isChecked(), choice != 0);
        break;
    case Control::gmrs:
        QCOMPARE(again->gmrsSwitch()->isChecked(), choice != 0);
        break;
    case Control::down:
        QCOMPARE(again->offlineSwitch()->isChecked(), choice != 0);
        break;
    }
}

void SettingsWindowTest::showsStoredAndOutsideChanges()
{
    // Values as the settings file gives them back: text.
    m_settings->setValue(QStringLiteral("units"), QStringLiteral("mi"));
    // As text "false" is not empty, so it has to be parsed and not just tested for content.
    m_settings->setValue(QStringLiteral("show_ham_repeaters"), QStringLiteral("false"));
    m_settings->setValue(QStringLiteral("update_freq"), QStringLiteral("86400"));
    const auto window = makeWindow();
    RepeaterSettings *content = window->content();
    QCOMPARE(content->unitsChoice()->currentText(), QStringLiteral("Miles"));
    QVERIFY(!content->hamSwitch()->isChecked());
    QCOMPARE(content->intervalChoice()->currentText(), QStringLiteral("Day"));

    // Written elsewhere while the window is open: shown, without writing back or searching.
    m_settings->setBool(QStringLiteral("show_unavailable_repeaters"), true);
    // 7200 seconds matches none of the three intervals, so the box shows no selection, index -1.
    // That must not be written back over the stored 7200.
    m_settings->setInteger(QStringLiteral("update_freq"), 7200);
    QVERIFY(content->offlineSwitch()->isChecked());
    QCOMPARE(content->intervalChoice()->currentIndex(), -1);
    QCOMPARE(m_settings->integerValue(QStringLiteral("update_freq")), std::optional<qint64>(7200));
    QCOMPARE(m_searches, 0);
}

void SettingsWindowTest::formInOrder()
{
    const auto window = makeWindow();
    window->present();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    RepeaterSettings *content = window->content();
    QCOMPARE(content->hamSwitch()->text(), QStringLiteral("Show amateur repeaters"));
    QCOMPARE(content->gmrsSwitch()->text(), QStringLiteral("Show GMRS repeaters"));
    QCOMPARE(content->offlineSwitch()->text(), QStringLiteral("Show offline repeaters"));
    QCOMPARE(content->unitsChoice()->itemText(0), QStringLiteral("Kilometers"));
    QCOMPARE(content->unitsChoice()->itemText(1), QStringLiteral("Miles"));
    QCOMPARE(content->intervalChoice()->count(), 3);
    QCOMPARE(content->offlineNote()->text(),
             QStringLiteral("Downloaded repeater data remains available offline. Maps and place searches require an "
                            "internet connection."));

    // QLabel derives from QFrame, so this search may return a label. The loop below looks for a
    // direct child with the shape of a horizontal line, and the check after it rejects anything
    // else.
    QFrame *divider = content->findChild<QFrame *>();
    QList<QWidget *> inOrder{content->unitsChoice(),   content->hamSwitch(),      content->gmrsSwitch(),
                             content->offlineSwitch(), content->intervalChoice(), content->offlineNote()};
    for (QFrame *frame : content->findChildren<QFrame *>(Qt::FindDirectChildrenOnly)) {
        if (frame->frameShape() == QFrame::HLine)
            divider = frame;
    }
    QVERIFY(divider && divider->frameShape() == QFrame::HLine);
    inOrder << divider << content->customSources();
    // mapTo turns each top left corner into the content's coordinates, so widgets with different
    // parents can be compared. Each has to start strictly below the one before; the message gives
    // the index of the lower one in a failing pair.
    for (int i = 1; i < inOrder.size(); ++i)
        QVERIFY2(inOrder.at(i - 1)->mapTo(content, QPoint()).y() < inOrder.at(i)->mapTo(content, QPoint()).y(),
                 qPrintable(QString::number(i)));
    // The labels of the two choices.
    QStringList labels;
    // Direct children only, which leaves out labels inside nested widgets.
    for (QLabel *label : content->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("Distance units")));
    QVERIFY(labels.contains(QStringLiteral("Refresh data every")));
}

void SettingsWindowTest::fitsTheScreen()
{
    const auto window = makeWindow();
    window->present();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    QCOMPARE(window->content()->width(), RepeaterSettings::kWidth);
    QVERIFY(window->width() <= available.width());
    QVERIFY(window->height() <= available.height());
    // Everything stays reachable: the scroll area covers what the window cannot show.
    QScrollArea *scroll = window->scrollArea();
    // The viewport height plus the scroll bar's maximum is the height that can be reached. With
    // 600 visible and a maximum of 300, content up to 900 high is covered.
    QVERIFY(scroll->viewport()->height() + scroll->verticalScrollBar()->maximum() >=
            window->content()->sizeHint().height());
}

QTEST_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
