/*
 * Tests the repeater search, from its distance function to the ids that filterRepeaters()
 * delivers. Small record lists go through snapshot(), which wraps them in a RepeaterSearchIndex
 * with all kinds shown, and search() reduces the result to ids for comparison. List mode sorts by
 * distance and applies a 50 km radius when the query is blank; map mode keeps the source order and
 * has no radius. Further cases count the cancellation checks, check that lists are shared instead
 * of copied, and pin the format of the map filter key.
 */
#include "core/RepeaterSearch.h"
#include "core/RepeaterSearchIndex.h"
#include "core/SurfaceDistance.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using RepeaterSearch::filterRepeaters;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Hartford, Connecticut.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};
// Length of one degree of latitude on the library's own sphere, so that offsets made from it agree
// with SurfaceDistance.
constexpr double kMetersPerDegree = SurfaceDistance::kEarthRadiusMeters * 3.14159265358979323846 / 180;

// Tests lean on these defaults: the city makes the query "town" match, and the callsign is K plus
// the id, so id "12" becomes "K12". Frequency and offset are in hertz.
MacRepeater repeater(const QString &id, double latitude, double longitude)
{
    MacRepeater r;
    r.id = id;
    r.callsign = QStringLiteral("K") + id.toUpper();
    r.city = QStringLiteral("Town");
    r.frequency = 147000000;
    r.offset = 600000;
    r.latitude = latitude;
    r.longitude = longitude;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    r.encode = QStringLiteral("100.0");
    r.notes = QStringLiteral("Open");
    return r;
}

// A repeater due north of the centre, `meters` away along the meridian.
MacRepeater north(const QString &id, double meters)
{
    return repeater(id, kCenter.latitude + meters / kMetersPerDegree, kCenter.longitude);
}

// All three show flags are on, so only the query and the radius can remove a record unless a test
// changes a flag. The index is built anew on each call, so no preparation carries over from
// another snapshot.
SearchSnapshot snapshot(const MacRepeaterList &records, const QString &query = {}, GeoCoordinate center = kCenter)
{
    SearchSnapshot s;
    s.repeaters = std::make_shared<const RepeaterSearchIndex>(records);
    s.query = query;
    s.center = center;
    s.showAmateur = true;
    s.showGMRS = true;
    s.showUnavailable = true;
    return s;
}

// A template because it serves both a plain record list and the result type of the search; it
// needs nothing but iteration over MacRepeater.
template <typename Records> QStringList ids(const Records &records)
{
    QStringList result;
    for (const MacRepeater &r : records)
        result.append(r.id);
    return result;
}

QStringList search(const SearchSnapshot &s, FilterMode mode = FilterMode::list)
{
    const auto result = filterRepeaters(s, mode);
    // Without a check nothing can cancel the search, so an empty result is a fault. The run is
    // ended here because the QTest macros cannot return from a function with a return value, and
    // the next line dereferences the result.
    if (!result)
        qFatal("search cancelled without a cancellation check");
    return ids(*result);
}

// Independent of the library: the textbook haversine formula.
double haversine(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = 3.14159265358979323846 / 180;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double a =
        std::pow(std::sin(dLat / 2), 2) + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin(dLon / 2), 2);
    // Rounding can lift the root slightly above 1 for nearly antipodal points, where asin would
    // give NaN; hence the limit.
    return 2 * SurfaceDistance::kEarthRadiusMeters * std::asin(std::min(1.0, std::sqrt(a)));
}

