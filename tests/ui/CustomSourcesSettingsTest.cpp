/*
 * Tests the settings pane for custom repeater sources, with its add sheet and its rows, over a
 * real source list kept in a temporary folder. Downloads stay off the network: the list is given a
 * function that suspends until the test opens a gate and then answers with the gate's body and
 * status. That lets a case look at the pane in the middle of a download. Most cases get their list
 * from sources(), which loads it on first use, and the panes refer to that list, so they must be
 * gone before cleanup() destroys it.
 */
#include "app/CustomSourcesSettings.h"
#include "app/AddCustomSource.h"
#include "app/CustomSourceRow.h"
#include "core/AppConfig.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/CustomSourceListFile.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

const QString kExample = QStringLiteral("https://127.0.0.1:9/gmrs/repeaters.csv");
const QString kSourceUrl = QStringLiteral("https://127.0.0.1:9/lists/mine.csv");

// Downloads wait until the test opens the gate, then answer with `body` (or status 404).
class Gate : public QObject
{
    Q_OBJECT

public:
    // Body and status are read after the gate opens, so a test may change them up to that moment.
    QByteArray body;
    int status = 200;
    // Counts the requests that have reached the gate, so a test can tell when a download is really
    // waiting.
    int started = 0;
    // Wakes the downloads waiting at this moment. The signal is not remembered: one that starts
    // later needs another open().
    void open() { emit opened(); }

signals:
    void opened();
};

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references could then point at nothing. The request itself plays no part in the answer.
QCoro::Task<HttpResult> heldAnswer(QPointer<Gate> gate, HttpRequest)
{
    ++gate->started;
    co_await qCoro(gate.data(), &Gate::opened);
    // A 404 is handed over as a normal response with that status, not as a failed connection.
    HttpResponse response;
    response.statusCode = gate->status;
    response.body = gate->body;
    co_return response;
}

// Makes one repeater per flag, so the list's length sets the count and its values decide which are
// on the air. {true, false} gives two repeaters, "0" on and "1" off.
CustomRepeaterSource sourceWith(const QString &url, QList<bool> operational)
{
    CustomRepeaterSource source;
    source.id = QUuid::createUuid();
    source.url = QUrl(url);
    for (const bool on : operational) {
        MacRepeater repeater;
        // Taken before the append, so the numbering starts at 0 and no two repeaters of a source
        // share an identifier.
        repeater.id = QString::number(source.repeaters.size());
        repeater.operational = on;
        source.repeaters.append(repeater);
    }
    return source;
}

} // namespace

class CustomSourcesSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyStateDisablesRemove();
    void listShownOnceLoaded();
    void addSheetRefusesBadText_data();
    void addSheetRefusesBadText();
    void addingSelectsTheNewRowWhileItDownloads_data();
    void addingSelectsTheNewRowWhileItDownloads();
    void removeClearsTheSelection();
    void rowStatus_data();
    void rowStatus();
    void longAddressIsShortenedInTheMiddle();
    void saveFailureShowsAlertUntilDismissed();

private:
    CustomRepeaterSources &sources();

    // Declared so that destruction in reverse order takes the sources first, then the gate, then
    // the folder, the same order as in cleanup().
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Gate> m_gate;
    std::unique_ptr<CustomRepeaterSources> m_sources;
};

void CustomSourcesSettingsTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_gate = std::make_unique<Gate>();
    // Two rows, one active and one not. A successful download therefore shows "2 repeaters", since
    // the status counts both.
    m_gate->body = "latitude,longitude,frequency,active\n40.5,-105.5,462.625,yes\n40.6,-105.6,462.650,no\n";
}

void CustomSourcesSettingsTest::cleanup()
{
    // The sources go first: a download may still be suspended on the gate, and the list file lies
    // in the folder that is removed last.
    m_sources.reset();
    m_gate.reset();
    m_folder.reset();
}

