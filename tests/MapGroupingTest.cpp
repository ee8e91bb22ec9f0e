/*
 * Checks how repeater records are gathered into the groups a map draws, and the projection and
 * zoom arithmetic underneath. Small builders place records at chosen map points by running the
 * projection backwards, and a wrapper calls the grouping and hands back a plain list. Many cases
 * share one fixed view with cells 131072 map points wide, so a group id such as
 * group:131072.0:12:43 can be worked out by hand from its members' positions. Later cases compare
 * prepared indexes with plain lists, count the calls to a cancellation check, and match the
 * command line's JSON against a direct call.
 */
#include "core/RepeaterCacheForm.h"
#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using namespace MapProjection;
using namespace Qt::StringLiterals;

namespace {

// One full turn of longitude: x and x + W lie on the same meridian. One degree is W / 360, about
// 745,654 map points, which is the factor behind the antimeridian cases further down.
constexpr double W = kMapWorldWidth;

// Text fields are filled with non-empty values so that a later test can alter or clear any one of
// them and be sure the record really changed. Records built with different ids also differ in
// callsign, since it is derived from the id.
MacRepeater repeater(const QString &id, double latitude, double longitude)
{
    MacRepeater r;
    r.id = id;
    r.callsign = QStringLiteral("W1") + id.toUpper();
    r.city = QStringLiteral("Town");
    r.frequency = 146940000;
    r.offset = -600000;
    r.latitude = latitude;
    r.longitude = longitude;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    r.encode = QStringLiteral("100.0");
    r.decode = QStringLiteral("100.0");
    r.notes = QStringLiteral("Notes");
    r.pageURL = QStringLiteral("https://example.invalid/repeaters/1");
    return r;
}

// A repeater standing at a map point (through the inverse projection).
MacRepeater repeaterAt(const QString &id, double x, double y)
{
    // The position makes a round trip: to degrees here, and back to map points when the record is
    // grouped. Rounding can shift it slightly, so the tests compare such points within 1e-3 and
    // keep them away from exact cell borders.
    const GeoCoordinate c = coordinate({x, y});
    return repeater(id, c.latitude, c.longitude);
}

// Keys the groups by id so that a test can look one up without relying on the order of the list.
// An id that occurs twice is reported, and the later group then replaces the earlier one, so the
// table ends up smaller than the list.
QHash<QString, MapRepeaterGroup> byID(const MapRepeaterGroupList &groups)
{
    QHash<QString, MapRepeaterGroup> table;
    for (const MapRepeaterGroup &group : groups) {
        if (table.contains(group.id()))
            qWarning("duplicate group id %s", qPrintable(group.id()));
        table.insert(group.id(), group);
    }
    return table;
}

// Keeps the order of the group's members, so comparing the result with a list checks the order as
// well as the contents.
QStringList memberIDs(const MapRepeaterGroup &group)
{
    QStringList ids;
    for (const MacRepeater &member : group.members())
        ids << member.id;
    return ids;
}

// The selection comes last here so that it can be left out, while groupRepeaters takes it second.
// No cancellation check is passed on, so an empty optional can only be an error, and the run is
// aborted before it would be dereferenced.
MapRepeaterGroupList group(const MacRepeaterList &records, const MapRect &rect, double viewWidth,
                           const std::optional<QString> &selected = std::nullopt)
{
    auto groups = groupRepeaters(records, selected, rect, viewWidth);
    if (!groups)
        qFatal("grouping cancelled without a cancellation check");
    return *groups;
}

// 1,000,000 map points wide in an 800-point view: cells of 131072 map points.
const MapRect kView{10 * 131072.0, 40 * 131072.0, 1000000, 800000};
// Must stay in step with kView and the view width of 800: 1000000 / 800 * 64 = 80000, and the next
// power of two is 131072. In these cells kView covers columns 10 to 17 and rows 40 to 46, the last
// of each only in part. Another width can change the cell size, and with it the group ids written
// out in the tests.
constexpr double kCell = 131072;

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data runs first and fills
// the table for the slot of the same name, which is then called once per row and reads the columns
// with QFETCH. Column names and types must therefore agree between the two.
class MapGroupingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void projectsLikeTheMapPlane_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("origin of coordinates") << 0.0 << 0.0 << W / 2 << W / 2;
        QTest::newRow("antimeridian west") << 0.0 << -180.0 << 0.0 << W / 2;
        // Both antimeridian rows name the same meridian but must stay apart: -180 gives x = 0 and
        // 180 gives x = W, and each has to come back with its own sign.
        QTest::newRow("antimeridian east") << 0.0 << 180.0 << W << W / 2;
        // The Mercator square's northern edge.
        QTest::newRow("north edge") << 85.0511287798066 << 90.0 << W * 0.75 << 0.0;
        // x grows eastwards and y grows southwards. Longitude -90 gives (-90 + 180) / 360 = 0.25
        // of the width, and the southern edge is at y = W.
        QTest::newRow("south edge") << -85.0511287798066 << -90.0 << W * 0.25 << W;
    }
    void projectsLikeTheMapPlane()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, x);
        QFETCH(double, y);
        const MapPoint p = mapPoint(latitude, longitude);
        QVERIFY2(std::abs(p.x - x) < 1e-3 && std::abs(p.y - y) < 1e-3,
                 qPrintable(QStringLiteral("%1 %2").arg(p.x, 0, 'f', 4).arg(p.y, 0, 'f', 4)));
        const GeoCoordinate back = coordinate(p);
        QVERIFY(std::abs(back.latitude - latitude) < 1e-9);
        QVERIFY(std::abs(back.longitude - longitude) < 1e-9);
    }

    void polesAndBadLatitudesCannotBePlaced()
    {
        // Mercator's y runs to infinity at the poles and has no meaning beyond them. The test
        // accepts an infinity or a NaN in either coordinate, so callers have to check that a point
        // is finite before using it.
        for (const double latitude : {90.0, -90.0, 90.5, std::numeric_limits<double>::quiet_NaN()}) {
            const MapPoint p = mapPoint(latitude, 10);
            QVERIFY2(!std::isfinite(p.x) || !std::isfinite(p.y), qPrintable(QString::number(latitude)));
        }
        // One map point spans about 0.15 m at the equator (40,075 km over 2^28 points).
        QVERIFY(std::abs(metersPerMapPoint(0) - 40075016.686 / W) < 1e-6);
        // The scale shrinks with the cosine of the latitude, and cos 60° is 0.5, so a map point
        // there spans half as many metres as at the equator.
        QVERIFY(std::abs(metersPerMapPoint(60) - metersPerMapPoint(0) / 2) < 1e-9);
    }

    void cellSizeFollowsTheZoom_data()
    {
        QTest::addColumn<double>("visibleWidth");
        QTest::addColumn<double>("viewWidth");
        QTest::addColumn<double>("cellSize");
        // The cell size is the number of map points under 64 screen points, rounded up to a power
        // of two. Here 1000000 / 800 * 64 = 80000 lies between 65536 and 131072, so the cell is
        // 131072.
        QTest::newRow("80,000 points per 64 screen points") << 1000000.0 << 800.0 << 131072.0;
        QTest::newRow("exact power of two") << 1048576.0 << 64.0 << 1048576.0;
        // An exact power is kept as it is, but one map point more doubles the cell: 1048577 / 64 *
        // 64 is just over 2^20, so the result is 2^21.
        QTest::newRow("just above a power of two") << 1048577.0 << 64.0 << 2097152.0;
        // 10 / 1000 * 64 = 0.64 would round up to 1 as a power of two with exponent 0, so the row
        // pins the result at 1 where the raw value falls below it.
        QTest::newRow("less than one point per 64 screen points") << 10.0 << 1000.0 << 1.0;
        QTest::newRow("whole world, small view") << W << 300.0 << 67108864.0;
    }
    void cellSizeFollowsTheZoom()
    {
        QFETCH(double, visibleWidth);
        QFETCH(double, viewWidth);
        QFETCH(double, cellSize);
        // The leading :: is needed because the fetched local variable cellSize hides the function
        // of the same name.
        QCOMPARE(::cellSize(visibleWidth, viewWidth), cellSize);
    }

    void emptyInputsGiveNoGroups_data()
    {
        QTest::addColumn<MacRepeaterList>("records");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("viewWidth");
        const MacRepeaterList one{repeaterAt(QStringLiteral("a"), kView.midX(), kView.midY())};
        // Each ordered comparison with NaN is false, so a test such as width <= 0 lets it through.
        // The NaN rows make sure that such a size is turned away as well.
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("no records") << MacRepeaterList{} << kView.width << kView.height << 800.0;
        QTest::newRow("view of width 0") << one << kView.width << kView.height << 0.0;
        QTest::newRow("negative view width") << one << kView.width << kView.height << -800.0;
        QTest::newRow("NaN view width") << one << kView.width << kView.height << nan;
        QTest::newRow("empty rectangle width") << one << 0.0 << kView.height << 800.0;
        QTest::newRow("empty rectangle height") << one << kView.width << 0.0 << 800.0;
        QTest::newRow("NaN rectangle width") << one << nan << kView.height << 800.0;
    }
    void emptyInputsGiveNoGroups()
    {
        QFETCH(MacRepeaterList, records);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, viewWidth);
        const MapRect rect{kView.x, kView.y, width, height};
        // Even the selection gets no group when there is nothing to draw into.
        QVERIFY(group(records, rect, viewWidth, QStringLiteral("a")).isEmpty());
    }

    void loneAndSharedCells()
    {
        // Cell (12, 43) holds b, c and d in this input order; a and e are alone in theirs.
        const double x0 = 12 * kCell;
        // Members are expected in input order, d, b, c, and not sorted by id or position. The
        // offsets are chosen so that the mean and the middle of the bounds differ: y is 7000, 3000
        // and 2000, with mean 4000 but middle 4500.
        const double y0 = 43 * kCell;
        const MacRepeaterList records{
            repeaterAt(QStringLiteral("a"), 11 * kCell + 500, y0 + 500),
            repeaterAt(QStringLiteral("d"), x0 + 9000, y0 + 7000),
            repeaterAt(QStringLiteral("b"), x0 + 1000, y0 + 3000),
            repeaterAt(QStringLiteral("e"), 13 * kCell + 10, y0 + 10),
            repeaterAt(QStringLiteral("c"), x0 + 5000, y0 + 2000),
        };
        // Five records give three groups: one for the shared cell, and one each for a and e. A
        // group with a single member carries that member's own id instead of a cell id.
        const auto groups = byID(group(records, kView, 800));
        QCOMPARE(groups.size(), 3);

        QVERIFY(groups.contains(QStringLiteral("a")));
        QVERIFY(groups.contains(QStringLiteral("e")));
        // The id is made of the cell size, the column and the row. Looking up a missing key in a
        // QHash yields a default-constructed group, so a wrong id shows up in the member
        // comparison below.
        const MapRepeaterGroup shared = groups.value(QStringLiteral("group:131072.0:12:43"));
        QCOMPARE(memberIDs(shared), (QStringList{"d", "b", "c"}));
        QCOMPARE(shared.memberCount(), 3);

        // Bounds hold every member's point; the pin stands at their mean.
        const MapRect bounds = shared.bounds();
        // The left edge comes from b at 1000 and the right edge from d at 9000, giving a width of
        // 8000. The top comes from c at 2000 and the bottom from d at 7000, giving a height of
        // 5000.
        QVERIFY(std::abs(bounds.x - (x0 + 1000)) < 1e-3);
        QVERIFY(std::abs(bounds.y - (y0 + 2000)) < 1e-3);
        QVERIFY(std::abs(bounds.width - 8000) < 1e-3);
        QVERIFY(std::abs(bounds.height - 5000) < 1e-3);
        const MapPoint pin = mapPoint(shared.coordinate());
        // The mean of 9000, 1000 and 5000 is 5000, and the mean of 7000, 3000 and 2000 is 4000.
        // The mean is taken in map points, so it is the projected pin that is compared and not an
        // average of degrees.
        QVERIFY(std::abs(pin.x - (x0 + 5000)) < 1e-3);
        QVERIFY(std::abs(pin.y - (y0 + 4000)) < 1e-3);

        // One member: a 1 x 1 rectangle at its point, and the pin exactly there.
        const MapRepeaterGroup alone = groups.value(QStringLiteral("a"));
        QCOMPARE(alone.memberCount(), 1);
        const MapPoint a = mapPoint(records[0].latitude, records[0].longitude);
        QCOMPARE(alone.bounds(), (MapRect{a.x, a.y, 1, 1}));
        QVERIFY(std::abs(alone.coordinate().latitude - records[0].latitude) < 1e-12);
        QVERIFY(std::abs(alone.coordinate().longitude - records[0].longitude) < 1e-12);
    }

    void negativeCellIndexes()
    {
        // A view over the western copy of the world: x below 0 gives negative cell numbers.
        const MapRect view{-2 * kCell - 200000, 40 * kCell, 1000000, 800000};
        const MacRepeaterList records{repeaterAt(QStringLiteral("a"), W - 2 * kCell + 100, 40 * kCell + 100),
                                      repeaterAt(QStringLiteral("b"), W - 2 * kCell + 200, 40 * kCell + 200)};
        const auto groups = byID(group(records, view, 800));
        QCOMPARE(groups.keys(), QStringList{"group:131072.0:-2:40"});
    }

    void searchAreaReachesFifteenPercentBeyondTheView_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("included");
        // The margins are 150000 map points to the sides and 120000 above and below, so the left
        // limit is 1310720 - 150000 = 1160720. The rows stay 5 points off each limit, well clear
        // of the rounding in repeaterAt.
        const double left = kView.minX() - 0.15 * kView.width;
        const double right = kView.maxX() + 0.15 * kView.width;
        const double top = kView.minY() - 0.15 * kView.height;
        const double bottom = kView.maxY() + 0.15 * kView.height;
        QTest::newRow("inside the view") << kView.midX() << kView.midY() << true;
        QTest::newRow("in the left margin") << left + 5 << kView.midY() << true;
        QTest::newRow("beyond the left margin") << left - 5 << kView.midY() << false;
        QTest::newRow("in the right margin") << right - 5 << kView.midY() << true;
        QTest::newRow("beyond the right margin") << right + 5 << kView.midY() << false;
        QTest::newRow("in the top margin") << kView.midX() << top + 5 << true;
        QTest::newRow("beyond the top margin") << kView.midX() << top - 5 << false;
        QTest::newRow("in the bottom margin") << kView.midX() << bottom - 5 << true;
        QTest::newRow("beyond the bottom margin") << kView.midX() << bottom + 5 << false;
        QTest::newRow("beyond a corner") << left - 5 << top - 5 << false;
    }
    void searchAreaReachesFifteenPercentBeyondTheView()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, included);
        const auto groups = group({repeaterAt(QStringLiteral("a"), x, y)}, kView, 800);
        // There is one record and no selection, so the number of groups tells directly whether the
        // record was inside the search area.
        QCOMPARE(groups.size(), included ? 1 : 0);
    }

    void selectedRepeaterGetsItsOwnGroup()
    {
        const double x0 = 12 * kCell;
        const double y0 = 43 * kCell;
        const MacRepeaterList records{
            repeaterAt(QStringLiteral("a"), x0 + 100, y0 + 100),
            repeaterAt(QStringLiteral("b"), x0 + 200, y0 + 200),
            repeaterAt(QStringLiteral("c"), x0 + 300, y0 + 300),
            repeater(QStringLiteral("far"), -33.9, 151.2), // far outside the view
            repeater(QStringLiteral("other far"), -34.0, 151.3),
        };
        // Selected inside a crowded cell: taken out of the cell's group.
        auto groups = byID(group(records, kView, 800, QStringLiteral("b")));
        QCOMPARE(groups.size(), 2);
        QCOMPARE(memberIDs(groups.value(QStringLiteral("group:131072.0:12:43"))), (QStringList{"a", "c"}));
        QCOMPARE(memberIDs(groups.value(QStringLiteral("b"))), QStringList{"b"});

        // Selected far away: its own group even though everything else there is left out.
        groups = byID(group(records, kView, 800, QStringLiteral("far")));
        // The cell's group now keeps a, b and c, and the selected record adds the second group.
        // The other far record shows that only the selection escapes the search area.
        QCOMPARE(groups.size(), 2);
        const MapRepeaterGroup far = groups.value(QStringLiteral("far"));
        QCOMPARE(memberIDs(far), QStringList{"far"});
        QVERIFY(std::abs(far.coordinate().latitude + 33.9) < 1e-9);
        QVERIFY(std::abs(far.coordinate().longitude - 151.2) < 1e-9);

        // The id is compared exactly: no prefix or case match.
        QCOMPARE(group(records, kView, 800, QStringLiteral("B")).size(), 1);
        QCOMPARE(group(records, kView, 800, QStringLiteral("fa")).size(), 1);
        QCOMPARE(group(records, kView, 800, QString()).size(), 1);
    }

    void recordsSharingTheSelectedIDFormOneGroup()
    {
        const MacRepeaterList records{repeaterAt(QStringLiteral("x"), kView.midX(), kView.midY()),
                                      repeater(QStringLiteral("dup"), 10, 20),
                                      repeater(QStringLiteral("dup"), -10, -20)};
        const auto groups = byID(group(records, kView, 800, QStringLiteral("dup")));
        QCOMPARE(groups.size(), 2);
        // Two members cannot go under a single record's id, so the group gets an id with the word
        // selected in place of the row and column. Both records lie outside the view, yet both are
        // kept, in input order.
        const MapRepeaterGroup selected = groups.value(QStringLiteral("group:131072.0:selected:dup"));
        QCOMPARE(selected.memberCount(), 2);
        QCOMPARE(selected.member(0), records[1]);
        QCOMPARE(selected.member(1), records[2]);
    }

    void unplaceableRecordsAreLeftOut()
    {
        const MacRepeaterList records{repeater(QStringLiteral("pole"), 90, 0),
                                      repeater(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN(), 0),
                                      repeaterAt(QStringLiteral("ok"), kView.midX(), kView.midY())};
        // A huge view that would take in the pole if it had a finite point.
        const MapRect everything{-W, -W, 3 * W, 3 * W};
        QCOMPARE(byID(group(records, everything, 800)).keys(), QStringList{"ok"});
        // Left out even when selected; the record after it still counts as selected.
        QCOMPARE(group(records, kView, 800, QStringLiteral("pole")).size(), 1);
        MacRepeaterList withSelectedAfter = records;
        // Same id as the first record but with a latitude that can be placed. If the first one
        // were counted too, the group would have two members and a different id, and the lookup by
        // the plain id would not find it.
        withSelectedAfter.append(repeater(QStringLiteral("pole"), 45, 0));
        const auto groups = byID(group(withSelectedAfter, kView, 800, QStringLiteral("pole")));
        QCOMPARE(groups.value(QStringLiteral("pole")).member(0).latitude, 45.0);
    }

    void wrapsAcrossTheAntimeridian_data()
    {
        QTest::addColumn<double>("viewLongitude");
        QTest::addColumn<double>("repeaterLongitude");
        QTest::newRow("view west of the line, repeater east") << -179.9 << 179.9;
        QTest::newRow("view east of the line, repeater west") << 179.9 << -179.9;
    }
    void wrapsAcrossTheAntimeridian()
    {
        QFETCH(double, viewLongitude);
        QFETCH(double, repeaterLongitude);
        const MapPoint centre = mapPoint(-17, viewLongitude);
        // For the first row, centre.x is 0.1 degrees or about 74565, so the view reaches from
        // about -125435 to 274565. The record at 179.9 has x near W and is found only when moved
        // west by W, to about -74565.
        const MapRect view{centre.x - 200000, centre.y - 150000, 400000, 300000};
        const MacRepeaterList records{repeater(QStringLiteral("a"), -17.001, repeaterLongitude),
                                      repeater(QStringLiteral("b"), -17.002, repeaterLongitude)};
        // 400000 / 10 * 64 = 2560000 rounds up to cells of 4194304, so the two close records fall
        // into one cell.
        const auto groups = group(records, view, 10); // cells coarser than the view
        QCOMPARE(groups.size(), 1);
        const MapRepeaterGroup g = groups.first();
        QCOMPARE(g.memberCount(), 2);
        // The bounds lie next to the view, on the neighbouring copy of the world.
        QVERIFY2(std::abs(g.bounds().midX() - centre.x) < 200000, qPrintable(QString::number(g.bounds().x, 'f')));
        // The pin is brought back into the world.
        QVERIFY(std::abs(g.coordinate().longitude - repeaterLongitude) < 1e-6);
        const MapPoint pin = mapPoint(g.coordinate());
        // x = W is excluded because it is the same meridian as x = 0, so each place in the world
        // has just one pin position.
        QVERIFY(pin.x >= 0 && pin.x < W);
    }

    void groupBeyondTheWorldEdgeStandsInTheWorld_data()
    {
        QTest::addColumn<double>("viewLongitude");
        QTest::addColumn<double>("firstLongitude");
        QTest::addColumn<double>("secondLongitude");
        QTest::addColumn<double>("pinLongitude");
        // The members' mean falls west of x = 0 or east of x = W.
        QTest::newRow("wrapped west of the world") << -180.0 << 179.0 << 179.5 << 179.25;
        QTest::newRow("wrapped east of the world") << 180.0 << -179.0 << -179.5 << -179.25;
        // The members lie at W - 745654 and W + 372827, so their mean is W - 186413, a quarter of
        // a degree west of the line, or 179.75. Averaging the longitudes themselves would give
        // -0.25, on the other side of the world.
        QTest::newRow("across the line, mean east of it") << 180.0 << 179.0 << -179.5 << 179.75;
        QTest::newRow("across the line, mean west of it") << 180.0 << 179.5 << -179.0 << -179.75;
    }
    void groupBeyondTheWorldEdgeStandsInTheWorld()
    {
        QFETCH(double, viewLongitude);
        QFETCH(double, firstLongitude);
        QFETCH(double, secondLongitude);
        QFETCH(double, pinLongitude);
        // Cells wider than the world, so x = W runs through the middle of one.
        const MapPoint centre = mapPoint(0, viewLongitude);
        const MapRect view{centre.x - 4000000, centre.y - 3000000, 8000000, 6000000};
        // 8000000 / 1 * 64 = 512000000 rounds up to 2^29, twice the world's width of 2^28. Cell 0
        // then spans 0 to 2W, so members on both sides of x = W share it.
        QVERIFY(::cellSize(view.width, 1) > W);
        const MacRepeaterList records{repeater(QStringLiteral("first"), 0.1, firstLongitude),
                                      repeater(QStringLiteral("second"), 0.2, secondLongitude)};
        const auto groups = group(records, view, 1);
        QCOMPARE(groups.size(), 1);
        const GeoCoordinate c = groups.first().coordinate();
        QVERIFY2(std::abs(c.longitude - pinLongitude) < 1e-6, qPrintable(QString::number(c.longitude, 'f', 8)));
        const MapPoint pin = mapPoint(c);
        QVERIFY(pin.x >= 0 && pin.x < W);
        // The bounds keep the wrapped points: one of them lies outside 0..W.
        QVERIFY(groups.first().bounds().minX() < 0 || groups.first().bounds().maxX() > W);
    }

    void idsAndSignaturesAreStable()
    {
        MacRepeaterList records;
        // The steps reach at most 976000 across and 708299 down, so all the records lie within
        // kView. Adding i to y keeps records with the same remainders apart.
        for (int i = 0; i < 300; ++i)
            records.append(repeaterAt(QStringLiteral("r%1").arg(i), kView.x + (i % 17) * 61000.0,
                                      kView.y + (i % 13) * 59000.0 + i));
        const auto first = byID(group(records, kView, 800, QStringLiteral("r7")));
        const auto second = byID(group(records, kView, 800, QStringLiteral("r7")));
        QCOMPARE(first.size(), second.size());
        // Guards the loop below, which would pass without comparing anything if there were no
        // groups.
        QVERIFY(first.size() > 10);
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QVERIFY(second.value(it.key()) == it.value());

        // A prepared index gives the same groups as the plain list, and so does appending
        // the selection to an index that lacks it.
        const MapRepeaterIndex index(records.mid(0, 299));
        QVERIFY(!index.containsID(u"r299"));
        // The last record goes back to the end, where it stood in the full list. Member order is
        // part of a group's signature, so appending matches the plain list only because the
        // position is the same.
        const auto appended =
            byID(*groupRepeaters(index.withAppended(records.last()), QStringLiteral("r7"), kView, 800));
        const auto plain = byID(group(records, kView, 800, QStringLiteral("r7")));
        QCOMPARE(appended.keys(), plain.keys());
        for (auto it = plain.cbegin(); it != plain.cend(); ++it)
            QVERIFY(appended.value(it.key()) == it.value());
    }

    // A map set picked from the data is narrowed from the data's index instead of being
    // prepared again; both ways must give the same index and the same groups.
    void narrowedIndexMatchesAFreshOne_data()
    {
        QTest::addColumn<QList<quint32>>("positions");
        QList<quint32> everyThird;
        for (quint32 i = 0; i < 300; i += 3)
            everyThird << i;
        QList<quint32> descending;
        // The counter is unsigned, so it is tested before it is decreased: the body sees 299 down
        // to 0 and the loop ends there. A condition of i >= 0 would always hold.
        for (quint32 i = 300; i-- > 0;)
            descending << i;
        QTest::newRow("every third, in order") << everyThird;
        QTest::newRow("all, reversed") << descending;
        // Position 4 is picked twice, and position 299 holds a record with the id r9. Position 5
        // holds the record that cannot be placed, so it must keep its slot in the index without a
        // usable point.
        QTest::newRow("duplicate ids, shuffled") << QList<quint32>{299, 4, 150, 5, 4, 7};
        QTest::newRow("none") << QList<quint32>{};
    }
    void narrowedIndexMatchesAFreshOne()
    {
        QFETCH(QList<quint32>, positions);
        MacRepeaterList records;
        for (int i = 0; i < 300; ++i)
            records.append(repeaterAt(QStringLiteral("r%1").arg(i % 290), kView.x + (i % 17) * 61000.0,
                                      kView.y + (i % 13) * 59000.0 + i));
        // Set before the selection and the index are built. Writing through operator[] later would
        // detach the list from copies sharing its storage, and the index would no longer count as
        // prepared for it.
        records[5].latitude = std::numeric_limits<double>::quiet_NaN(); // cannot be placed
        const RepeaterSelection selection(records, {positions.cbegin(), positions.cend()});

        const MapRepeaterIndex whole{RepeaterSelection(records)};
        QVERIFY(whole.preparedFor(records));
        QVERIFY(!whole.preparedFor(records.mid(1)));
        MacRepeaterList newData = records; // equal records, but another list: new data
        // Copying a Qt list only shares its storage. Detaching forces a separate buffer, so this
        // shows that an index is matched by the list it was made from and not by comparing
        // records.
        newData.detach();
        QVERIFY(!whole.preparedFor(newData));
        const auto narrowed = whole.select(selection, {});
        QVERIFY(narrowed);
        const MapRepeaterIndex fresh(selection);
        QCOMPARE(narrowed->size(), fresh.size());
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            QCOMPARE(&narrowed->record(i), &fresh.record(i)); // the same record of the same list
            QCOMPARE(narrowed->recordHash(i), fresh.recordHash(i));
            const MapPoint a = narrowed->point(i);
            const MapPoint b = fresh.point(i);
            // NaN is not equal to itself, so the record without a point needs its own branch. The
            // other points must agree exactly, because narrowing is meant to reuse the prepared
            // values.
            QVERIFY((std::isnan(a.x) && std::isnan(b.x)) || (a.x == b.x && a.y == b.y));
        }
        // Covers ids that occur twice in the data, ids that occur once and ids that do not occur
        // at all. The positions returned count within the selection, so they have to follow its
        // order and its repeats.
        for (const QString &id : {u"r0"_s, u"r4"_s, u"r7"_s, u"r9"_s, u"r150"_s, u"r299"_s, u"nobody"_s})
            QCOMPARE(narrowed->positionsOf(id), fresh.positionsOf(id));

        const auto expected = byID(*groupRepeaters(fresh, u"r7"_s, kView, 800));
        const auto actual = byID(*groupRepeaters(*narrowed, u"r7"_s, kView, 800));
        QCOMPARE(actual.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY(actual.value(it.key()) == it.value());

        int calls = 0;
        // The check asks to stop on its first call, so a selection with entries must come back
        // empty-handed. With nothing to pick there may be no occasion to ask, so either result is
        // accepted for the last row.
        QVERIFY(!whole.select(selection, [&calls] { return ++calls >= 1; }) || positions.isEmpty());
    }

    void changingOneFieldChangesOnlyItsGroupsSignature_data()
    {
        QTest::addColumn<int>("field");
        // The order must match the case numbers in the test's switch, and the loop count below
        // must match the length. A field added to the signature needs an entry in all three
        // places.
        const char *names[] = {"id",          "callsign", "city",   "frequency", "offset", "latitude", "longitude",
                               "operational", "mode",     "encode", "decode",    "notes",  "isGMRS",   "pageURL"};
        for (int i = 0; i < 14; ++i)
            QTest::newRow(names[i]) << i;
    }
    void changingOneFieldChangesOnlyItsGroupsSignature()
    {
        QFETCH(int, field);
        // Two crowded cells; the change is made to the middle member of the first.
        const double y = 43 * kCell + 100;
        MacRepeaterList records{
            repeaterAt(QStringLiteral("a"), 12 * kCell + 100, y), repeaterAt(QStringLiteral("b"), 12 * kCell + 200, y),
            repeaterAt(QStringLiteral("c"), 12 * kCell + 300, y), repeaterAt(QStringLiteral("d"), 14 * kCell + 100, y),
            repeaterAt(QStringLiteral("e"), 14 * kCell + 200, y)};
        const auto before = byID(group(records, kView, 800));
        // Taken after the first grouping. Non-const access detaches the list if its storage is
        // shared, so a copy sharing it keeps the old values.
        MacRepeater &r = records[1];
        switch (field) {
        case 0:
            r.id += u'x';
            break;
        case 1:
            r.callsign += u'x';
            break;
        case 2:
            r.city += u'x';
            break;
        case 3:
            r.frequency += 1;
            break;
        case 4:
            r.offset += 1;
            break;
        case 5:
            // Large enough to change the stored double, yet it moves the point by far less than
            // one map point. The record stays in its cell, so only the signature can show the
            // change.
            r.latitude += 1e-9;
            break;
        case 6:
            r.longitude += 1e-9;
            break;
        case 7:
            r.operational = !r.operational;
            break;
        case 8:
            r.mode += u'x';
            break;
        case 9:
            r.encode += u'x';
            break;
        case 10:
            r.decode += u'x';
            break;
        case 11:
            r.notes += u'x';
            break;
        case 12:
            r.isGMRS = !r.isGMRS;
            break;
        case 13:
            r.pageURL.clear();
            break;
        }
        const auto after = byID(group(records, kView, 800));
        // The cell ids do not change even when a member's own id does, because both groups have
        // more than one member and are named after their cells.
        QCOMPARE(after.keys(), before.keys());
        const QString changed = QStringLiteral("group:131072.0:12:43");
        const QString unchanged = QStringLiteral("group:131072.0:14:43");
        QVERIFY(after.value(changed).signature() != before.value(changed).signature());
        QCOMPARE(after.value(unchanged).signature(), before.value(unchanged).signature());
    }

    void signatureCoversOrderAndCount()
    {
        const MacRepeater a = repeater(QStringLiteral("a"), 1, 1);
        // Same position as a, so the two differ only in id and callsign, and swapping them can be
        // noticed only through the order in which the records are folded in.
        const MacRepeater b = repeater(QStringLiteral("b"), 1, 1);
        const qint64 ab = MapRepeaterGroup::signatureOf({a, b});
        QCOMPARE(MapRepeaterGroup::signatureOf({a, b}), ab);
        QVERIFY(MapRepeaterGroup::signatureOf({b, a}) != ab);
        QVERIFY(MapRepeaterGroup::signatureOf({a, b, b}) != ab);
        // Repeating a record must change the result, so a way of combining in which equal records
        // cancel each other out would fail here.
        QVERIFY(MapRepeaterGroup::signatureOf({a}) != MapRepeaterGroup::signatureOf({a, a}));
        QVERIFY(MapRepeaterGroup::signatureOf({}) != MapRepeaterGroup::signatureOf({a}));
        // The grouping folds the same signature as the member list gives.
        const auto groups = group({repeaterAt(QStringLiteral("a"), kView.midX(), kView.midY()),
                                   repeaterAt(QStringLiteral("b"), kView.midX() + 1, kView.midY())},
                                  kView, 800);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first().signature(), MapRepeaterGroup::signatureOf(groups.first().members()));
    }

    void cancellationStopsTheGrouping_data()
    {
        QTest::addColumn<int>("cancelOnCall");
        QTest::newRow("before the first record") << 1;
        // The loop over the records asks at 0, 128, 256, 384 and 512, so the fifth call comes
        // half-way through.
        QTest::newRow("part-way through the records") << 5;
        // The loop asks at 0, 128 and so on up to 896, which makes 8 calls. The ninth is the first
        // one made while the groups are built.
        QTest::newRow("while building the groups") << 9; // 1000 records: 8 checks in the loop
    }
    void cancellationStopsTheGrouping()
    {
        QFETCH(int, cancelOnCall);
        MacRepeaterList records;
        for (int i = 0; i < 1000; ++i)
            records.append(repeaterAt(QStringLiteral("r%1").arg(i), kView.x + i * 900.0, kView.y + i * 700.0));
        const MapRepeaterIndex index(records);
        int calls = 0;
        const auto cancelled = groupRepeaters(index, std::nullopt, kView, 800, [&] { return ++calls >= cancelOnCall; });
        QVERIFY(!cancelled.has_value());
        // Equality shows that the work stops at the first yes and does not ask again.
        QCOMPARE(calls, cancelOnCall);

        // Not cancelled: asked every 128 records and once per group.
        calls = 0;
        // The counter never falls below zero, so this check only counts and never cancels.
        const auto groups = groupRepeaters(index, std::nullopt, kView, 800, [&] { return ++calls < 0; });
        QVERIFY(groups.has_value());
        QCOMPARE(calls, 8 + groups->size());
    }
    void commandLinePrintsGroupsSortedByID()
    {
        const MacRepeaterList records{
            repeaterAt(QStringLiteral("zulu"), 12 * kCell + 100, 43 * kCell + 100),
            repeaterAt(QStringLiteral("mike"), 12 * kCell + 900, 43 * kCell + 400),
            repeaterAt(QStringLiteral("alpha"), 14 * kCell + 100, 43 * kCell + 100),
            repeater(QStringLiteral("far \"quoted\""), -33.9, 151.2),
        };
        // Fixed notation avoids exponents, and the numbers of kView are whole, so the command line
        // receives the same rectangle as the direct call below.
        const QString rect = QStringLiteral("%1,%2,%3,%4")
                                 .arg(kView.x, 0, 'f')
                                 .arg(kView.y, 0, 'f')
                                 .arg(kView.width, 0, 'f')
                                 .arg(kView.height, 0, 'f');
        const auto result =
            TestSupport::runCli({QStringLiteral("group"), QStringLiteral("--rect"), rect,
                                 QStringLiteral("--view-width"), QStringLiteral("800"), QStringLiteral("--selected"),
                                 QStringLiteral("far \"quoted\""), QStringLiteral("-")},
                                RepeaterCacheForm::writeRecordArray(records));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QJsonParseError error;
        const QJsonArray printed = QJsonDocument::fromJson(result.out, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);

        const auto expected = byID(group(records, kView, 800, QStringLiteral("far \"quoted\"")));
        QStringList ids;
        for (const QJsonValue &value : printed)
            ids << value[u"id"].toString();
        // Groups are sorted by id, while the members inside a group keep input order: zulu stays
        // before mike, as the last check shows. The record alpha is alone in column 14 and so goes
        // by its own id.
        QCOMPARE(ids, (QStringList{"alpha", "far \"quoted\"", "group:131072.0:12:43"}));
        for (const QJsonValue &value : printed) {
            const QJsonObject object = value.toObject();
            const MapRepeaterGroup g = expected.value(object[u"id"].toString());
            QStringList members;
            for (const QJsonValue &member : object[u"members"].toArray())
                members << member.toString();
            QCOMPARE(members, memberIDs(g));
            // Numbers are printed so that they read back exactly.
            QCOMPARE(object[u"latitude"].toDouble(), g.coordinate().latitude);
            QCOMPARE(object[u"longitude"].toDouble(), g.coordinate().longitude);
            const QJsonArray bounds = object[u"bounds"].toArray();
            QCOMPARE(bounds.size(), 4);
            QCOMPARE((MapRect{bounds[0].toDouble(), bounds[1].toDouble(), bounds[2].toDouble(), bounds[3].toDouble()}),
                     g.bounds());
            // Qt reports any JSON number as a double, so this checks that the signature is printed
            // as a number and not as a string.
            QVERIFY(object[u"signature"].isDouble());
        }
        QCOMPARE(memberIDs(expected.value(QStringLiteral("group:131072.0:12:43"))), (QStringList{"zulu", "mike"}));
    }

    void commandLineRejectsBadInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        const QByteArray records = RepeaterCacheForm::writeRecordArray({repeater(QStringLiteral("a"), 1, 2)});
        const QStringList width{QStringLiteral("--view-width"), QStringLiteral("800")};
        QTest::newRow("three rectangle numbers")
            << (QStringList{"group", "--rect", "1,2,3"} + width + QStringList{"-"}) << records;
        QTest::newRow("rectangle not a number")
            << (QStringList{"group", "--rect", "1,2,3,x"} + width + QStringList{"-"}) << records;
        // inf can be read as a floating-point number, so rejecting text that does not parse is not
        // enough: the values must be finite too.
        QTest::newRow("infinite rectangle")
            << (QStringList{"group", "--rect", "1,2,inf,4"} + width + QStringList{"-"}) << records;
        QTest::newRow("view width not a number")
            << QStringList{"group", "--rect", "1,2,3,4", "--view-width", "wide", "-"} << records;
        QTest::newRow("missing view width") << QStringList{"group", "--rect", "1,2,3,4", "-"} << records;
        // Lacks the final dash, so there is no input argument even though records are supplied on
        // standard input.
        QTest::newRow("missing file") << (QStringList{"group", "--rect", "1,2,3,4"} + width) << records;
        QTest::newRow("unknown option") << (QStringList{"group", "--rect", "1,2,3,4", "--zoom", "3"} + width +
                                            QStringList{"-"})
                                        << records;
        QTest::newRow("not JSON") << (QStringList{"group", "--rect", "1,2,3,4"} + width + QStringList{"-"})
                                  << QByteArray("[{");
        // Well-formed JSON whose elements are numbers instead of objects, so the refusal has to
        // come from reading the records and not from the parser.
        QTest::newRow("not records") << (QStringList{"group", "--rect", "1,2,3,4"} + width + QStringList{"-"})
                                     << QByteArray("[1,2]");
        QTest::newRow("no such file") << (QStringList{"group", "--rect", "1,2,3,4"} + width +
                                          QStringList{"/nonexistent/records.json"})
                                      << QByteArray();
    }
    void commandLineRejectsBadInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        const auto result = TestSupport::runCli(arguments, input);
        QVERIFY(result.exitCode > 0);
        QVERIFY(result.out.isEmpty());
        // A failure prints nothing on standard output and exactly one line on standard error, so a
        // script never mistakes part of a result for a whole one.
        QCOMPARE(result.err.count('\n'), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. Because a class with Q_OBJECT
// is defined in a source file, the moc output has to be included after it.
QTEST_GUILESS_MAIN(MapGroupingTest)
#include "MapGroupingTest.moc"
