/*
 * Drives the main window and its left pane with simulated mouse and key input and compares what
 * they show with the store behind them. Before each test init() builds a cached store from made-up
 * repeaters and a window on top of it; cleanup() takes them down in reverse order. Input goes
 * through the widgets into the store, and store changes come back as list rows, texts and map
 * moves. Checks directly after a call expect a synchronous update, while QTRY macros and waiting
 * spies mark places where the event loop has to run first.
 */
#include "app/MainWindow.h"
#include "map/view/RepeaterMap.h"
#include "map/view/StartupMapView.h"
#include "platform/NetworkHttpClient.h"
#include "platform/PlaceSearchService.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "store/NearbyListModel.h"
#include "support/AwaitTask.h"
#include "support/CachedStore.h"
#include "support/FakeLocationService.h"
#include "support/NoTileOverlay.h"
#include "support/StoreFixture.h"
#include "tools/FakeDovrelService.h"
#include "ui/main/EmptyStateView.h"
#include "ui/main/LeftPane.h"
#include "ui/main/RefreshNoticeBar.h"
#include "ui/main/RepeaterListView.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <memory>

namespace {

// Hartford, Connecticut.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};

// Answers a place search only when the test says so.
class HeldPlaceSearch : public QObject, public PlaceSearchService
{
    Q_OBJECT
public:
    // The coroutine suspends until released() is emitted, which lets a test look at the loading
    // state for as long as it likes. An emission with no search waiting is not remembered, so the
    // search has to be started first. The query, region and cancel token are ignored; the answer
    // is the same single place each time.
    QCoro::Task<PlaceSearchAnswer> search(QString, PlaceSearchRegion, std::shared_ptr<CancelToken>) override
    {
        co_await qCoro(this, &HeldPlaceSearch::released);
        co_return PlaceSearchAnswer{{PlaceSearchItem{QStringLiteral("Hartford"), kCenter, std::nullopt}}, {}, false};
    }

signals:
    void released();
};

// Forty repeaters within about 30 km of the centre.
MacRepeaterList repeaters()
{
    MacRepeaterList list;
    // The index alone decides every property, so the tests can reason about the list. Latitude
    // steps through eight values from -0.12 to +0.09 degrees and longitude through five from -0.08
    // to +0.08. Repeater 13, for example, has 13 % 8 = 5 and 13 / 8 = 1 and lands at +0.03 and
    // -0.04.
    for (int i = 0; i < 40; ++i) {
        MacRepeater r;
        r.id = QString::number(i);
        r.callsign = QStringLiteral("W1M%1").arg(i);
        r.city = QStringLiteral("Town");
        r.frequency = 146940000 + i * 15000;
        r.latitude = kCenter.latitude + (i % 8 - 4) * 0.03;
        r.longitude = kCenter.longitude + (i / 8 - 2) * 0.04;
        // Multiples of 5 are offline, 8 of the 40, which leaves 32 in operation.
        r.operational = i % 5 != 0;
        r.mode = QStringLiteral("FM");
        // Multiples of 3 are GMRS, 14 of the 40; 0, 15 and 30 are offline as well.
        r.isGMRS = i % 3 == 0;
        list.append(r);
    }
    return list;
}

// The window works on the store and settings that cached owns, so cached has to outlive the
// returned window. The overlay factory keeps map tiles out of the tests.
std::unique_ptr<MainWindow> makeWindow(TestSupport::CachedStore &cached)
{
    return std::make_unique<MainWindow>(cached.store(), cached.settings(),
                                        [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
}

QString accessibleName(QWidget *widget)
{
    // Null when the widget is null or has no accessible interface; the name is then empty.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every control reachable through the accessibility tree, with its role and name.
void collectControls(QAccessibleInterface *node, QList<QPair<QAccessible::Role, QString>> *controls,
                     QStringList *unnamed)
{
    // List rows have a role of their own and are not in this set, so a nameless row would not be
    // reported here.
    static const QList<QAccessible::Role> kControls{
        QAccessible::PushButton, QAccessible::EditableText, QAccessible::List,       QAccessible::ProgressBar,
        QAccessible::ComboBox,   QAccessible::CheckBox,     QAccessible::RadioButton};
    // An invisible node ends the walk for its whole subtree, so a hidden button is neither listed
    // nor reported as unnamed.
    if (!node || node->state().invisible)
        return;
    if (kControls.contains(node->role())) {
        const QString name = node->text(QAccessible::Name);
        controls->append({node->role(), name});
        // A name of blanks counts as missing. The entry gives the role number and the class name,
        // or "?" for nodes without a QObject behind them, so that the failure message points to
        // the control.
        if (name.trimmed().isEmpty())
            unnamed->append(QStringLiteral("%1 (%2)")
                                .arg(int(node->role()))
                                .arg(node->object() ? node->object()->metaObject()->className() : "?"));
    }
    for (int i = 0; i < node->childCount(); ++i)
        collectControls(node->child(i), controls, unnamed);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statusLineTexts_data();
    void statusLineTexts();
    void statusLineFollowsTheStore();
    void findPlaceAndClear_data();
    void findPlaceAndClear();
    void placeSearchStatesAndEnabling();
    void emptyState();
    void listAndMapSelectionBothWays();
    void recomputedListKeepsScrollAndSelection();
    void detailAreaFollowsTheSelection();
    void keyboard();
    void everyControlHasAnAccessibleName();
    void storeMessageIsAnAlert();
    void showSettingsRerunTheSearch();
    void periodicRefreshOnlyWhileActive();

    void refreshNoticeTexts_data();
    void refreshNoticeTexts();
    void failedRefreshShowsTheNotice_data();
    void failedRefreshShowsTheNotice();

private:
    bool showWindow();
    LeftPane *pane() const { return m_window->leftPane(); }

    // Declared before m_window, so that even without cleanup() the window is destroyed first and
    // does not outlive the store it shows.
    std::unique_ptr<TestSupport::CachedStore> m_cached;
    std::unique_ptr<MainWindow> m_window;
};

void MainWindowTest::init()
{
    m_cached = std::make_unique<TestSupport::CachedStore>(repeaters(), kCenter);
    // The store has to finish loading before the window is built, because the tests read the list
    // without waiting for it. When this check fails, Qt Test skips the test function.
    QVERIFY(m_cached->settle());
    m_window = makeWindow(*m_cached);
}

void MainWindowTest::cleanup()
{
    // The window goes first, since it still refers to the store and settings inside m_cached.
    m_window.reset();
    m_cached.reset();
}

// Shows the window and waits until it is active. Tests that use keyboard focus need this, and
// isVisible() on a child widget is true only once its window is shown.
bool MainWindowTest::showWindow()
{
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    return QTest::qWaitForWindowActive(m_window.get());
}

void MainWindowTest::statusLineTexts_data()
{
    QTest::addColumn<bool>("showing");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nearby, km") << false << false << "" << 42 << "km"
                                << "42 repeaters within 50 km of map center";
    // The radius is converted and rounded: 50 km are 31.07 mi, shown as 31.
    QTest::newRow("nearby, mi") << false << false << "" << 42 << "mi"
                                << "42 repeaters within 31 mi of map center";
    // The count is written without a thousands separator.
    QTest::newRow("no grouping") << false << false << "" << 12345 << "km"
                                 << "12345 repeaters within 50 km of map center";
    QTest::newRow("query") << false << false << "146.94" << 3 << "km"
                           << "3 matching repeaters";
    // An applied query and a count are passed here too, yet the place search decides the text
    // while it is showing.
    QTest::newRow("places loading") << true << true << "146.94" << 3 << "km"
                                    << "Searching for places…";
    QTest::newRow("places shown") << true << false << "" << 3 << "km"
                                  << "Select a place for “Hartford”";
}

void MainWindowTest::statusLineTexts()
{
    QFETCH(bool, showing);
    QFETCH(bool, loading);
    QFETCH(QString, applied);
    QFETCH(int, count);
    QFETCH(QString, units);
    QFETCH(QString, expected);
    QCOMPARE(LeftPane::statusText(showing, loading, QStringLiteral("Hartford"), applied, count, units), expected);
}

void MainWindowTest::statusLineFollowsTheStore()
{
    MacRepeaterStore &store = m_cached->store();
    // Offline repeaters are hidden by default.
    const QString listed = QString::number(store.search().nearby().size());
    QVERIFY(!store.search().nearby().isEmpty());
    QCOMPARE(pane()->statusText(), listed + QStringLiteral(" repeaters within 50 km of map center"));
    // No event loop runs between the change and the check, so the status line has to react to the
    // settings change directly.
    m_cached->settings().setText(QStringLiteral("units"), QStringLiteral("mi"));
    QCOMPARE(pane()->statusText(), listed + QStringLiteral(" repeaters within 31 mi of map center"));

    store.search().setQuery(QStringLiteral("W1M1"));
    // The applied query follows the typed one with a delay, so the list and the status text can be
    // compared only after it has caught up.
    QTRY_COMPARE(store.search().appliedQuery(), QStringLiteral("W1M1"));
    const int expected = int(store.search().nearby().size());
    // W1M1 is also the start of W1M10 to W1M19, so more than one repeater matches; the upper bound
    // proves that the list was filtered at all.
    QVERIFY(expected > 1 && expected < 40);
    QCOMPARE(pane()->statusText(), QString::number(expected) + QStringLiteral(" matching repeaters"));
    QCOMPARE(pane()->listModel()->rowCount(), expected);
}

void MainWindowTest::findPlaceAndClear_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("findEnabled");
    QTest::addColumn<bool>("clearShown");

    QTest::newRow("empty") << "" << false << false;
    // Blanks are text that can be cleared but nothing that can be searched for, which is why the
    // two buttons differ here and in the next row.
    QTest::newRow("spaces") << "   " << false << true;
    QTest::newRow("line break") << " \n " << false << true;
    QTest::newRow("text") << " W1M " << true << true;
}

void MainWindowTest::findPlaceAndClear()
{
    QFETCH(QString, query);
    QFETCH(bool, findEnabled);
    QFETCH(bool, clearShown);
    QVERIFY(showWindow());
    QPushButton *findPlace = nullptr;
    QPushButton *clear = nullptr;
    // The buttons are found by their visible text, so renaming one in the pane makes the check
    // after the loop fail.
    for (QPushButton *button : pane()->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Find Place or Grid"))
            findPlace = button;
        else if (button->text() == QStringLiteral("Clear"))
            clear = button;
    }
    QVERIFY(findPlace && clear);
    // The query is set in the store and not typed, which also tests the way from the store back to
    // the field, spaces and line break included.
    m_cached->store().search().setQuery(query);
    QCOMPARE(findPlace->isEnabled(), findEnabled);
    QCOMPARE(clear->isVisible(), clearShown);
    QCOMPARE(pane()->searchField()->text(), query);
    if (clearShown) {
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(m_cached->store().search().query(), QString());
        QCOMPARE(pane()->searchField()->text(), QString());
        QVERIFY(!clear->isVisible());
    }
}

void MainWindowTest::placeSearchStatesAndEnabling()
{
    HeldPlaceSearch places;
    MacRepeaterStore &store = m_cached->store();
    // The service lives on this function's stack while the store lives until cleanup(), so it is
    // taken out again at the end.
    store.place().setPlaceSearchService(&places);
    QVERIFY(showWindow());
    QPushButton *findPlace = nullptr;
    for (QPushButton *button : pane()->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Find Place or Grid"))
            findPlace = button;
    }
    QVERIFY(findPlace);
    auto *progress = pane()->findChild<QProgressBar *>();
    QVERIFY(progress);

    QTest::keyClicks(pane()->searchField(), QStringLiteral("Hartford"));
    QCOMPARE(store.search().query(), QStringLiteral("Hartford"));
    QTest::keyClick(pane()->searchField(), Qt::Key_Return);
    // The search is certain to be still under way here, because the held service answers nothing
    // before released().
    QVERIFY(store.place().placeSearch().loading);
    QCOMPARE(pane()->statusText(), QStringLiteral("Searching for places…"));
    QVERIFY(!findPlace->isEnabled());
    QVERIFY(progress->isVisible());
    QVERIFY(!pane()->listView()->isVisible());

    // Resumes the waiting coroutine. The answer still has to travel back to the store, so the next
    // check polls.
    emit places.released();
    QTRY_VERIFY(!store.place().placeSearch().loading);
    QCOMPARE(pane()->statusText(), QStringLiteral("Select a place for “Hartford”"));
    QVERIFY(findPlace->isEnabled());
    QTRY_VERIFY(!progress->isVisible());

    // Escape closes the place results and empties the field; the list comes back.
    QTest::keyClick(pane()->searchField(), Qt::Key_Escape);
    QVERIFY(!store.place().placeSearch().showing);
    QCOMPARE(store.search().query(), QString());
    QTRY_VERIFY(pane()->listView()->isVisible());
    store.place().setPlaceSearchService(nullptr);
}

void MainWindowTest::emptyState()
{
    // A store of its own without any repeaters. It is declared before the window and therefore
    // destroyed after it.
    TestSupport::CachedStore far({}, kCenter);
    QVERIFY(far.settle());
    MainWindow window(far.store(), far.settings(), [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
    window.show();
    auto *empty = window.leftPane()->findChild<EmptyStateView *>();
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->title(), QStringLiteral("No repeaters found"));
    bool sawHint = false;
    bool sawSearchHint = false;
    for (QLabel *label : empty->findChildren<QLabel *>()) {
        // The hints may sit in different labels, so the findings are collected over all of them.
        // The second one needs both phrases in the same label.
        sawHint |= label->text() == EmptyStateView::hintText();
        sawSearchHint |= label->text().contains(QStringLiteral("grid locator")) &&
                         label->text().contains(QStringLiteral("place name"));
    }
    QVERIFY(sawHint && sawSearchHint);

    // A refresh is under way: the service host answers nothing quickly, so busy lasts a moment.
    QSignalSpy busy(&far.store().data(), &RepeaterData::busyChanged);
    // The coroutine runs up to its first suspension inside this call, so busy() is already true on
    // the next line. The task is kept and handed to finishTask(), which sees it through to the
    // end.
    QCoro::Task<> refreshing = far.store().data().refresh();
    QVERIFY(far.store().data().busy());
    QCOMPARE(empty->title(), QStringLiteral("Loading repeaters…"));
    QVERIFY(TestSupport::finishTask(std::move(refreshing)));
    QCOMPARE(empty->title(), QStringLiteral("No repeaters found"));
}

void MainWindowTest::listAndMapSelectionBothWays()
{
    QVERIFY(showWindow());
    MacRepeaterStore &store = m_cached->store();
    RepeaterListView *list = pane()->listView();

    // A row clicked: the repeater is selected and the map is sent to it.
    const int row = 3;
    // Held as a value, so the checks after the click compare with the repeater that was in the row
    // before it.
    const MacRepeater clicked = list->model()->index(row, 0).data(NearbyListModel::RepeaterRole).value<MacRepeater>();
    QSignalSpy destinations(&store.place(), &MapPlace::destinationRequested);
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QCOMPARE(store.place().selectedID(), std::optional<QString>(clicked.id));
    QVERIFY(!destinations.isEmpty());
    // The map may need some time to arrive, so its centre is polled. The tolerance of 0.0001
    // degrees is about 11 m of latitude.
    QTRY_VERIFY(std::abs(m_window->repeaterMap()->mapView()->centerCoordinate().latitude - clicked.latitude) < 1e-4);

    // Selected on the map (the coordinator writes the store): the row follows.
    const MacRepeater other = list->model()->index(7, 0).data(NearbyListModel::RepeaterRole).value<MacRepeater>();
    store.place().setSelectedID(other.id);
    QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 7);

    // The instructions button asks for instructions and leaves the selection alone.
    QSignalSpy instructions(m_window.get(), &MainWindow::instructionsRequested);
    // Row 2 is clicked while row 7 is selected, so a click that also selected its row would show
    // in the last check of this step.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->instructionsButtonRect(2).center());
    QCOMPARE(instructions.size(), 1);
    QCOMPARE(instructions.first().first().value<MacRepeater>().id,
             list->model()->index(2, 0).data(NearbyListModel::IdRole).toString());
    QCOMPARE(store.place().selectedID(), std::optional<QString>(other.id));

    // The export button under the list asks for the export and leaves the selection alone.
    QSignalSpy exports(m_window.get(), &MainWindow::exportRequested);
    QToolButton *exportButton = nullptr;
    // This button is looked up by its accessible name, not by its text.
    for (QToolButton *button : pane()->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("Export for Radio"))
            exportButton = button;
    QVERIFY(exportButton);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(exports.size(), 1);
    QCOMPARE(store.place().selectedID(), std::optional<QString>(other.id));

    // A pin far down the list: its row comes into view.
    const int last = list->model()->rowCount() - 1;
    store.place().setSelectedID(list->model()->index(last, 0).data(NearbyListModel::IdRole).toString());
    // contains() asks for the whole row, so a row that is cut off at the edge fails.
    QVERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(last, 0))));