// Records for the text and frequency cases, each at its own distance from the centre.
MacRepeaterList textRecords()
{
    // Distances grow with the letter, from 1 km for a to 11 km for k, except for b. Expected lists
    // therefore run alphabetically, with b last.
    MacRepeaterList list;
    MacRepeater a = north(QStringLiteral("a"), 1000);
    a.callsign = QStringLiteral("W1XYZ");
    a.city = QStringLiteral("Hartford");
    a.notes = QString();
    list << a;
    MacRepeater b = repeater(QStringLiteral("b"), 34.05, -118.24); // Los Angeles: far beyond 50 km
    b.callsign = QStringLiteral("K6ABC");
    b.mode = QStringLiteral("DMR");
    // Matches "w1" through its notes, while record a matches through its callsign.
    b.notes = QStringLiteral("Linked with the w1 hub");
    list << b;
    MacRepeater c = north(QStringLiteral("c"), 3000);
    c.city = QStringLiteral("Montréal");
    c.notes = QStringLiteral("Réseau");
    list << c;
    MacRepeater d = north(QStringLiteral("d"), 4000);
    d.city = QStringLiteral("Hauptstraße");
    list << d;
    MacRepeater e = north(QStringLiteral("e"), 5000);
    // Puts the output at 146.94 MHz; the input, 0.6 MHz lower, is 146.34 MHz.
    e.frequency = 146940000;
    e.offset = -600000;
    list << e;
    MacRepeater f = north(QStringLiteral("f"), 6000);
    // The reverse of e: the output is 146.34 MHz, and the input, 146.34 + 0.6, is 146.94 MHz.
    f.frequency = 146340000;
    f.offset = 600000;
    list << f;
    MacRepeater g = north(QStringLiteral("g"), 7000);
    // Output 100 Hz above that of e, to probe how closely a typed frequency has to match.
    g.frequency = 146940100;
    g.offset = 0;
    list << g;
    MacRepeater h = north(QStringLiteral("h"), 8000);
    // Keeps the default 147 MHz, so it can be found by "146.940" as text but not as a frequency.
    h.notes = QStringLiteral("Former 146.940 machine");
    list << h;
    MacRepeater i = north(QStringLiteral("i"), 9000);
    i.callsign = QStringLiteral("N0CITY");
    i.city = QString();
    // Together with the callsign "CDX" of the next record this would spell "abcdx" if the records'
    // texts ran into each other, so i and j must stay neighbours.
    i.notes = QStringLiteral("ends with ab");
    list << i;
    MacRepeater j = north(QStringLiteral("j"), 10000);
    j.callsign = QStringLiteral("CDX");
    // Spelled with e plus a combining acute accent, which must match the single character é used
    // in record c.
    j.city = QStringLiteral("Decomposed Montre\u0301al");
    list << j;
    MacRepeater k = north(QStringLiteral("k"), 11000);
    // Lies outside the basic plane and so takes two UTF-16 units, which folding one unit at a time
    // would miss.
    k.callsign = QStringLiteral("\U00010400X"); // DESERET CAPITAL LONG I
    k.city = QStringLiteral("Micro \u00B5");
    list << k;
    return list;
}

} // namespace

class RepeaterSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void distanceIsTheGreatCircle_data();
    void distanceIsTheGreatCircle();

    void kindAndAvailability_data();
    void kindAndAvailability();

    void text_data();
    void text();
    void foldingIsSimpleCaseFolding_data();
    void foldingIsSimpleCaseFolding();

    void radiusOnlyForABlankQuery();
    void radiusBoundary();
    void equalDistancesInIdOrder();
    void recordsWithoutAPosition();

    void mapModeKeepsTheOrder();
    void mapModeSharesAnUnfilteredList();

    void cancellation_data();
    void cancellation();
    void cancelledPreparationStartsOver();

    void mapFilterKey();
};

// ---- Distance -------------------------------------------------------------------------

void RepeaterSearchTest::distanceIsTheGreatCircle_data()
{
    QTest::addColumn<GeoCoordinate>("a");
    QTest::addColumn<GeoCoordinate>("b");

    QTest::newRow("one degree of latitude") << GeoCoordinate{10, 20} << GeoCoordinate{11, 20};
    QTest::newRow("20 m east") << kCenter << GeoCoordinate{kCenter.latitude, kCenter.longitude + 0.00024};
    // The longitudes differ by 359.4 degrees as numbers but by only 0.6 degrees on the globe.
    QTest::newRow("across the antimeridian") << GeoCoordinate{-16, 179.9} << GeoCoordinate{-17, -179.5};
    QTest::newRow("continent") << GeoCoordinate{47.6, -122.3} << GeoCoordinate{25.8, -80.2};
    // Rounding weighs most here, because the haversine term is almost 1.
    QTest::newRow("nearly antipodal") << GeoCoordinate{0, 0} << GeoCoordinate{0.0001, 179.9999};
    // All longitudes meet at the pole, so the 123 degrees must not matter and the result is one
    // degree of latitude.
    QTest::newRow("pole") << GeoCoordinate{90, 0} << GeoCoordinate{89, 123};
}

