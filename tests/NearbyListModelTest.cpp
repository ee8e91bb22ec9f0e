/*
 * Checks that a list model of repeaters can take a new list without disturbing the selection, and
 * that a selected id held elsewhere and the list's own selection stay in step. Each test builds
 * its own model, feeds it through setRepeaters() and reads the outcome from roles, signals or a
 * selection model, so no state is shared between tests. Lists are written as strings with one
 * letter per repeater: list() turns them into repeaters and idsOf() reads the rows back. The last
 * three tests put a NearbySelectionSync between a model and a callback that receives the id to
 * store.
 */
#include "store/NearbyListModel.h"
#include "store/DistanceText.h"
#include "store/NearbySelectionSync.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

namespace {

constexpr GeoCoordinate kCenter{41.7658, -72.6734};

MacRepeater repeater(const QString &id)
{
    MacRepeater r;
    r.id = id;
    r.callsign = QStringLiteral("W1") + id;
    r.city = QStringLiteral("Town ") + id;
    r.frequency = 146940000;
    r.mode = QStringLiteral("FM");
    r.latitude = kCenter.latitude + id.size() * 0.01;
    r.longitude = kCenter.longitude;
    r.operational = true;
    return r;
}

// "abc" is three repeaters with the ids "a", "b" and "c", in that order.
MacRepeaterList list(const QString &ids)
{
    MacRepeaterList result;
    for (const QChar id : ids)
        result.append(repeater(QString(id)));
    return result;
}

// Joins the ids without a separator, which is unambiguous only while ids are single letters. A
// model without rows gives an empty string.
QString idsOf(const NearbyListModel &model)
{
    QString ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids += model.index(row).data(NearbyListModel::IdRole).toString();
    return ids;
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once per
// table row, so the two must be renamed together. QFETCH finds a column by its name and type.
class NearbyListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void recomputedListsKeepTheModelConsistent_data();
    void recomputedListsKeepTheModelConsistent();
    void selectionAndCurrentRowFollowTheirRepeater_data();
    void selectionAndCurrentRowFollowTheirRepeater();
    void sameRowsOnlyRefreshTheirData();
    void rowTexts();
    void distanceText_data();
    void distanceText();
    void selectedIdReachesTheList();
    void listSelectionReachesTheSelectedId();
    void rowsLeavingTheListKeepTheSelectedId();
};

void NearbyListModelTest::recomputedListsKeepTheModelConsistent_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("grow") << "abc"
                          << "abcdef";
    QTest::newRow("shrink") << "abcdef"
                            << "bdf";
    // Same six ids on both sides: the row count stays put and only positions change.
    QTest::newRow("reorder") << "abcdef"
                             << "fedcba";
    QTest::newRow("grow and reorder") << "abc"
                                      << "dcbae";
    QTest::newRow("shrink and reorder") << "abcdef"
                                        << "eb";
    // Nothing survives here, and the count goes from three to four at the same time.
    QTest::newRow("none in common") << "abc"
                                    << "xyzw";
    QTest::newRow("from empty") << ""
                                << "abc";
    QTest::newRow("to empty") << "abc"
                              << "";
}

// The tester checks every signal against the rows it was told about.
void NearbyListModelTest::recomputedListsKeepTheModelConsistent()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    NearbyListModel model;
    // Filled before the tester is attached, so the tester starts from a populated model and judges
    // the two later changes.
    model.setRepeaters(list(before));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRepeaters(list(after));
    QCOMPARE(idsOf(model), after);
    // Going back covers the opposite change too: "grow" also shrinks from six rows to three, and
    // "from empty" also empties the list.
    model.setRepeaters(list(before));
    QCOMPARE(idsOf(model), before);
}

void NearbyListModelTest::selectionAndCurrentRowFollowTheirRepeater_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected"); // the selected id afterwards, empty: none

    QTest::newRow("moves up") << "abcdef"
                              << "e"
                              << "efabcd"
                              << "e";
    // Row 0 becomes row 3, a row that did not exist before the change.
    QTest::newRow("moves down as the list grows") << "abc"
                                                  << "a"
                                                  << "xyzabc"
                                                  << "a";
    // Row 3 becomes row 1 of a list that has only two rows left.
    QTest::newRow("stays when the list shrinks") << "abcdef"
                                                 << "d"
                                                 << "cd"
                                                 << "d";
    // Row 2 holds "d" afterwards; the selection must not slide onto it.
    QTest::newRow("leaves the list") << "abcdef"
                                     << "c"
                                     << "abdef"
                                     << "";
    // "f" goes from row 5 to row 0 while the list shrinks to two rows. Cutting off rows 2 to 5
    // before moving "f" would lose its selection.
    QTest::newRow("was in the removed tail") << "abcdef"
                                             << "f"
                                             << "fa"
                                             << "f";
}