    // Cleared on the map: no row stays selected.
    store.place().setSelectedID(std::nullopt);
    QVERIFY(list->selectionModel()->selectedRows().isEmpty());
}

void MainWindowTest::recomputedListKeepsScrollAndSelection()
{
    QVERIFY(showWindow());
    MacRepeaterStore &store = m_cached->store();
    RepeaterListView *list = pane()->listView();
    // Far down on purpose: with the 8 offline repeaters hidden the list has 32 rows, so index 30
    // still exists.
    const QString selected = list->model()->index(30, 0).data(NearbyListModel::IdRole).toString();
    store.place().setSelectedID(selected);
    // Selecting scrolls the row into view, so the scroll position is set after the selection, or
    // it would be overwritten.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    const int scrolled = list->verticalScrollBar()->value();
    // A list that fits without scrolling would stay at 0 and the comparison below would prove
    // nothing.
    QVERIFY(scrolled > 0);

    // A small map move: the same repeaters come back re-sorted around the new centre.
    QSignalSpy nearby(&store.search(), &RepeaterSearchState::nearbyChanged);
    store.place().updateMapCenter(kCenter.latitude + 0.01, kCenter.longitude + 0.01);
    // The recalculation arrives through the event loop. Without this wait the old list would be
    // compared with itself.
    QVERIFY(nearby.wait(5000));
    QCOMPARE(list->verticalScrollBar()->value(), scrolled);
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    // The row number may change when the list is sorted again, so the id is what has to stay the
    // same.
    QCOMPARE(rows.first().data(NearbyListModel::IdRole).toString(), selected);
}