void RepeaterSearchTest::distanceIsTheGreatCircle()
{
    QFETCH(GeoCoordinate, a);
    QFETCH(GeoCoordinate, b);
    const double expected = haversine(a.latitude, a.longitude, b.latitude, b.longitude);
    const double got = SurfaceDistance::meters(a, b);
    // Allows a micrometre plus a billionth of the distance, about 1 mm for 1000 km.
    QVERIFY2(std::abs(got - expected) <= 1e-6 + expected * 1e-9, qPrintable(QString::number(got, 'f', 9)));
    QCOMPARE(SurfaceDistance::meters(b, a), got);
    // A missing coordinate must come out as NaN and not as some plausible distance.
    QVERIFY(std::isnan(SurfaceDistance::meters(a, GeoCoordinate{kNaN, 0})));
}

// ---- Kind and availability ------------------------------------------------------------

void RepeaterSearchTest::kindAndAvailability_data()
{
    QTest::addColumn<bool>("showAmateur");
    QTest::addColumn<bool>("showGMRS");
    QTest::addColumn<bool>("showUnavailable");
    QTest::addColumn<QStringList>("expected");

    // Records: ham (on air), ham-off, gmrs (on air), gmrs-off; nearest first.
    QTest::newRow("defaults") << true << true << false << QStringList{"ham", "gmrs"};
    QTest::newRow("everything") << true << true << true << QStringList{"ham", "ham-off", "gmrs", "gmrs-off"};
    QTest::newRow("no GMRS") << true << false << true << QStringList{"ham", "ham-off"};
    QTest::newRow("no GMRS, on air only") << true << false << false << QStringList{"ham"};
    QTest::newRow("GMRS only") << false << true << true << QStringList{"gmrs", "gmrs-off"};
    // Showing unavailable repeaters does not bring any back when both kinds are switched off.
    QTest::newRow("nothing") << false << false << true << QStringList{};
}

void RepeaterSearchTest::kindAndAvailability()
{
    QFETCH(bool, showAmateur);
    QFETCH(bool, showGMRS);
    QFETCH(bool, showUnavailable);
    QFETCH(QStringList, expected);

    MacRepeater ham = north(QStringLiteral("ham"), 100);
    MacRepeater hamOff = north(QStringLiteral("ham-off"), 200);
    hamOff.operational = false;
    MacRepeater gmrs = north(QStringLiteral("gmrs"), 300);
    gmrs.isGMRS = true;
    MacRepeater gmrsOff = north(QStringLiteral("gmrs-off"), 400);
    gmrsOff.isGMRS = true;
    gmrsOff.operational = false;
    // Map order differs from distance order.
    const MacRepeaterList records{gmrsOff, ham, gmrs, hamOff};

    // Runs the filters once without and once with a text query. All four records lie within 400 m
    // and have the city "Town", so neither the radius nor the text removes any and the expected
    // ids are the same.
    for (const QString &query : {QString(), QStringLiteral("town")}) {
        SearchSnapshot s = snapshot(records, query);
        s.showAmateur = showAmateur;
        s.showGMRS = showGMRS;
        s.showUnavailable = showUnavailable;
        QCOMPARE(search(s, FilterMode::list), expected);
        // Map mode must give the same ids in source order; with everything shown that is gmrs-off,
        // ham, gmrs, ham-off.
        QStringList inMapOrder;
        for (const MacRepeater &r : records) {
            if (expected.contains(r.id))
                inMapOrder << r.id;
        }
        QCOMPARE(search(s, FilterMode::map), inMapOrder);
    }
}

// ---- Text and frequency ---------------------------------------------------------------

