/*
 * Drives a PlaceResultsPanel through its public interface, then checks the widgets it shows and
 * the signals it emits. Two tests are table-driven: Qt Test runs pages() and credit() once for
 * each row that the slot with the matching _data name adds. The other two build their own state
 * and act on the panel with clicks and keys. Each test run makes a new panel, so no widget state
 * passes between them. Child widgets are found by type and text, which ties the tests to the exact
 * captions.
 */
#include "ui/main/PlaceResultsPanel.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// Each call makes a new id, so places that share a name can still be told apart, as
// choosingAPlace() needs for its three Springfields.
PlaceResult place(const QString &name, const QString &address, double latitude, double longitude)
{
    return PlaceResult{QUuid::createUuid(), name, address, latitude, longitude};
}

PlaceSearchState state(bool loading, std::optional<QString> error, QList<PlaceResult> results)
{
    PlaceSearchState s;
    s.showing = true;
    s.loading = loading;
    s.query = QStringLiteral("Springfield");
    s.error = std::move(error);
    s.results = std::move(results);
    return s;
}

// The texts of the labels the user can see now, in the panel's visible page.
QStringList visibleTexts(QWidget &panel)
{
    QStringList texts;
    for (QLabel *label : panel.findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if the panel did, so this works in tests
        // that never call show(). Empty labels are left out, so an empty credit adds no entry.
        if (label->isVisibleTo(&panel) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

// Finds hidden buttons too, which lets pages() ask whether "Try Again" is hidden. Returns nullptr
// when no caption matches exactly.
QPushButton *button(QWidget &panel, const QString &text)
{
    for (QPushButton *b : panel.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

const QString kCredit = QStringLiteral("© OpenStreetMap contributors");

} // namespace

class PlaceResultsPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void pages_data();
    void pages();
    void choosingAPlace();
    void backAndRetry();
    void credit_data();
    void credit();
};

// The texts column lists every visible non-empty label, so a row without the credit also asserts
// that the credit is hidden. The rows column counts list items even when the list is hidden:
// "loading again" expects 2.
void PlaceResultsPanelTest::pages_data()
{
    QTest::addColumn<PlaceSearchState>("state");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("retry");

    // The second place has no address, so its accessible text must be the name alone, without a
    // trailing comma.
    const QList<PlaceResult> two{
        place(QStringLiteral("Springfield"), QStringLiteral("Springfield, Illinois, USA"), 39.8, -89.6),
        place(QStringLiteral("Place"), QString(), 42.1, -72.6)};
    QTest::newRow("loading") << state(true, std::nullopt, {}) << QStringList{PlaceResultsPanel::kFinding} << 0 << false;
    // A search started again shows its progress, not the old results.
    QTest::newRow("loading again") << state(true, std::nullopt, two) << QStringList{PlaceResultsPanel::kFinding} << 2
                                   << false;
    QTest::newRow("failed") << state(false, QStringLiteral("Place search failed: Host not found"), {})
                            << QStringList{QStringLiteral("Place search failed: Host not found")} << 0 << true;
    QTest::newRow("results") << state(false, std::nullopt, two) << QStringList{kCredit} << 2 << false;
    QTest::newRow("nothing found") << state(false, std::nullopt, {}) << QStringList{PlaceResultsPanel::kNoResults} << 0
                                   << false;
}

void PlaceResultsPanelTest::pages()
{
    // This declares a local named state that hides the helper function, hence the :: in the call
    // below.
    QFETCH(PlaceSearchState, state);
    QFETCH(QStringList, texts);
    QFETCH(int, rows);
    QFETCH(bool, retry);

    PlaceResultsPanel panel(kCredit);
    // Whatever was shown before gives way to the new state.
    panel.setState(::state(false, QStringLiteral("earlier failure"), {}));
    panel.setState(state);

    QCOMPARE(visibleTexts(panel), texts);
    auto *list = panel.findChild<QListWidget *>();
    QVERIFY(list);
    QCOMPARE(list->count(), rows);
    // For "loading again" rows is 2 but loading is true, so the list must be hidden; for "results"
    // it must be visible.
    QCOMPARE(list->isVisibleTo(&panel), !state.loading && !state.error && rows > 0);
    QCOMPARE(button(panel, QStringLiteral("Try Again"))->isVisibleTo(&panel), retry);
    QVERIFY(button(panel, QStringLiteral("Back to Repeaters"))->isVisibleTo(&panel));
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(list->item(row)->text(), state.results[row].name);
        const QString address = state.results[row].address;
        QCOMPARE(list->item(row)->data(Qt::AccessibleTextRole).toString(),
                 address.isEmpty() ? state.results[row].name
                                   : state.results[row].name + QStringLiteral(", ") + address);
    }
}

void PlaceResultsPanelTest::choosingAPlace()
{
    const QList<PlaceResult> results{place(QStringLiteral("Springfield"), QStringLiteral("Illinois"), 39.8, -89.6),
                                     place(QStringLiteral("Springfield"), QStringLiteral("Massachusetts"), 42.1, -72.6),
                                     place(QStringLiteral("Springfield"), QStringLiteral("Missouri"), 37.2, -93.3)};
    PlaceResultsPanel panel(kCredit);
    panel.resize(330, 500);
    panel.setState(state(false, std::nullopt, results));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Created after setState(), so it counts only what the clicks and keys below cause.
    QSignalSpy chosen(&panel, &PlaceResultsPanel::placeChosen);
    auto *list = panel.findChild<QListWidget *>();

    // A click chooses its row at once.
    const QRect second = list->visualItemRect(list->item(1));
    QVERIFY(second.height() > 0);
    // visualItemRect() gives viewport coordinates, so the click goes to the viewport rather than
    // the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen[0][0].toUuid(), results[1].id);

    // From the keyboard: Down moves, Return chooses.
    list->setFocus();
    // Two Downs move from row 0 to row 2. The count may rise only from 1 to 2, so moving alone
    // must not choose a place.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen[1][0].toUuid(), results[2].id);

    // Each result row is tall enough for the name and the address.
    const QFontMetrics metrics(list->font());
    QVERIFY(second.height() >= 2 * metrics.height());
}

void PlaceResultsPanelTest::backAndRetry()
{
    PlaceResultsPanel panel(kCredit);
    panel.setState(state(false, QStringLiteral("Place search failed: timed out"), {}));
    QSignalSpy back(&panel, &PlaceResultsPanel::backRequested);
    QSignalSpy retry(&panel, &PlaceResultsPanel::retryRequested);
    // Both spies are checked after each click, to prove that neither button also emits the other's
    // signal.
    button(panel, QStringLiteral("Try Again"))->click();
    QCOMPARE(retry.count(), 1);
    QCOMPARE(back.count(), 0);
    button(panel, QStringLiteral("Back to Repeaters"))->click();
    QCOMPARE(back.count(), 1);
    QCOMPARE(retry.count(), 1);
}

void PlaceResultsPanelTest::credit_data()
{
    QTest::addColumn<QString>("geocoder");
    QTest::addColumn<QString>("credit");
    QTest::newRow("public geocoder") << QStringLiteral("https://nominatim.openstreetmap.org") << kCredit;
    QTest::newRow("public geocoder, other case") << QStringLiteral("https://Nominatim.OpenStreetMap.org/") << kCredit;
    QTest::newRow("own geocoder") << QStringLiteral("http://127.0.0.1:8080") << QString();
    // This host begins with the public geocoder's full name, so a plain prefix match would wrongly
    // give the credit.
    QTest::newRow("look-alike host") << QStringLiteral("https://nominatim.openstreetmap.org.example.net") << QString();
}

void PlaceResultsPanelTest::credit()
{
    QFETCH(QString, geocoder);
    QFETCH(QString, credit);
    QCOMPARE(PlaceResultsPanel::creditFor(geocoder), credit);

    PlaceResultsPanel panel(PlaceResultsPanel::creditFor(geocoder));
    // One result is enough to bring up the results page, where the credit appears.
    panel.setState(state(false, std::nullopt, {place(QStringLiteral("Hartford"), QString(), 41.7, -72.6)}));
    QCOMPARE(visibleTexts(panel), credit.isEmpty() ? QStringList() : QStringList{credit});
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(PlaceResultsPanelTest)
#include "PlaceResultsPanelTest.moc"
