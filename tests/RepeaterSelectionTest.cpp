/*
 * Checks that a selection, built from a record list and a list of positions, reads like a list of
 * just the picked records while its source list stays shared. Every test starts from records(),
 * and ids() reads a selection back by iterating over it, so order and iterators are checked
 * together. Equality is about the records, whereas isSharedWith() is about the storage behind
 * them, and the tests keep the two apart.
 */
#include "core/RepeaterSelection.h"

#include <QTest>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace {

// A record's id equals its position, so expected ids can be read straight off the positions:
// records(6)[4] has id "4", callsign "K4" and frequency 146'060'000.
MacRepeaterList records(int count)
{
    MacRepeaterList list;
    for (int i = 0; i < count; ++i) {
        MacRepeater r;
        r.id = QString::number(i);
        r.callsign = u"K%1"_s.arg(i);
        r.frequency = 146'000'000 + i * 15'000;
        list.append(r);
    }
    return list;
}

QStringList ids(const RepeaterSelection &selection)
{
    QStringList result;
    for (const MacRepeater &r : selection)
        result.append(r.id);
    return result;
}

} // namespace

class RepeaterSelectionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void picksInTheGivenOrder()
    {
        const MacRepeaterList all = records(6);
        // Positions 1 and 3 are left out and the rest are unsorted, so a result in source order
        // would fail.
        const RepeaterSelection picked(all, {4, 0, 5, 2});
        QCOMPARE(picked.size(), 4);
        QCOMPARE(ids(picked), (QStringList{u"4"_s, u"0"_s, u"5"_s, u"2"_s}));
        QCOMPARE(picked.first().id, u"4"_s);
        QCOMPARE(picked[2].callsign, u"K5"_s);
        // Random access works with the standard algorithms.
        QCOMPARE(std::distance(picked.begin(), picked.end()), 4);
        QCOMPARE((picked.end() - 1)->id, u"2"_s);
        const auto found =
            std::find_if(picked.cbegin(), picked.cend(), [](const MacRepeater &r) { return r.id == u"5"_s; });
        // Id "5" is the third of 4, 0, 5, 2, hence distance 2.
        QCOMPARE(found - picked.cbegin(), 2);

        const MacRepeaterList list = picked.toList();
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[1], all[0]);
        QCOMPARE(list[3], all[2]);
        QVERIFY(picked.source().isSharedWith(all));
    }

    void aWholeListIsShared()
    {
        const MacRepeaterList all = records(3);
        // No positions are given, so the selection covers the whole list and toList() can return
        // the shared storage.
        const RepeaterSelection whole(all);
        QCOMPARE(whole.size(), 3);
        QVERIFY(whole.toList().isSharedWith(all));
        QCOMPARE(ids(whole), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
        // The same records picked one by one are equal but a list of their own.
        const RepeaterSelection picked(all, {0, 1, 2});
        QVERIFY(picked == whole);
        QVERIFY(!picked.toList().isSharedWith(all));
    }

    void equalityComparesRecords_data()
    {
        QTest::addColumn<QList<quint32>>("left");
        QTest::addColumn<QList<quint32>>("right");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same positions") << QList<quint32>{1, 2} << QList<quint32>{1, 2} << true;
        QTest::newRow("other order") << QList<quint32>{1, 2} << QList<quint32>{2, 1} << false;
        QTest::newRow("prefix") << QList<quint32>{1, 2} << QList<quint32>{1} << false;
        QTest::newRow("both empty") << QList<quint32>{} << QList<quint32>{} << true;
        // Position 3 holds a record equal to position 1's.
        QTest::newRow("equal records elsewhere") << QList<quint32>{1, 2} << QList<quint32>{3, 2} << true;
    }

    void equalityComparesRecords()
    {
        QFETCH(QList<quint32>, left);
        QFETCH(QList<quint32>, right);
        QFETCH(bool, equal);

        MacRepeaterList all = records(3);
        // The ids are now 0, 1, 2, 1, so {1, 2} and {3, 2} both read as 1, 2.
        all.append(all[1]);
        const RepeaterSelection a(all, {left.cbegin(), left.cend()});
        // The right side picks from a separate copy, so nothing is shared between the two.
        MacRepeaterList copy = all;
        // Assigning a QList only adds a reference; without detach() both sides would still use one
        // storage.
        copy.detach();
        const RepeaterSelection b(copy, {right.cbegin(), right.cend()});
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
        QCOMPARE(a == b.toList(), equal);
    }

    void copiesShareEverything()
    {
        // The temporary list ends with this statement, so the selection must hold its own
        // reference to the source used below.
        const RepeaterSelection picked(records(4), {3, 1});
        const RepeaterSelection copy = picked; // NOLINT(performance-unnecessary-copy-initialization)
        QVERIFY(copy.isSharedWith(picked));
        // Same source and same positions, but built separately: equal content does not count as
        // shared.
        QVERIFY(!copy.isSharedWith(RepeaterSelection(picked.source(), {3, 1})));
        QVERIFY(!RepeaterSelection().isSharedWith(picked));
        QVERIFY(RepeaterSelection().isEmpty());
        QCOMPARE(RepeaterSelection().toList(), MacRepeaterList());
    }
};

QTEST_GUILESS_MAIN(RepeaterSelectionTest)
#include "RepeaterSelectionTest.moc"