void RepeaterSearchTest::text_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    // Matches anywhere in the world, nearest first (b is in Los Angeles).
    QTest::newRow("callsign and notes, any case") << "w1" << QStringList{"a", "b"};
    QTest::newRow("blanks around") << " \t W1 \n" << QStringList{"a", "b"};
    // Callsign, city and mode are joined with single blanks, so record a reads "w1xyz hartford fm"
    // once folded.
    QTest::newRow("across the joined fields") << "xyz hartford fm" << QStringList{"a"};
    // The empty city of record i still has a blank on either side, hence the two blanks in the
    // query.
    QTest::newRow("empty city kept") << "n0city  fm" << QStringList{"i"};
    QTest::newRow("mode") << "DMR" << QStringList{"b"};
    QTest::newRow("not across two records") << "abcdx" << QStringList{};
    QTest::newRow("no hit") << "zzz" << QStringList{};
    QTest::newRow("one character") << "É" << QStringList{"c", "j"};
    QTest::newRow("longer than a block") << "LINKED WITH THE W1 HUB" << QStringList{"b"};

    // 146.94 MHz: e by output, f by input (146.34 + 0.6), h by its notes; g is 100 Hz off.
    QTest::newRow("megahertz") << "146.94" << QStringList{"e", "f", "h"};
    // The extra zero rules out the note of h, which reads "146.940", so only the numeric matches
    // remain.
    QTest::newRow("megahertz, more digits") << "146.9400" << QStringList{"e", "f"};
    QTest::newRow("megahertz, exponent") << "1.4694e2" << QStringList{"e", "f"};
    QTest::newRow("megahertz, blanks") << " 146.94 " << QStringList{"e", "f", "h"};
    QTest::newRow("decimal comma is text") << "146,94" << QStringList{};
    // Read as 940 MHz this matches no record, so h is found by its note alone.
    QTest::newRow("digits inside text") << "940" << QStringList{"h"};
    // This is 146,940,050 Hz, 50 Hz from the output of e, the input of f and the output of g. All
    // three match, whereas the 100 Hz between "146.94" and g is too much.
    QTest::newRow("between two outputs") << "146.94005" << QStringList{"e", "f", "g"};

    QTest::newRow("accent significant") << "montreal" << QStringList{};
    QTest::newRow("accented, other case") << "MONTRÉAL" << QStringList{"c", "j"};
    // The query is composed before it is compared, so both spellings find both records.
    QTest::newRow("accent as combining mark") << "Montre\u0301al" << QStringList{"c", "j"};
    QTest::newRow("accented e only") << "réseau" << QStringList{"c"};
    QTest::newRow("sharp s") << "STRAßE" << QStringList{"d"};
    // Simple folding maps the capital sharp s to ß, one character to one character.
    QTest::newRow("capital sharp s") << "STRAẞE" << QStringList{"d"};
    // Full folding would turn ß into "ss" and match here; simple folding does not.
    QTest::newRow("ss is not sharp s") << "STRASSE" << QStringList{};
    QTest::newRow("beyond the basic plane") << "\U00010428x" << QStringList{"k"};
    // The micro sign and the Greek capital mu both fold to the Greek small mu.
    QTest::newRow("micro sign and capital mu") << "MICRO \u039C" << QStringList{"k"};
}

void RepeaterSearchTest::text()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const SearchSnapshot s = snapshot(textRecords(), query);
    // No distance limit applies because all the queries have text, so b can appear although it is
    // far beyond 50 km.
    QCOMPARE(search(s), expected);

    // The map finds the same records, in list order.
    QStringList inMapOrder;
    for (const MacRepeater &r : textRecords()) {
        if (expected.contains(r.id))
            inMapOrder << r.id;
    }
    QCOMPARE(search(s, FilterMode::map), inMapOrder);
}

void RepeaterSearchTest::foldingIsSimpleCaseFolding_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << "W1XYZ Hartford FM";
    QTest::newRow("latin-1") << "ÀÉÎÕÜ Ÿ ß µ";
    QTest::newRow("greek final sigma") << "ΣΊΣΥΦΟΣ";
    QTest::newRow("dotted capital i") << "İstanbul";
    QTest::newRow("capital sharp s") << "ẞ";
    QTest::newRow("ligature") << "ﬁ";
    QTest::newRow("deseret") << "\U00010400\U00010401";
    // A high surrogate followed by an ordinary letter: it must not be taken for a pair, and the A
    // must still be folded.
    QTest::newRow("lone surrogate") << QString(QChar(0xD801)) + u'A';
    QTest::newRow("combining mark") << "E\u0301cole";
}