// Builds the list on the first call of a case and returns the same one afterwards, so a test and
// its pane share one state. The reference is good until cleanup().
CustomRepeaterSources &CustomSourcesSettingsTest::sources()
{
    if (!m_sources) {
        // The download function gets a guarded pointer of its own, which turns null if the gate is
        // destroyed.
        QPointer<Gate> gate(m_gate.get());
        m_sources = std::make_unique<CustomRepeaterSources>(
            [gate](HttpRequest request) { return heldAnswer(gate, std::move(request)); }, AppConfig::defaults(),
            m_folder->filePath(QStringLiteral("lists/custom-sources.json")));
        // Runs the event loop until the list file has been dealt with. In a fresh folder there is
        // no file yet, and the list starts empty.
        QCoro::waitFor(m_sources->waitForLoad());
    }
    return *m_sources;
}

// With nothing listed, nothing can be selected, which is why the remove button is off while the
// add button works.
void CustomSourcesSettingsTest::emptyStateDisablesRemove()
{
    CustomSourcesSettings pane(sources(), kExample);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QVERIFY(pane.emptyLabel()->isVisible());
    QCOMPARE(pane.emptyLabel()->text(), QStringLiteral("No custom sources. Click + to add a CSV URL."));
    QCOMPARE(pane.list()->count(), 0);
    QVERIFY(!pane.removeButton()->isEnabled());
    QVERIFY(pane.addButton()->isEnabled());
    QCOMPARE(pane.addButton()->toolTip(), QStringLiteral("Add CSV source"));
    QCOMPARE(pane.addButton()->accessibleName(), QStringLiteral("Add custom repeater source"));
    QCOMPARE(pane.removeButton()->toolTip(), QStringLiteral("Remove selected source"));
    QCOMPARE(pane.removeButton()->accessibleName(), QStringLiteral("Remove custom repeater source"));
    QCOMPARE(pane.list()->height(), 170);
}

void CustomSourcesSettingsTest::listShownOnceLoaded()
{
    // The file must be complete before the list is constructed below, because the list reads it by
    // itself.
    const QString listFile = m_folder->filePath(QStringLiteral("lists/custom-sources.json"));
    QVERIFY(QDir().mkpath(QFileInfo(listFile).path()));
    QFile file(listFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(CustomSourceListFile::write({sourceWith(kSourceUrl, {true, false})}));
    file.close();

    // The pane opens while the list file is still being read: no rows and no empty-state text
    // until it is in.
    QPointer<Gate> gate(m_gate.get());
    // A list of its own instead of sources(), which returns after loading and would miss the state
    // this case is about.
    CustomRepeaterSources sources([gate](HttpRequest request) { return heldAnswer(gate, std::move(request)); },
                                  AppConfig::defaults(), listFile);
    CustomSourcesSettings pane(sources, kExample);
    pane.show();
    QVERIFY(!sources.isLoaded());
    QVERIFY(pane.emptyLabel()->isHidden());
    QCOMPARE(pane.list()->count(), 0);
    // The spy is set up before the event loop runs again, so the signal cannot slip past it.
    QSignalSpy loaded(&sources, &CustomRepeaterSources::loaded);
    QVERIFY(loaded.wait(10000));
    QCOMPARE(pane.list()->count(), 1);
    QVERIFY(pane.emptyLabel()->isHidden());
    QCOMPARE(pane.row(sources.entries().first().id)->statusLabel()->text(), QStringLiteral("2 repeaters"));
}

void CustomSourcesSettingsTest::addSheetRefusesBadText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byReturn");
    QTest::addColumn<QString>("message");

    const QString invalid = QStringLiteral("Enter a complete HTTP or HTTPS URL for a repeater CSV file.");
    const QString duplicate = QStringLiteral("This CSV source is already in the list.");
    // The add button is disabled for blank text, so these two rows have to submit with Return.
    QTest::newRow("blank field, Return") << QString() << true << invalid;
    QTest::newRow("blanks only, Return") << QStringLiteral("   ") << true << invalid;
    QTest::newRow("not a web address") << QStringLiteral("ftp://127.0.0.1/a.csv") << false << invalid;
    QTest::newRow("blank inside") << QStringLiteral("https://127.0.0.1/a b.csv") << true << invalid;
    QTest::newRow("already listed") << kSourceUrl << false << duplicate;
    // Matches the listed address once the blanks are trimmed, the scheme is read without regard to
    // case and the "#top" fragment is left out.
    QTest::newRow("already listed, other spelling")
        << QStringLiteral("  HTTPS://127.0.0.1:9/lists/mine.csv#top ") << true << duplicate;
}