void NearbyListModelTest::selectionAndCurrentRowFollowTheirRepeater()
{
    QFETCH(QString, before);
    QFETCH(QString, selected);
    QFETCH(QString, after);
    QFETCH(QString, expected);
    NearbyListModel model;
    model.setRepeaters(list(before));
    QItemSelectionModel selection(&model);
    // Makes the row both current and selected, since the two are tracked separately and both are
    // checked below.
    selection.setCurrentIndex(model.index(model.rowOf(selected)), QItemSelectionModel::ClearAndSelect);

    model.setRepeaters(list(after));

    const QModelIndexList rows = selection.selectedRows();
    if (expected.isEmpty()) {
        QVERIFY(rows.isEmpty());
        // QItemSelectionModel picks a neighbouring row as current when the current row is removed
        // in the ordinary way, so the model has to drop the index of a vanished repeater for this
        // to hold.
        QVERIFY(!selection.currentIndex().isValid());
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().data(NearbyListModel::IdRole).toString(), expected);
        QCOMPARE(selection.currentIndex().data(NearbyListModel::IdRole).toString(), expected);
    }
}

// A recomputation giving the same repeaters in the same order (a small map move) neither
// resets nor relays out the view.
void NearbyListModelTest::sameRowsOnlyRefreshTheirData()
{
    NearbyListModel model;
    model.setRepeaters(list(QStringLiteral("abc")));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    MacRepeaterList moved = list(QStringLiteral("abc"));
    moved[1].city = QStringLiteral("Elsewhere");
    model.setRepeaters(moved);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(layouts.size(), 0);
    // One signal for the whole refresh, not one for each row.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(model.index(1).data(NearbyListModel::CityRole).toString(), QStringLiteral("Elsewhere"));

    changes.clear();
    model.setCenter(GeoCoordinate{kCenter.latitude + 1, kCenter.longitude});
    QCOMPARE(changes.size(), 1);
    // The third argument of dataChanged is the list of changed roles. The distance depends on the
    // centre, so its role must be named, or a view that looks at the roles would keep the old
    // text.
    const auto roles = changes.first().at(2).value<QList<int>>();
    QVERIFY(roles.contains(NearbyListModel::DistanceTextRole));
}

void NearbyListModelTest::rowTexts()
{
    // The badge follows isGMRS, not the frequency. Frequencies are in hertz and shown in megahertz
    // with four decimals: 462675000 becomes 462.6750.
    MacRepeater gmrs = repeater(QStringLiteral("g"));
    gmrs.isGMRS = true;
    gmrs.frequency = 462675000;
    gmrs.mode = QStringLiteral("FM");
    gmrs.operational = false;
    MacRepeater ham = repeater(QStringLiteral("h"));
    ham.frequency = 146940000;
    ham.mode = QStringLiteral("DMR");
    NearbyListModel model;
    model.setRepeaters({gmrs, ham});
    QCOMPARE(model.index(0).data(NearbyListModel::BadgeRole).toString(), QStringLiteral("GMRS"));
    QCOMPARE(model.index(1).data(NearbyListModel::BadgeRole).toString(), QStringLiteral("HAM"));
    QCOMPARE(model.index(0).data(NearbyListModel::FrequencyTextRole).toString(), QStringLiteral("462.6750 MHz  FM"));
    QCOMPARE(model.index(1).data(NearbyListModel::FrequencyTextRole).toString(), QStringLiteral("146.9400 MHz  DMR"));
    QVERIFY(model.index(0).data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral(", Offline")));
    QVERIFY(!model.index(1).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("Offline")));
    QCOMPARE(model.index(1).data(NearbyListModel::RepeaterRole).value<MacRepeater>(), ham);
}

void NearbyListModelTest::distanceText_data()
{
    QTest::addColumn<double>("meters");
    QTest::addColumn<QString>("units");
    QTest::addColumn<QString>("expected");

    // 16093 / 1609.344 is 9.9997, which one decimal shows as 10.0; the trailing zero has to stay.
    QTest::newRow("16,093 m in miles") << 16093.0 << "mi"
                                       << "10.0 mi";
    QTest::newRow("16,093 m in kilometres") << 16093.0 << "km"
                                            << "16.1 km";
    QTest::newRow("zero") << 0.0 << "km"
                          << "0.0 km";
    // 4.049 km lies just under the halfway point of 4.05, so it goes down to 4.0.
    QTest::newRow("rounds half a tenth") << 4049.0 << "km"
                                         << "4.0 km";
}