void RepeaterSearchTest::foldingIsSimpleCaseFolding()
{
    QFETCH(QString, text);
    // Qt's own functions are the reference. Composing comes before folding, so E plus a combining
    // accent becomes É and then é.
    QCOMPARE(RepeaterSearchIndex::folded(text), text.normalized(QString::NormalizationForm_C).toCaseFolded());
}

// ---- Radius, order --------------------------------------------------------------------

void RepeaterSearchTest::radiusOnlyForABlankQuery()
{
    // One record 1 km inside the 50 km radius, one 1 km outside, and one at the opposite point of
    // the globe, the greatest distance possible.
    const MacRepeaterList records{north(QStringLiteral("near"), 49000), north(QStringLiteral("far"), 51000),
                                  repeater(QStringLiteral("antipode"), -kCenter.latitude, kCenter.longitude + 180)};
    QCOMPARE(search(snapshot(records)), QStringList{"near"});
    // A query of blanks counts as blank, so the radius still applies.
    QCOMPARE(search(snapshot(records, QStringLiteral("   "))), QStringList{"near"});
    QCOMPARE(search(snapshot(records, QStringLiteral("town"))), (QStringList{"near", "far", "antipode"}));
    // No radius on the map.
    QCOMPARE(search(snapshot(records), FilterMode::map), (QStringList{"near", "far", "antipode"}));
}

void RepeaterSearchTest::radiusBoundary()
{
    // No coordinate comes out at exactly 50,000.000 m in double precision, so take two
    // neighbouring latitudes: the last one at or within 50 km, the first one beyond.
    const auto distance = [](double latitude) {
        return SurfaceDistance::meters(kCenter, GeoCoordinate{latitude, kCenter.longitude});
    };
    // The search starts with one latitude known to be inside the radius and one known to be
    // outside, 2 km apart.
    double within = kCenter.latitude + 49000 / kMetersPerDegree;
    double beyond = kCenter.latitude + 51000 / kMetersPerDegree;
    // Bisection that keeps within at or inside 50 km and beyond outside it, until no double lies
    // between them.
    while (std::nextafter(within, 90.0) < beyond) {
        // The next line assigns through the conditional: it moves within if the middle is still
        // inside the radius, otherwise beyond.
        const double middle = within + (beyond - within) / 2;
        (distance(middle) <= RepeaterSearch::kNearbyRadiusMeters ? within : beyond) = middle;
    }
    QVERIFY(distance(within) <= RepeaterSearch::kNearbyRadiusMeters);
    // Neighbouring latitudes here are less than a nanometre apart, so the micrometre mainly leaves
    // room for rounding in the distance.
    QVERIFY(distance(within) > RepeaterSearch::kNearbyRadiusMeters - 1e-6);
    QVERIFY(distance(beyond) > RepeaterSearch::kNearbyRadiusMeters);

    // Listed from outside in, so the expected order cannot come from simply keeping the input
    // order.
    const MacRepeaterList records{repeater(QStringLiteral("beyond"), beyond, kCenter.longitude),
                                  repeater(QStringLiteral("within"), within, kCenter.longitude),
                                  north(QStringLiteral("50001"), 50001), north(QStringLiteral("centre"), 0)};
    QCOMPARE(search(snapshot(records)), (QStringList{"centre", "within"}));
}