void CustomSourcesSettingsTest::addSheetRefusesBadText()
{
    QFETCH(QString, text);
    QFETCH(bool, byReturn);
    QFETCH(QString, message);

    // Returns although the gate stays shut, so adding a source does not wait for its download.
    // This entry is the one the duplicate rows collide with.
    QVERIFY(std::holds_alternative<QUuid>(QCoro::waitFor(sources().addSource(kSourceUrl))));
    CustomSourcesSettings pane(sources(), kExample);
    pane.show();
    QTest::mouseClick(pane.addButton(), Qt::LeftButton);
    AddCustomSource *sheet = pane.addSheet();
    QVERIFY(sheet);
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    QCOMPARE(sheet->urlField()->placeholderText(), kExample);
    QCOMPARE(sheet->urlField()->accessibleName(), QStringLiteral("Repeater CSV URL"));
    QVERIFY(sheet->errorLabel()->isHidden());

    sheet->urlField()->setText(text);
    QCOMPARE(sheet->addButton()->isEnabled(), !text.trimmed().isEmpty());
    if (byReturn)
        QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    else
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);

    // A duplicate is told once the list file had its say.
    QTRY_VERIFY(sheet->errorLabel()->isVisible());
    // A refusal leaves the sheet open with the text as typed, blanks included, so the user can
    // correct it, and the list keeps its single entry.
    QVERIFY(sheet->isVisible());
    QCOMPARE(sheet->errorLabel()->text(), message);
    QCOMPARE(sheet->urlField()->text(), text);
    QCOMPARE(sources().entries().size(), 1);

    // Cancel closes it; the next sheet starts empty and without a message.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    // The sheet may go on a later pass of the event loop; opening the next one has to wait until
    // the pane has let go of it.
    QTRY_VERIFY(!pane.addSheet());
    pane.showAddSheet();
    QVERIFY(pane.addSheet());
    QVERIFY(pane.addSheet()->urlField()->text().isEmpty());
    QVERIFY(pane.addSheet()->errorLabel()->isHidden());
}

void CustomSourcesSettingsTest::addingSelectsTheNewRowWhileItDownloads_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<bool>("errorShown");

    // A failed download still keeps the source: the row stays, with no repeaters and an error
    // line.
    QTest::newRow("download succeeds") << 200 << QStringLiteral("2 repeaters") << false;
    QTest::newRow("download fails") << 404 << QStringLiteral("0 repeaters") << true;
}