// Shown under the map only while the selected id names one of the store's repeaters.
void MainWindowTest::detailAreaFollowsTheSelection()
{
    QVERIFY(showWindow());
    QScrollArea *area = m_window->detailArea();
    QVERIFY(!area->isVisible());
    MacRepeaterStore &store = m_cached->store();
    // Taken from all the store's repeaters and not from the filtered list, so the detail area does
    // not depend on the row being listed.
    store.place().setSelectedID(store.data().repeaters().at(5).id);
    QVERIFY(area->isVisible());
    QCOMPARE(area->height(), MainWindow::kDetailHeight);
    // Opening the detail area takes height from the map, which has to keep at least 260.
    QVERIFY(m_window->repeaterMap()->height() >= 260);
    store.place().setSelectedID(QStringLiteral("no such repeater"));
    QVERIFY(!area->isVisible());
    // Selected again first, because the unknown id has already hidden the area and clearing would
    // otherwise change nothing.
    store.place().setSelectedID(store.data().repeaters().at(5).id);
    store.place().setSelectedID(std::nullopt);
    QVERIFY(!area->isVisible());
}

void MainWindowTest::keyboard()
{
    QVERIFY(showWindow());
    MacRepeaterStore &store = m_cached->store();
    QLineEdit *field = pane()->searchField();
    RepeaterListView *list = pane()->listView();
    // Focus reaches the field some time after the window is shown, so it is polled before the
    // first key is sent.
    QTRY_COMPARE(QApplication::focusWidget(), field);

    // Down enters the list: first row current, nothing selected.
    QTest::keyClick(field, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), list);
    // Current row and selection are separate here: moving the current row leaves the store alone
    // until Return or Space confirms it.
    QCOMPARE(list->currentIndex().row(), 0);
    QVERIFY(list->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(store.place().selectedID(), std::nullopt);

    // Down moves; Return selects the current row, Space too.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    // Two steps from row 0. Up then leads to row 1, so Return and Space are tested on different
    // rows.
    QCOMPARE(list->currentIndex().row(), 2);
    QCOMPARE(store.place().selectedID(), std::nullopt);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(store.place().selectedID(), list->model()->index(2, 0).data(NearbyListModel::IdRole).toString());
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(store.place().selectedID(), list->model()->index(1, 0).data(NearbyListModel::IdRole).toString());

    // Ctrl+F goes back to the field; Tab goes down the pane.
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), field);
    // With text in the field Find Place is enabled and Clear is shown. Otherwise Tab would pass
    // over both and the order below would not hold.
    QTest::keyClicks(field, QStringLiteral("W1"));
    QCOMPARE(store.search().query(), QStringLiteral("W1"));
    QStringList order;
    for (int step = 0; step < 3; ++step) {
        // The key goes to whichever widget has the focus now, since each Tab moves it on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->accessibleName());
    }
    QCOMPARE(order,
             (QStringList{QStringLiteral("Find Place or Grid"), QStringLiteral("Clear"), QStringLiteral("Repeaters")}));
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);

    // Escape empties the field.
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(store.search().query(), QString());
    QCOMPARE(field->text(), QString());
}

