/*
 * Checks how duplicate repeaters are dropped when several sources are merged. uniqueRepeaters()
 * keeps the first record of each site in input order and notes the sites in a set owned by the
 * caller, so the set carries what was seen from one call to the next. Site::of() reduces a record
 * to what identifies it: callsign and mode without regard to case, and encode, decode, the GMRS
 * flag, frequency, offset and coordinates exactly. QSet<Site> and SiteSet must give the same
 * result. The later tests take the same rule through parsed CSV rows and the "unique" command.
 */
#include "sources/RepeaterSourcesMerge.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "sources/RepeaterCSV.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using RepeaterSourcesMerge::Site;
using RepeaterSourcesMerge::SiteSet;
using RepeaterSourcesMerge::uniqueRepeaters;

namespace {

// Two calls with different ids give the same site, because the id does not count; tests change one
// more field when they need a second site.
MacRepeater repeater(const QString &id = u"repo:1:0"_s)
{
    MacRepeater r;
    r.id = id;
    r.callsign = u"WRXY123"_s;
    r.city = u"Denver"_s;
    r.frequency = 462'550'000;
    r.offset = 5'000'000;
    r.latitude = 39.7392;
    r.longitude = -104.9903;
    r.operational = true;
    r.mode = u"FM"_s;
    r.encode = u"D023N"_s;
    r.decode = u"141.3"_s;
    r.notes = u"Hilltop"_s;
    r.isGMRS = true;
    r.pageURL = u"https://vantoro.test/GMRS"_s;
    return r;
}

QStringList ids(const MacRepeaterList &repeaters)
{
    QStringList list;
    for (const MacRepeater &r : repeaters)
        list.append(r.id);
    return list;
}

} // namespace

class RepeaterSourcesMergeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void comparesSites_data()
    {
        // Each row sets one field of the second record. bothStay tells whether that makes it
        // another site, and firstCallsign replaces the first record's callsign where the row needs
        // a special pair.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("bothStay");
        QTest::addColumn<QString>("firstCallsign");
        QTest::newRow("callsign case") << "callsign" << QVariant(u"wrxy123"_s) << false << QString();
        QTest::newRow("callsign case beyond ASCII") << "callsign" << QVariant(u"øre-ås 1"_s) << false << u"ØRE-ÅS 1"_s;
        // "İ" lowers to "i" plus a combining dot, so the 3 code units of "İX1" become 4. Comparing
        // lengths before lowering would wrongly keep both records.
        QTest::newRow("callsign longer in lower case") << "callsign" << QVariant(u"i\u0307x1"_s) << false << u"İX1"_s;
        QTest::newRow("callsign differs beyond ASCII") << "callsign" << QVariant(u"ÖRE"_s) << true << u"ØRE"_s;
        // The ten characters differ only in the last one, J against k, so a comparison of just the
        // beginning would merge two sites.
        QTest::newRow("long callsign differs at the end")
            << "callsign" << QVariant(u"abcdefghik"_s) << true << u"ABCDEFGHIJ"_s;
        QTest::newRow("mode case") << "mode" << QVariant(u"fm"_s) << false << QString();
        // Encode and decode are compared as plain text: "d023n" is not "D023N", and "141.30" is
        // not "141.3" although the numbers are equal.
        QTest::newRow("encode case") << "encode" << QVariant(u"d023n"_s) << true << QString();
        QTest::newRow("decode text") << "decode" << QVariant(u"141.30"_s) << true << QString();
        QTest::newRow("id") << "id" << QVariant(u"custom-X:1:0"_s) << false << QString();
        QTest::newRow("city") << "city" << QVariant(u"Golden"_s) << false << QString();
        QTest::newRow("notes") << "notes" << QVariant(u"Other notes"_s) << false << QString();
        QTest::newRow("operational") << "operational" << QVariant(false) << false << QString();
        QTest::newRow("page address") << "pageURL" << QVariant(u"https://example.org/r"_s) << false << QString();
        QTest::newRow("amateur and GMRS") << "isGMRS" << QVariant(false) << true << QString();
        // There is no tolerance on numbers: 0.1 Hz on top of 462'550'000 already makes another
        // site.
        QTest::newRow("frequency by a fraction of a hertz")
            << "frequency" << QVariant(462'550'000.1) << true << QString();
        QTest::newRow("offset") << "offset" << QVariant(-5'000'000.0) << true << QString();
        // 0.0 and -0.0 compare equal but have different bits. A hash taken from the raw bits would
        // tell them apart, which the qHash check in comparesSites() would notice.
        QTest::newRow("offset zero and negative zero") << "offset" << QVariant(-0.0) << false << QString();
        // The difference is 0.00000001 degrees, about a millimetre on the ground, and still
        // counts.
        QTest::newRow("latitude") << "latitude" << QVariant(39.73920001) << true << QString();
        QTest::newRow("longitude") << "longitude" << QVariant(-104.99) << true << QString();
    }
    void comparesSites()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(bool, bothStay);
        QFETCH(QString, firstCallsign);
        MacRepeater first = repeater(u"repo:1:0"_s);
        if (!firstCallsign.isEmpty())
            first.callsign = firstCallsign;
        // The base offset is 5'000'000, so the negative zero row needs a first record with plain
        // zero. The row with -5'000'000 does not come in here and keeps the base value.
        if (field == u"offset" && value.toDouble() == 0)
            first.offset = 0.0;
        // Copied after the adjustments above, so the two records differ only in id and in the
        // field under test.
        MacRepeater second = first;
        second.id = u"repo:1:1"_s;
        // The lambdas refer to second and value, and only the one named by the row is run.
        const QHash<QString, std::function<void()>> setters{
            {u"callsign"_s, [&] { second.callsign = value.toString(); }},
            {u"mode"_s, [&] { second.mode = value.toString(); }},
            {u"encode"_s, [&] { second.encode = value.toString(); }},
            {u"decode"_s, [&] { second.decode = value.toString(); }},
            {u"id"_s, [&] { second.id = value.toString(); }},
            {u"city"_s, [&] { second.city = value.toString(); }},
            {u"notes"_s, [&] { second.notes = value.toString(); }},
            {u"operational"_s, [&] { second.operational = value.toBool(); }},
            {u"pageURL"_s, [&] { second.pageURL = value.toString(); }},
            {u"isGMRS"_s, [&] { second.isGMRS = value.toBool(); }},
            {u"frequency"_s, [&] { second.frequency = value.toDouble(); }},
            {u"offset"_s, [&] { second.offset = value.toDouble(); }},
            {u"latitude"_s, [&] { second.latitude = value.toDouble(); }},
            {u"longitude"_s, [&] { second.longitude = value.toDouble(); }},
        };
        // Looking up an unknown name in the const hash would return an empty std::function, and
        // calling that throws; a mistyped field fails here instead.
        QVERIFY(setters.contains(field));
        setters[field]();

        const MacRepeaterList expected = bothStay ? MacRepeaterList{first, second} : MacRepeaterList{first};
        QSet<Site> qset;
        QCOMPARE(uniqueRepeaters({first, second}, qset), expected);
        QCOMPARE(qset.size(), expected.size());
        // A set of its own is needed: with one that had already seen these sites, the second run
        // would return nothing.
        SiteSet siteSet;
        QCOMPARE(uniqueRepeaters({first, second}, siteSet), expected);
        QCOMPARE(siteSet.size(), expected.size());
        QCOMPARE(Site::of(first) == Site::of(second), !bothStay);
        // Equal sites must hash alike under the same seed. Unequal sites may collide, so nothing
        // is asked of their hashes.
        if (!bothStay)
            QCOMPARE(qHash(Site::of(first), 7), qHash(Site::of(second), 7));
    }

    void siteLowersCallsignAndMode()
    {
        MacRepeater r = repeater();
        // The "Ä" shows that lowering goes beyond ASCII, while encode below keeps its capitals.
        r.callsign = u"WRXY123 Ä"_s;
        r.mode = u"DMR"_s;
        const Site site = Site::of(r);
        QCOMPARE(site.callsign, u"wrxy123 ä"_s);
        QCOMPARE(site.mode, u"dmr"_s);
        QCOMPARE(site.encode, u"D023N"_s);
        QVERIFY(site.gmrs);
    }

    void siteSetFindsRepeatersAndSitesAlike()
    {
        SiteSet set;
        MacRepeaterList repeaters;
        // The callsign alone makes the 200 sites distinct. Frequencies repeat every 8 records,
        // from 462'550'000 to 462'725'000, and the coordinates are the same throughout, so many
        // sites differ in little else.
        for (int i = 0; i < 200; ++i) {
            MacRepeater r = repeater(u"repo:%1:%1"_s.arg(i));
            r.callsign = u"WR%1X"_s.arg(i);
            r.frequency = 462'550'000 + 25'000 * (i % 8);
            repeaters.append(r);
        }
        // Sites added as sites are found for their repeaters, and the other way round,
        // also after the table has grown several times.
        for (int i = 0; i < 200; i += 2)
            QVERIFY(set.insert(Site::of(repeaters[i])));
        for (int i = 1; i < 200; i += 2)
            QVERIFY(set.insert(repeaters[i]));
        QCOMPARE(set.size(), 200);
        // Every site is offered again, once as a repeater in other case and once as a ready Site.
        // Both forms must be refused whichever way the site went in, and the size check at the end
        // shows that refused inserts add nothing.
        for (int i = 0; i < 200; ++i) {
            MacRepeater lower = repeaters[i];
            lower.callsign = lower.callsign.toLower();
            lower.mode = u"fM"_s;
            QVERIFY(!set.insert(lower));
            QVERIFY(!set.insert(Site::of(repeaters[i])));
            QVERIFY(set.contains(Site::of(lower)));
        }
        MacRepeater other = repeaters[0];
        // One different field is enough for the lookup to miss, even with callsign, frequency and
        // position unchanged.
        other.decode = u"100.0"_s;
        QVERIFY(!set.contains(Site::of(other)));
        // The even positions were added first, starting with 0, so the front of sites() is the
        // first site inserted.
        QCOMPARE(set.sites().front(), Site::of(repeaters[0]));
        QCOMPARE(set.size(), 200);
    }

    void firstOfEachSiteWinsInInputOrder()
    {
        // a and b differ only in the GMRS flag besides the id, so both must survive.
        MacRepeater a = repeater(u"ham:1:0"_s);
        a.isGMRS = false;
        MacRepeater b = repeater(u"repo:2:0"_s);
        MacRepeater c = repeater(u"repo:3:1"_s);
        c.frequency = 462'575'000;
        MacRepeater aCopy = a;
        aCopy.id = u"custom-A:9:0"_s;
        MacRepeater bCopy = b;
        bCopy.id = u"custom-A:2:1"_s;
        bCopy.callsign = u"wrxy123"_s;
        SiteSet seen;
        // aCopy repeats a, bCopy repeats b in lower case, and the last c repeats the earlier one.
        // Six records go in and a, b, c come out.
        const MacRepeaterList unique = uniqueRepeaters({a, b, aCopy, c, bCopy, c}, seen);
        QCOMPARE(ids(unique), (QStringList{"ham:1:0", "repo:2:0", "repo:3:1"}));
        QCOMPARE(seen.size(), 3);
    }

    void setCarriesOverBetweenCalls()
    {
        SiteSet seen;
        const MacRepeater service = repeater(u"repo:1:0"_s);
        // This call puts the site of the service record into the set. The next call has no
        // duplicates within its own input, yet custom is dropped because its site is already
        // there, while other survives by its latitude.
        QCOMPARE(uniqueRepeaters({service}, seen).size(), 1);
        MacRepeater custom = service;
        custom.id = u"custom-A:1:0"_s;
        MacRepeater other = service;
        other.id = u"custom-A:2:1"_s;
        other.latitude = 40;
        QCOMPARE(ids(uniqueRepeaters({custom, other}, seen)), QStringList{"custom-A:2:1"});
        QCOMPARE(seen.size(), 2);
    }

    void emptyInputLeavesTheSetAlone()
    {
        // The set starts with one site, so clearing it at the start of a call would show even
        // though the input is empty.
        QSet<Site> qset{Site::of(repeater())};
        QVERIFY(uniqueRepeaters({}, qset).isEmpty());
        QCOMPARE(qset.size(), 1);
        QVERIFY(qset.contains(Site::of(repeater())));
        SiteSet siteSet;
        siteSet.insert(Site::of(repeater()));
        QVERIFY(uniqueRepeaters({}, siteSet).isEmpty());
        QCOMPARE(siteSet.size(), 1);
        QVERIFY(siteSet.contains(Site::of(repeater())));
    }

    void customCopyOfRepositoryRowIsDropped_data()
    {
        QTest::addColumn<QString>("customFrequency");
        QTest::addColumn<int>("count");
        // The frequency is compared after parsing, so "462.55" and "462.550" are the same number
        // and leave one record. 462.5500001 MHz is 462'550'000.1 Hz and leaves two.
        QTest::newRow("same text") << "462.55" << 1;
        QTest::newRow("trailing zero") << "462.550" << 1;
        QTest::newRow("different by a tenth of a hertz") << "462.5500001" << 2;
    }
    void customCopyOfRepositoryRowIsDropped()
    {
        QFETCH(QString, customFrequency);
        QFETCH(int, count);
        const ServiceEndpoints endpoints(u"vantoro.test"_s);
        const QString header = u"id,callsign,latitude,longitude,frequency,offset,mode,encode,decode,active\n"_s;
        // The source name becomes the start of the record id, as in "Colorado:7:0". The two rows
        // otherwise differ in the active column, which does not count, and in the frequency text
        // under test.
        const MacRepeaterList repository = parseRepeaterCSV(
            header + u"7,WRXY123,39.7392,-104.9903,462.55,5,FM,D023N,141.3,yes\n"_s, u"Colorado"_s, endpoints);
        const MacRepeaterList custom =
            parseRepeaterCSV(header + u"7,WRXY123,39.7392,-104.9903,%1,5,FM,D023N,141.3,no\n"_s.arg(customFrequency),
                             u"custom-6F9619FF-8B86-D011-B42D-00C04FC964FF"_s, endpoints);
        QCOMPARE(repository.size(), 1);
        QCOMPARE(custom.size(), 1);
        SiteSet seen;
        // The repository list goes in front, so its record is the one that stays; with the lists
        // swapped, the custom copy would win.
        const MacRepeaterList unique = uniqueRepeaters(repository + custom, seen);
        QCOMPARE(unique.size(), count);
        QCOMPARE(unique.first().id, u"Colorado:7:0"_s);
    }

    void commandLineDropsLaterCopies()
    {
        MacRepeater first = repeater(u"repo:1:0"_s);
        MacRepeater copy = first;
        copy.id = u"custom-A:1:0"_s;
        copy.callsign = u"wrxy123"_s;
        copy.pageURL.clear();
        MacRepeater other = first;
        other.id = u"custom-A:2:1"_s;
        // Lower case in encode makes this a different site, unlike the lower-case callsign of the
        // copy.
        other.encode = u"d023n"_s;
        other.pageURL.clear();
        const auto result =
            TestSupport::runCli({u"unique"_s, u"-"_s}, RepeaterCacheForm::writeRecordArray({first, copy, other, copy}));
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        const auto unique = RepeaterCacheForm::readRecordArray(result.out);
        QVERIFY(unique.has_value());
        // Input first, copy, other, copy leaves first and other: repeats are dropped whether or
        // not they stand next to the original.
        QCOMPARE(*unique, (MacRepeaterList{first, other}));
    }

    void commandLineRejectsOtherDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        // The rows fail at different depths: text that ends too early, valid JSON that is not an
        // array, and an array whose record lacks a field.
        QTest::newRow("not JSON") << "[{"_ba;
        QTest::newRow("object") << "{}"_ba;
        QTest::newRow("record without callsign") << "[{\"id\":\"x\"}]"_ba;
    }
    void commandLineRejectsOtherDocuments()
    {
        QFETCH(QByteArray, document);
        const auto result = TestSupport::runCli({u"unique"_s, u"-"_s}, document);
        // A rejected document gives no partial output, only the exit code and a single line of
        // explanation.
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(RepeaterSourcesMergeTest)
#include "RepeaterSourcesMergeTest.moc"