void CustomSourcesSettingsTest::addingSelectsTheNewRowWhileItDownloads()
{
    QFETCH(int, status);
    QFETCH(QString, statusText);
    QFETCH(bool, errorShown);

    m_gate->status = status;
    CustomSourcesSettings pane(sources(), kExample);
    pane.show();
    pane.showAddSheet();
    AddCustomSource *sheet = pane.addSheet();
    QVERIFY(sheet);
    QSignalSpy added(sheet, &AddCustomSource::added);
    // Typed key by key into the field, unlike setText(), so this takes the path of a real user.
    QTest::keyClicks(sheet->urlField(), kSourceUrl);
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    QTRY_COMPARE(added.count(), 1);
    QTRY_VERIFY(!pane.addSheet());
    // Compared again after the sheet has closed, when a second submission from the same key press
    // would have shown up.
    QCOMPARE(added.count(), 1); // Return submits once

    // The signal's argument is the identifier of the new source, by which the pane, its rows and
    // the list are asked from here on.
    const QUuid id = added.at(0).at(0).toUuid();
    QCOMPARE(pane.selected(), std::optional<QUuid>(id));
    QVERIFY(pane.removeButton()->isEnabled());
    QVERIFY(pane.emptyLabel()->isHidden());
    CustomSourceRow *row = pane.row(id);
    QVERIFY(row);
    // The gate is still shut, so this state holds for as long as the test needs to look at it.
    QCOMPARE(row->statusLabel()->text(), QStringLiteral("Downloading…"));
    QVERIFY(row->showsProgress());
    QCOMPARE(row->urlLabel()->toolTip(), kSourceUrl);

    // The gate may open once the download is waiting on it. An earlier signal would be lost, and
    // the row would stay at "Downloading…".
    QTRY_COMPARE(m_gate->started, 1);
    m_gate->open();
    QTRY_VERIFY(!sources().loading().contains(id));
    // Fetched again because the pane may have replaced the row when the download ended; the old
    // pointer could then dangle.
    row = pane.row(id);
    QVERIFY(row);
    QVERIFY(!row->showsProgress());
    QCOMPARE(row->statusLabel()->text(), statusText);
    // isVisible() is true just when the parents are shown too, so this check relies on pane.show()
    // above.
    QCOMPARE(row->errorLabel()->isVisible(), errorShown);
    if (errorShown) {
        QCOMPARE(row->errorLabel()->text(), sources().errors().value(id));
        QCOMPARE(row->errorLabel()->palette().color(QPalette::WindowText).red(), 215);
    }
    // The selection survives the row updates.
    QCOMPARE(pane.selected(), std::optional<QUuid>(id));
}

void CustomSourcesSettingsTest::removeClearsTheSelection()
{
    QVERIFY(std::holds_alternative<QUuid>(QCoro::waitFor(sources().addSource(kSourceUrl))));
    const auto second = QCoro::waitFor(sources().addSource(QStringLiteral("https://127.0.0.1:9/other.csv")));
    QVERIFY(std::holds_alternative<QUuid>(second));
    CustomSourcesSettings pane(sources(), kExample);
    pane.show();
    QCOMPARE(pane.list()->count(), 2);

    // Selected by identifier, not by position, so the test does not depend on the order of the
    // rows.
    pane.setSelected(std::get<QUuid>(second));
    QVERIFY(pane.removeButton()->isEnabled());
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    // Read without a wait: the entry and its row have to be gone when the click returns.
    QCOMPARE(sources().entries().size(), 1);
    QCOMPARE(sources().entries().at(0).url, QUrl(kSourceUrl));
    QCOMPARE(pane.list()->count(), 1);
    // The selection must not move on to the remaining row, or a second click on remove would
    // delete a source the user had not picked.
    QCOMPARE(pane.selected(), std::nullopt);
    QVERIFY(!pane.removeButton()->isEnabled());
}

void CustomSourcesSettingsTest::rowStatus_data()
{
    QTest::addColumn<QList<bool>>("operational");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("offAirNote");

    // No repeaters is not the same as every repeater being off the air, so an empty source gets no
    // note.
    QTest::newRow("never downloaded") << QList<bool>{} << false << QStringLiteral("0 repeaters") << QString();
    QTest::newRow("one, no singular") << QList<bool>{true} << false << QStringLiteral("1 repeaters") << QString();
    // One repeater on the air out of three is enough to keep the note away, while the count still
    // includes the two that are off.
    QTest::newRow("some on the air") << QList<bool>{false, true, false} << false << QStringLiteral("3 repeaters")
                                     << QString();
    QTest::newRow("every one off the air") << QList<bool>{false, false} << false << QStringLiteral("2 repeaters")
                                           << QStringLiteral("all 2 repeaters are marked off the air");
    // The same repeaters as in the row before, but a running download replaces the count and hides
    // the note.
    QTest::newRow("downloading again") << QList<bool>{false, false} << true << QStringLiteral("Downloading…")
                                       << QString();
}