void RepeaterSearchTest::equalDistancesInIdOrder()
{
    // East and west of a centre at 0°, 0° are exactly equally far.
    constexpr GeoCoordinate origin{0, 0};
    // Five records share the distance of 0.1 degrees; b2 is nearer and a is farther. In UTF-16,
    // U+1F600 starts with the unit D83D, which is less than FF21, so comparing units would swap
    // the last two of the five. The ids are not compared as numbers either: "b10" comes before
    // "b9".
    const MacRepeaterList records{
        repeater(QStringLiteral("b9"), 0, 0.1),    repeater(QStringLiteral("b10"), 0, -0.1),
        repeater(QStringLiteral("B1"), 0, 0.1),    repeater(QStringLiteral("a"), 0, 0.2),
        repeater(QStringLiteral("b2"), 0, 0.05),   repeater(QStringLiteral("\U0001F600"), 0, -0.1),
        repeater(QStringLiteral("\uFF21"), 0, 0.1)};
    // Code-point order: "B1" < "b10" < "b9" < U+FF21 < U+1F600.
    QCOMPARE(search(snapshot(records, {}, origin)),
             (QStringList{"b2", "B1", "b10", "b9", "\uFF21", "\U0001F600", "a"}));
}

void RepeaterSearchTest::recordsWithoutAPosition()
{
    // One record has a NaN latitude and the other an infinite longitude; neither has a usable
    // distance.
    MacRepeaterList records{north(QStringLiteral("near"), 10), repeater(QStringLiteral("nowhere"), kNaN, 0),
                            repeater(QStringLiteral("lost"), 10, std::numeric_limits<double>::infinity())};
    // A record without a usable distance cannot be shown to lie within the radius, so the blank
    // query leaves it out.
    QCOMPARE(search(snapshot(records)), QStringList{"near"});
    // With a query they come last, by id.
    QCOMPARE(search(snapshot(records, QStringLiteral("town"))), (QStringList{"near", "lost", "nowhere"}));
    // Map mode does not look at the distance, so both stay, in source order.
    QCOMPARE(search(snapshot(records), FilterMode::map), (QStringList{"near", "nowhere", "lost"}));
}

// ---- Map mode -------------------------------------------------------------------------

void RepeaterSearchTest::mapModeKeepsTheOrder()
{
    MacRepeaterList records;
    // 37 and 300 share no factor, so the latitudes are 300 different values in shuffled order:
    // record 1 gets 37 * 0.3 - 45 = -33.9 and record 2 gets -22.8. Sorting by distance would
    // visibly change the order.
    for (int i = 0; i < 300; ++i)
        records << repeater(QString::number(i), ((i * 37) % 300) * 0.3 - 45, kCenter.longitude);
    // Changed before the snapshot is taken. A later write would detach the list, and the sharing
    // check at the end would fail.
    records[7].operational = false;
    SearchSnapshot s = snapshot(records);
    s.showUnavailable = false;
    const auto result = filterRepeaters(s, FilterMode::map);
    QVERIFY(result);
    // Shares its data with records until removeAt() detaches it, so records itself is left
    // untouched.
    MacRepeaterList expected = records;
    expected.removeAt(7);
    QCOMPARE(result->toList(), expected);
    // Picked from the searched list, not copied out of it.
    QVERIFY(result->source().isSharedWith(records));
}

void RepeaterSearchTest::mapModeSharesAnUnfilteredList()
{
    // b is nearer than a, so sorting by distance would show as a swapped pair.
    const MacRepeaterList records{north(QStringLiteral("a"), 10), north(QStringLiteral("b"), 5)};
    const auto result = filterRepeaters(snapshot(records), FilterMode::map);
    QVERIFY(result);
    QCOMPARE(result->toList(), records);
    // Equal contents are not enough: with nothing filtered out, the result must hand back the very
    // list it was given, without a copy.
    QVERIFY(result->toList().isSharedWith(records));
}

// ---- Cancellation ---------------------------------------------------------------------

void RepeaterSearchTest::cancellation_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("listMode");
    // One check for each started block of 128 records, plus two: 129 records make 2 + 2 = 4, and
    // 257 make 3 + 2 = 5. Map mode makes as many checks as list mode although it keeps the source
    // order.
    QTest::addColumn<int>("checks");

    // Before records 0, 128, 256, ...; after the loop; after sorting.
    for (const bool listMode : {true, false}) {
        const char *mode = listMode ? "list" : "map";
        QTest::addRow("%s, none", mode) << 0 << listMode << 2;
        QTest::addRow("%s, 1", mode) << 1 << listMode << 3;
        QTest::addRow("%s, 128", mode) << 128 << listMode << 3;
        QTest::addRow("%s, 129", mode) << 129 << listMode << 4;
        QTest::addRow("%s, 256", mode) << 256 << listMode << 4;
        QTest::addRow("%s, 257", mode) << 257 << listMode << 5;
    }
}