void MainWindowTest::everyControlHasAnAccessibleName()
{
    // An empty query hides the Clear button, and collectControls() skips what is hidden, so a
    // query is set before the tree is read.
    m_cached->store().search().setQuery(QStringLiteral("W1"));
    QVERIFY(showWindow());
    QList<QPair<QAccessible::Role, QString>> controls;
    QStringList unnamed;
    collectControls(QAccessible::queryAccessibleInterface(m_window.get()), &controls, &unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1StringView(", "))));
    // Role and name have to match as a pair; a label with the right text does not count as the
    // button.
    const auto has = [&](QAccessible::Role role, const QString &name) {
        return controls.contains(qMakePair(role, name));
    };
    QVERIFY(has(QAccessible::EditableText, QStringLiteral("Search repeaters")));
    QVERIFY(has(QAccessible::PushButton, QStringLiteral("Find Place or Grid")));
    QVERIFY(has(QAccessible::PushButton, QStringLiteral("Clear")));
    QVERIFY(has(QAccessible::List, QStringLiteral("Repeaters")));
    // Rows read as their texts.
    const QModelIndex first = pane()->listModel()->index(0);
    QVERIFY(
        first.data(Qt::AccessibleTextRole).toString().startsWith(first.data(NearbyListModel::CallsignRole).toString()));
    QCOMPARE(accessibleName(pane()->searchField()), QStringLiteral("Search repeaters"));
}