void NearbyListModelTest::distanceText()
{
    QFETCH(double, meters);
    QFETCH(QString, units);
    QFETCH(QString, expected);
    QCOMPARE(DistanceText::format(meters, units), expected);

    // Through the model: a repeater due north of the centre by that distance.
    MacRepeater r = repeater(QStringLiteral("n"));
    // 111194.93 m is one degree of latitude on a sphere with a radius of 6371 km, so 16093 m is
    // about 0.1447 degrees. On the same longitude the great-circle distance is that difference
    // alone.
    r.latitude = kCenter.latitude + meters / 111194.93;
    r.longitude = kCenter.longitude;
    NearbyListModel model;
    model.setCenter(kCenter);
    model.setUnits(units);
    model.setRepeaters({r});
    QCOMPARE(model.index(0).data(NearbyListModel::DistanceTextRole).toString(), expected);
}

void NearbyListModelTest::selectedIdReachesTheList()
{
    NearbyListModel model;
    model.setRepeaters(list(QStringLiteral("abcd")));
    int writes = 0;
    NearbySelectionSync sync(model, [&](const std::optional<QString> &) { ++writes; });
    sync.selectedIDChanged(QStringLiteral("c"));
    // value(0) gives an invalid index with row -1 when nothing is selected, so the comparison
    // fails instead of reading past the end.
    QCOMPARE(sync.selectionModel()->selectedRows().value(0).row(), 2);
    // An id without a row clears the selection; leaving "c" selected would show the wrong
    // repeater.
    sync.selectedIDChanged(QStringLiteral("not listed"));
    QVERIFY(sync.selectionModel()->selectedRows().isEmpty());
    sync.selectedIDChanged(std::nullopt);
    QVERIFY(sync.selectionModel()->selectedRows().isEmpty());
    // Following the selected id never writes it back.
    QCOMPARE(writes, 0);
}

void NearbyListModelTest::listSelectionReachesTheSelectedId()
{
    NearbyListModel model;
    model.setRepeaters(list(QStringLiteral("abcd")));
    std::optional<QString> selectedID;
    // Reports the id straight back, as an owner announcing its changes would, so the sync must
    // cope with being called from inside its own callback. The body uses sync and must not run
    // before the constructor has returned.
    NearbySelectionSync sync(model, [&](const std::optional<QString> &id) {
        selectedID = id;
        sync.selectedIDChanged(id);
    });
    // select() leaves the current index alone, so the write has to come from the selection itself.
    sync.selectionModel()->select(model.index(1), QItemSelectionModel::ClearAndSelect);
    QCOMPARE(selectedID, std::optional<QString>(QStringLiteral("b")));
    // Clearing by hand does write an empty id, unlike rows that vanish with a new list.
    sync.selectionModel()->clearSelection();
    QCOMPARE(selectedID, std::nullopt);
}

// The selected repeater can be off the list (chosen on the map, or filtered away by typing);
// it stays selected, and its row is selected again once it is back in the list.
void NearbyListModelTest::rowsLeavingTheListKeepTheSelectedId()
{
    NearbyListModel model;
    model.setRepeaters(list(QStringLiteral("abcd")));
    std::optional<QString> selectedID = QStringLiteral("c");
    int writes = 0;
    // This callback does not report back, so the sync hears of "c" once, below, and has to
    // remember it through the lists that lack it.
    NearbySelectionSync sync(model, [&](const std::optional<QString> &id) {
        ++writes;
        selectedID = id;
    });
    sync.selectedIDChanged(selectedID);

    model.setRepeaters(list(QStringLiteral("ab")));
    QVERIFY(sync.selectionModel()->selectedRows().isEmpty());
    model.setRepeaters(list(QStringLiteral("xyz")));
    model.setRepeaters({});
    model.setRepeaters(list(QStringLiteral("dcba")));
    QCOMPARE(writes, 0);
    QCOMPARE(selectedID, std::optional<QString>(QStringLiteral("c")));
    // "c" was at row 2 and returns at row 1, so it is found again by id and not by its old row.
    QCOMPARE(sync.selectionModel()->selectedRows().value(0).row(), 1);
}

QTEST_GUILESS_MAIN(NearbyListModelTest)
#include "NearbyListModelTest.moc"