void RepeaterSearchTest::cancellation()
{
    QFETCH(int, count);
    QFETCH(bool, listMode);
    QFETCH(int, checks);

    MacRepeaterList records;
    // Records stand 1 m apart, at most 256 m out, so the radius removes none and the result size
    // must equal count.
    for (int i = 0; i < count; ++i)
        records << north(QString::number(i), i);
    const SearchSnapshot s = snapshot(records);
    // The index has to be ready before counting, since its preparation asks for cancellation too
    // and would add to the number.
    QVERIFY(s.repeaters->prepared());
    const FilterMode mode = listMode ? FilterMode::list : FilterMode::map;

    int asked = 0;
    const auto result = filterRepeaters(s, mode, [&asked] {
        ++asked;
        return false;
    });
    QVERIFY(result);
    QCOMPARE(result->size(), count);
    QCOMPARE(asked, checks);

    // Whichever check reports cancellation, the search delivers nothing and stops there.
    for (int cancelAt = 1; cancelAt <= checks; ++cancelAt) {
        int calls = 0;
        // Stays true from check cancelAt onwards, so the next comparison shows that the search
        // does not ask again after a yes.
        const auto cancelled = filterRepeaters(s, mode, [&calls, cancelAt] { return ++calls >= cancelAt; });
        QVERIFY2(!cancelled, qPrintable(QStringLiteral("cancelled at check %1").arg(cancelAt)));
        QCOMPARE(calls, cancelAt);
    }
}

void RepeaterSearchTest::cancelledPreparationStartsOver()
{
    MacRepeaterList records;
    // 300 records take up three blocks, so a cancellation at the second check falls in the middle
    // of the preparation.
    for (int i = 0; i < 300; ++i)
        records << north(QString::number(i), i * 10);
    const SearchSnapshot s = snapshot(records, QStringLiteral("k1"));
    int calls = 0;
    // Answers true on the second call alone. The search must give up at once and leave the index
    // in a state from which it can be prepared again.
    QVERIFY(!filterRepeaters(s, FilterMode::list, [&calls] { return ++calls == 2; }));
    QCOMPARE(calls, 2); // the preparation asked before record 0 and record 128
    // Callsigns K1, K10 to K19 and K100 to K199, nearest (lowest number) first.
    QStringList expected{QStringLiteral("1")};
    // Skips 20 to 99, whose callsigns start with K2 to K9. With "1" that leaves 1 + 10 + 100 = 111
    // ids.
    for (int i = 10; i < 200; ++i) {
        if (i < 20 || i >= 100)
            expected << QString::number(i);
    }
    // Uses the same snapshot and so the same index. Records kept twice or lost by the broken-off
    // preparation would show up in this list.
    QCOMPARE(search(s), expected);
}

// ---- Map filter key -------------------------------------------------------------------

void RepeaterSearchTest::mapFilterKey()
{
    // The key holds the given number, the amateur, GMRS and unavailable flags in that order, and
    // the query. The centre is not part of it, in keeping with map mode, which has no radius.
    SearchSnapshot s = snapshot({}, QStringLiteral("146.94"));
    s.showUnavailable = false;
    QCOMPARE(RepeaterSearch::mapFilterKey(7, s), QStringLiteral("7:true:true:false:146.94"));
    // The blanks stay in the key although the search ignores them, so "w1" and " w1 " give
    // different keys.
    s.query = QStringLiteral(" w1 ");
    s.showAmateur = false;
    s.showUnavailable = true;
    QCOMPARE(RepeaterSearch::mapFilterKey(12, s), QStringLiteral("12:false:true:true: w1 "));
}

QTEST_GUILESS_MAIN(RepeaterSearchTest)
#include "RepeaterSearchTest.moc"