void MainWindowTest::storeMessageIsAnAlert()
{
    TestSupport::FakeLocationService location;
    // With permission denied locateUser() leads to a message in the store, which is the easiest
    // way to bring up the box.
    location.status = LocationAuthorization::denied;
    MacRepeaterStore &store = m_cached->store();
    store.place().setLocationService(&location);
    QVERIFY(showWindow());
    // The second round proves that dismissing the message does not prevent the same one from being
    // shown again.
    for (int round = 0; round < 2; ++round) {
        store.place().locateUser();
        QVERIFY(store.place().message().has_value());
        QMessageBox *box = m_window->messageBox();
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Vantoro"));
        QCOMPARE(box->text(), *store.place().message());
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QVERIFY(ok);
        // The button text can contain an ampersand that marks its shortcut key, so it is removed
        // before comparing.
        QCOMPARE(ok->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
        // Confirming has to clear the message in the store as well as close the box.
        ok->click();
        QCOMPARE(store.place().message(), std::nullopt);
        QVERIFY(!box->isVisible());
    }
    // The fake is a local variable, so the store must let go of it before the function returns.
    store.place().setLocationService(nullptr);
}

void MainWindowTest::showSettingsRerunTheSearch()
{
    MacRepeaterStore &store = m_cached->store();
    const qsizetype all = store.search().nearby().size();
    QSignalSpy nearby(&store.search(), &RepeaterSearchState::nearbyChanged);
    m_cached->settings().setBool(QStringLiteral("show_gmrs_repeaters"), false);
    // At once: no typing pause.
    QVERIFY(nearby.wait(1000));
    // Of the 14 GMRS repeaters 0, 15 and 30 are offline and hidden already, so 11 rows are there
    // to lose.
    QVERIFY(store.search().nearby().size() < all);
    QCOMPARE(pane()->listModel()->rowCount(), int(store.search().nearby().size()));
}

// The cached data is from 2024, so every tick that counts starts a refresh.
void MainWindowTest::periodicRefreshOnlyWhileActive()
{
    QTimer *timer = nullptr;
    // The timer has no public accessor, so it is recognised by its interval and by running
    // already.
    for (QTimer *candidate : m_window->findChildren<QTimer *>()) {
        if (candidate->interval() == MainWindow::kRefreshIntervalMs && candidate->isActive())
            timer = candidate;
    }
    QVERIFY(timer);
    MacRepeaterStore &store = m_cached->store();
    QSignalSpy busy(&store.data(), &RepeaterData::busyChanged);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // This replaces the long interval with one millisecond. The timer can no longer be found by
    // kRefreshIntervalMs afterwards, so the lookup has to come first.
    timer->start(1);
    QVERIFY(ticks.wait());
    // The window has not been shown yet, so the tick has passed without starting a refresh.
    QCOMPARE(busy.size(), 0);

    QVERIFY(showWindow());
    // Drops the ticks from before the window became active; the next one is the first that must
    // start a refresh.
    ticks.clear();
    QVERIFY(ticks.wait());
    QVERIFY(!busy.isEmpty());
    // Stopped before waiting for the end, or the next tick could start another refresh and busy()
    // might not settle.
    timer->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!store.data().busy(), 20000);
}