void CustomSourcesSettingsTest::rowStatus()
{
    QFETCH(QList<bool>, operational);
    QFETCH(bool, loading);
    QFETCH(QString, statusText);
    QFETCH(QString, offAirNote);

    const CustomRepeaterSource source = sourceWith(kSourceUrl, operational);
    CustomSourceRow row(source, loading, std::nullopt);
    row.show();
    QCOMPARE(row.statusLabel()->text(), statusText);
    QCOMPARE(row.showsProgress(), loading);
    // The note's visibility is checked in every row, its text just where one is expected.
    QCOMPARE(row.offAirLabel()->isVisible(), !offAirNote.isEmpty());
    if (!offAirNote.isEmpty())
        QCOMPARE(row.offAirLabel()->text(), offAirNote);
    QVERIFY(row.errorLabel()->isHidden());
}

void CustomSourcesSettingsTest::longAddressIsShortenedInTheMiddle()
{
    // Together 332 characters, far more than a row 300 pixels wide can show.
    const QString url =
        QStringLiteral("https://127.0.0.1:9/") + QString(300, QLatin1Char('a')) + QStringLiteral("/the-end.csv");
    CustomSourceRow row(sourceWith(url, {}), false, std::nullopt);
    row.resize(300, row.sizeHint().height());
    row.show();
    // How much text fits depends on the label's real width, so the row has to be laid out before
    // the text is read.
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Start and end must both survive, as they tell the server and the file; the cut is marked by
    // one ellipsis character. The tooltip keeps the full address.
    const QString shown = row.urlLabel()->text();
    QVERIFY(shown.startsWith(QStringLiteral("https://")));
    QVERIFY(shown.endsWith(QStringLiteral("the-end.csv")));
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QCOMPARE(row.urlLabel()->toolTip(), url);
    // The row must not ask for the width of the full text, or one long address would stretch the
    // pane.
    QVERIFY(row.sizeHint().width() < 600);
}

void CustomSourcesSettingsTest::saveFailureShowsAlertUntilDismissed()
{
    // The first source is added while the folder can still be written, so there is something to
    // remove later and no error at the start.
    const auto id = QCoro::waitFor(sources().addSource(kSourceUrl));
    QVERIFY(std::holds_alternative<QUuid>(id));
    CustomSourcesSettings pane(sources(), kExample);
    pane.show();
    QVERIFY(!pane.persistenceAlert());

    // The list's folder becomes a plain file: the next save cannot create the list file.
    const QString folder = m_folder->filePath(QStringLiteral("lists"));
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Removing a source makes the list save itself, which is the step that now fails.
    pane.setSelected(std::get<QUuid>(id));
    QTest::mouseClick(pane.removeButton(), Qt::LeftButton);
    // The outcome of the save can arrive after the click has returned, hence the wait.
    QTRY_VERIFY(sources().persistenceError().has_value());
    QMessageBox *alert = pane.persistenceAlert();
    QVERIFY(alert);
    QTRY_VERIFY(alert->isVisible());
    QCOMPARE(alert->windowTitle(), QStringLiteral("Custom Repeater Sources"));
    QCOMPARE(alert->text(), *sources().persistenceError());
    QVERIFY(alert->text().startsWith(QStringLiteral("Could not save the source list: ")));
    QCOMPARE(alert->buttons().size(), 1);
    // The platform may put a mnemonic ampersand into the button text, so it is removed before the
    // comparison.
    QCOMPARE(alert->buttons().at(0)->text().remove(QLatin1Char('&')), QStringLiteral("OK"));

    // Dismissing the alert clears the error in the list within the click; the box itself may take
    // another pass of the event loop to go.
    alert->buttons().at(0)->click();
    QVERIFY(!sources().persistenceError().has_value());
    QTRY_VERIFY(!pane.persistenceAlert());
}

// Both Q_OBJECT classes are defined in this .cpp, so the code moc generates for them has to be
// included after them; without it their signals and slots would not link.
QTEST_MAIN(CustomSourcesSettingsTest)
#include "CustomSourcesSettingsTest.moc"