void MainWindowTest::refreshNoticeTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // The enum travels through the table as an int and is cast back in the test. The status is 0
    // where the reason has no number to show.
    QTest::newRow("no connection") << int(RefreshFailure::Kind::noConnection) << 0 << "no network connection";
    QTest::newRow("certificate") << int(RefreshFailure::Kind::untrustedCertificate) << 0
                                 << "the server's certificate is not trusted";
    QTest::newRow("unreadable") << int(RefreshFailure::Kind::unreadableData) << 0
                                << "the service sent data that could not be read";
    QTest::newRow("status") << int(RefreshFailure::Kind::httpStatus) << 503 << "HTTP status 503";
}

void MainWindowTest::refreshNoticeTexts()
{
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const RefreshFailure failure{RefreshFailure::Kind(kind), status};
    // A fixed locale keeps the expected text independent of the machine's language settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QDateTime date(QDate(2026, 3, 4), QTime(15, 7), Qt::UTC);
    // Without a date there is no older data to fall back on, so the text speaks of downloading and
    // not of refreshing.
    QCOMPARE(RefreshNoticeBar::noticeText(failure, std::nullopt, locale),
             QStringLiteral("Could not download repeaters: ") + reason + QLatin1Char('.'));
    // The notice shows local time. 15:07 UTC on 4 March is 10:07 in New York but already 00:07 on
    // 5 March in Tokyo, so the date is taken from the converted value too.
    const QDateTime local = date.toLocalTime();
    QCOMPARE(RefreshNoticeBar::noticeText(failure, date, locale),
             QStringLiteral("Could not refresh repeaters: ") + reason + QStringLiteral(". Showing data from ") +
                 locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 locale.toString(local.time(), QLocale::ShortFormat) + QLatin1Char('.'));
}

void MainWindowTest::failedRefreshShowsTheNotice_data()
{
    QTest::addColumn<QString>("script"); // status, garbage, untrusted
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QString>("reason");

    // The same failure with and without cached data, because the cache alone decides which of the
    // two sentences appears.
    QTest::newRow("503 without data") << "status" << false << "HTTP status 503";
    QTest::newRow("503 with data") << "status" << true << "HTTP status 503";
    QTest::newRow("garbage") << "garbage" << true << "the service sent data that could not be read";
    QTest::newRow("untrusted") << "untrusted" << false << "the server's certificate is not trusted";
}

// Through the store's real refresh against the fake service.
void MainWindowTest::failedRefreshShowsTheNotice()
{
    QFETCH(QString, script);
    QFETCH(bool, cached);
    QFETCH(QString, reason);
    // The window from init() plays no part here; this test builds its own on a store that talks to
    // the fake service.
    m_window.reset();
    FakeDovrelService service;
    QCOMPARE(service.start(), QString());
    // The two clients differ in the CA path they are given, and only this one gets the certificate
    // of the fake service.
    NetworkHttpClient trusting(service.caCertificatePath());
    NetworkHttpClient untrusting{QString()};
    TestSupport::StoreFixture fixture(service, script == QLatin1StringView("untrusted") ? untrusting : trusting);
    const QDateTime date(QDate(2026, 3, 4), QTime(15, 7), Qt::UTC);
    if (cached)
        fixture.writeCache(date, {{QStringLiteral("ham"), repeaters()}});
    const QString path = QStringLiteral("/api/repeaters/v1");
    if (script == QLatin1StringView("garbage"))
        service.setReply(path, FakeReply::ok("{ not json"));
    else
        service.setReply(path, FakeReply::withStatus(503, "busy"));
    std::unique_ptr<MacRepeaterStore> store = fixture.makeStore();
    MainWindow window(*store, fixture.settings(), [] { return std::make_shared<TestSupport::NoTileOverlay>(); });
    window.show();
    RefreshNoticeBar *notice = window.leftPane()->refreshNotice();
    // Cached data alone, even if old, does not bring up the notice; it takes a failed refresh.
    QVERIFY(!notice->isVisible());

    QVERIFY(TestSupport::finishTask(store->data().refresh()));
    QVERIFY(notice->isVisible());
    // The window formats with the default locale, so the expected text uses QLocale() and not the
    // fixed one from the text test.
    const QString expected =
        cached ? QStringLiteral("Could not refresh repeaters: ") + reason + QStringLiteral(". Showing data from ") +
                     QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                     QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat) + QLatin1Char('.')
               : QStringLiteral("Could not download repeaters: ") + reason + QLatin1Char('.');
    QCOMPARE(notice->text(), expected);
    // The console line stays as it was.
    QVERIFY(fixture.consoleLines().contains(QStringLiteral("Could not refresh repeaters, check network connection.")));

    // "Try Again" refreshes; a success takes the notice away.
    if (script != QLatin1StringView("untrusted")) {
        service.setReply(path, FakeReply::ok(TestSupport::amateurReply(3)));
        // Created after the failed refresh, so it counts the changes of the retry alone.
        QSignalSpy busy(&store->data(), &RepeaterData::busyChanged);
        QPushButton *tryAgain = nullptr;
        for (QPushButton *button : notice->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Try Again"))
                tryAgain = button;
        }
        QVERIFY(tryAgain);
        tryAgain->click();
        // Two changes, to busy and back, show that the retry has both begun and ended. Checking
        // busy() alone could succeed before it starts.
        QTRY_VERIFY_WITH_TIMEOUT(!store->data().busy() && busy.size() >= 2, 20000);
        QVERIFY(!notice->isVisible());
    }
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
