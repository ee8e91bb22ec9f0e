/*
 * Checks the JSON form in which repeater records and whole caches are stored. Most tests build a
 * record with sampleRecord, write it through RepeaterCacheForm, read the bytes back and compare,
 * while others edit the JSON text first and expect it to be accepted or refused as a whole.
 * QJsonDocument serves as an independent reader of what was written. Reading gives an optional, so
 * the tests check that a value is present before they look into it. Qt Test runs each private slot
 * and feeds it the rows of the slot with the same name plus "_data".
 */
#include "core/RepeaterCacheForm.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <bit>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using RepeaterCacheForm::RepeaterCache;

namespace {

// The index goes into the id and the page address and nowhere else, so records of different index
// still compare unequal. Index 2 gives the id "ham:2:2" and a page ending in "/2". The null decode
// text covers a text member without content.
MacRepeater sampleRecord(int index = 0)
{
    MacRepeater r;
    r.id = u"ham:%1:%1"_s.arg(index);
    r.callsign = u"W1AW"_s;
    r.city = u"Newington"_s;
    r.frequency = 146940000;
    r.offset = -600000;
    r.latitude = 41.7147;
    r.longitude = -72.7272;
    r.operational = true;
    r.mode = u"FM"_s;
    r.encode = u"100.0"_s;
    r.decode = QString();
    r.notes = u"Net Tuesdays"_s;
    r.isGMRS = false;
    r.pageURL = u"https://dovrel.test/repeaters/%1"_s.arg(index);
    return r;
}

QByteArray recordJson(const MacRepeater &r)
{
    QByteArray out;
    RepeaterCacheForm::appendRecord(out, r);
    return out;
}

// A record in the cache form with one member replaced (`value` given) or removed (no value).
QByteArray recordWith(const QString &key, const std::optional<QByteArray> &value)
{
    // Parsing and printing through QJsonObject sorts the members by key, so records built here
    // also reach the reader in an order other than the writer's.
    QJsonObject object = QJsonDocument::fromJson(recordJson(sampleRecord())).object();
    object.remove(key);
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The value is spliced in as raw JSON just before the closing brace, so a test can supply a
    // value of any JSON kind. With key latitude and value 41 the record ends in ,"latitude":41}
    // and the comma is valid because other members remain in front of it.
    if (value)
        json.insert(json.size() - 1, ",\"" + key.toUtf8() + "\":" + *value);
    return json;
}

// The thirteen members a record must have. pageURL is left out because a record without it is
// valid, and rejected_data relies on that when it removes each of these keys in turn.
const QStringList kRequiredKeys = {u"id"_s,       u"callsign"_s,  u"city"_s,        u"frequency"_s, u"offset"_s,
                                   u"latitude"_s, u"longitude"_s, u"operational"_s, u"mode"_s,      u"encode"_s,
                                   u"decode"_s,   u"notes"_s,     u"isGMRS"_s};

} // namespace

class RepeaterCacheFormTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void doublesReadBackExactly_data()
    {
        QTest::addColumn<double>("value");
        const double max = std::numeric_limits<double>::max();
        // The sum is 0.30000000000000004 and needs 17 significant digits. A writer that stops at
        // 15 would give back 0.3, a different double.
        QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
        QTest::newRow("1e-300") << 1e-300;
        // A writer that prints whole numbers through an integer type would lose this sign.
        QTest::newRow("negative zero") << -0.0;
        QTest::newRow("largest") << max;
        QTest::newRow("most negative") << -max;
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
        QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
        QTest::newRow("one third") << 1.0 / 3;
        QTest::newRow("hertz") << 146940000.0;
        QTest::newRow("fraction of a hertz") << 146940000.123;
        // Above 2^53 not every integer has its own double, but this one does, so its last digit
        // has to survive.
        QTest::newRow("2^53 + 2") << 9007199254740994.0;
        QTest::newRow("1e18") << 1e18;
        // This value and the next are the first ones past the signed and the unsigned 64-bit
        // ranges, where a conversion to an integer would overflow.
        QTest::newRow("2^63") << 9223372036854775808.0;
        QTest::newRow("2^64") << 18446744073709551616.0;
        // No double equals 1e23 exactly, so the text written has to lead the reader back to the
        // same neighbouring double.
        QTest::newRow("1e23") << 1e23;
        QTest::newRow("near the date line") << -179.99999999999997;
    }
    // Puts each value through all four number members of a record and through the date of a cache.
    // Values far outside real coordinates are expected back too, so reading the cache form does
    // not check ranges.
    void doublesReadBackExactly()
    {
        QFETCH(double, value);
        MacRepeater r = sampleRecord();
        r.frequency = value;
        // Negating covers the other sign of every row; for negative zero the offset becomes plus
        // zero.
        r.offset = -value;
        r.latitude = value;
        // The division yields long fractions even for whole inputs. For the smallest subnormal the
        // result rounds to 0.
        r.longitude = value / 3;
        const auto read = RepeaterCacheForm::readRecordArray(RepeaterCacheForm::writeRecordArray({r}));
        QVERIFY(read);
        QCOMPARE(read->size(), 1);
        // Comparing doubles with QCOMPARE would allow a small relative error, which is another
        // reason for the bit comparison below.
        const MacRepeater &back = read->first();
        // Compare the bits: -0.0 == 0.0 would hide a lost sign.
        QCOMPARE(std::bit_cast<quint64>(back.frequency), std::bit_cast<quint64>(r.frequency));
        QCOMPARE(std::bit_cast<quint64>(back.offset), std::bit_cast<quint64>(r.offset));
        QCOMPARE(std::bit_cast<quint64>(back.latitude), std::bit_cast<quint64>(r.latitude));
        QCOMPARE(std::bit_cast<quint64>(back.longitude), std::bit_cast<quint64>(r.longitude));

        RepeaterCache cache{value, {{u"ham"_s, {r}}}};
        const auto readCache = RepeaterCacheForm::readCache(RepeaterCacheForm::writeCache(cache));
        QVERIFY(readCache);
        QCOMPARE(std::bit_cast<quint64>(readCache->date), std::bit_cast<quint64>(value));
    }

    void textsReadBackExactly_data()
    {
        QTest::addColumn<QString>("text");
        // A null text may come back as an empty one, because QString compares the two as equal.
        QTest::newRow("empty") << QString();
        QTest::newRow("quotes and backslashes") << u"say \"hi\" \\ C:\\path\\"_s;
        // The NUL is appended as a QChar, and the text after it shows that nothing is cut off at
        // that point.
        QTest::newRow("control characters") << u"\b\f\n\r\t\x01\x1f"_s + QChar(0) + u"end"_s;
        QTest::newRow("delete character") << u"a\x7f"_s;
        QTest::newRow("accents") << u"Montréal, Québec"_s;
        QTest::newRow("CJK") << u"東京タワー"_s;
        QTest::newRow("outside the BMP") << u"📡 repeater 🛰"_s;
        QTest::newRow("line separators") << u"a\u2028b\u2029c"_s;
        QTest::newRow("markup") << u"</script><b>&amp;"_s;
        // Written without escaping, this text would close its string and its record and start a
        // second record.
        QTest::newRow("looks like JSON") << u"\"},{\"id\":\"x\"}]"_s;
        QTest::newRow("only blanks") << u"   "_s;
    }
    // The same text goes into all seven text members. The ordinary record behind it shows that the
    // text did not disturb the boundary between records.
    void textsReadBackExactly()
    {
        QFETCH(QString, text);
        MacRepeater r = sampleRecord();
        r.id = r.callsign = r.city = r.mode = r.encode = r.decode = r.notes = text;
        const QByteArray json = RepeaterCacheForm::writeRecordArray({r, sampleRecord(1)});
        QVERIFY(QJsonDocument::fromJson(json).isArray()); // another reader agrees it is JSON
        // The cast matters where char is signed: the bytes of "é" would count as negative there
        // and fail the comparison. The loop also proves that the writer puts no line breaks
        // between members.
        for (const char byte : json)
            QVERIFY2(static_cast<unsigned char>(byte) >= 0x20, "control characters are escaped");
        // Decoding replaces malformed bytes with U+FFFD, so malformed output would not encode back
        // to the same bytes.
        QCOMPARE(QString::fromUtf8(json).toUtf8(), json); // valid UTF-8
        const auto read = RepeaterCacheForm::readRecordArray(json);
        QVERIFY(read);
        QCOMPARE(*read, MacRepeaterList({r, sampleRecord(1)}));
    }

    // Half of a surrogate pair has no valid UTF-8 form. Each stray half turns into one U+FFFD
    // while the letters around it stay, so the record remains readable at the cost of that
    // character.
    void loneSurrogateBecomesReplacementCharacter()
    {
        MacRepeater r = sampleRecord();
        r.notes = u"a"_s + QChar(0xd800) + u"b"_s + QChar(0xdc00);
        const auto read = RepeaterCacheForm::readRecordArray(RepeaterCacheForm::writeRecordArray({r}));
        QVERIFY(read);
        QCOMPARE(read->first().notes, u"a\ufffdb\ufffd"_s);
    }

    // JSON has no infinity or NaN. The infinities become the largest double of the same sign and
    // NaN becomes 0, so one such number cannot make the written file unreadable.
    void nonFiniteNumbersStayReadable()
    {
        MacRepeater r = sampleRecord();
        r.offset = std::numeric_limits<double>::infinity();
        r.frequency = -std::numeric_limits<double>::infinity();
        r.longitude = std::numeric_limits<double>::quiet_NaN();
        const auto read = RepeaterCacheForm::readRecordArray(RepeaterCacheForm::writeRecordArray({r}));
        QVERIFY(read);
        QCOMPARE(read->first().offset, std::numeric_limits<double>::max());
        QCOMPARE(read->first().frequency, -std::numeric_limits<double>::max());
        QCOMPARE(read->first().longitude, 0.0);
    }

    void recordShape()
    {
        const QByteArray json = recordJson(sampleRecord());
        // None of the sample's own texts contains a colon or comma followed by a blank, so a match
        // here could come from the layout alone.
        QVERIFY(!json.contains(": ") && !json.contains(", ") && !json.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // Thirteen required members plus pageURL.
        QCOMPARE(object.keys().size(), 14);
        for (const QString &key : kRequiredKeys + QStringList{u"pageURL"_s})
            QVERIFY2(object.contains(key), qPrintable(key));
        QCOMPARE(object.value(u"frequency"_s).toDouble(), 146940000.0);
        // Whole numbers are written as plain digits without a fraction or exponent. The comma
        // behind each number pins where its digits end, and the match also fixes the order of the
        // two members.
        QVERIFY(json.contains("\"frequency\":146940000,\"offset\":-600000,"));
        QCOMPARE(object.value(u"operational"_s), QJsonValue(true));
        QCOMPARE(object.value(u"isGMRS"_s), QJsonValue(false));
        QCOMPARE(object.value(u"pageURL"_s).toString(), u"https://dovrel.test/repeaters/0"_s);
    }

    // An empty page address is expressed by leaving the key out, which brings the count down from
    // 14 to 13. An empty string would not do, since the reader refuses it (row "page empty" in
    // rejected_data).
    void recordWithoutPageLeavesKeyOut()
    {
        MacRepeater r = sampleRecord();
        r.pageURL.clear();
        const QByteArray json = recordJson(r);
        QVERIFY(!json.contains("pageURL"));
        QCOMPARE(QJsonDocument::fromJson(json).object().keys().size(), 13);
        const auto read = RepeaterCacheForm::readRecordArray("[" + json + "]");
        QVERIFY(read);
        QCOMPARE(read->first(), r);
        QVERIFY(!read->first().hasPageURL());
    }

    // The record is added behind whatever the buffer already holds, without a separator. A caller
    // that writes several records has to put in the commas itself.
    void appendRecordAppends()
    {
        QByteArray out = "prefix:";
        RepeaterCacheForm::appendRecord(out, sampleRecord());
        QVERIFY(out.startsWith("prefix:{\"id\":\"ham:0:0\","));
        QVERIFY(out.endsWith("}"));
    }

    // Input that differs from what the writer produces and still has to be read. The columns hold
    // the two members whose values the rows change.
    void tolerated_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<QString>("pageURL");
        QTest::newRow("unknown key") << recordWith(u"band"_s, "\"2m\"") << "W1AW"
                                     << "https://dovrel.test/repeaters/0";
        // replace changes every opening brace, but a record is flat and has one, so the callsign X
        // lands in front. recordWith puts K1ABC at the end, and the later value has to win.
        QTest::newRow("repeated key, last wins")
            << recordWith(u"callsign"_s, "\"K1ABC\"").replace("{", "{\"callsign\":\"X\",") << "K1ABC"
            << "https://dovrel.test/repeaters/0";
        QTest::newRow("integer where a double is") << recordWith(u"latitude"_s, "41") << "W1AW"
                                                   << "https://dovrel.test/repeaters/0";
        QTest::newRow("page with query and fragment")
            << recordWith(u"pageURL"_s, "\"https://club.example.org/r?id=5#map\"") << "W1AW"
            << "https://club.example.org/r?id=5#map";
        QTest::newRow("page on another port") << recordWith(u"pageURL"_s, "\"http://127.0.0.1:8080/x\"") << "W1AW"
                                              << "http://127.0.0.1:8080/x";
        QTest::newRow("page with encoded characters")
            << recordWith(u"pageURL"_s, "\"https://dovrel.test/a%20b\"") << "W1AW"
            << "https://dovrel.test/a%20b";
        QTest::newRow("mail page") << recordWith(u"pageURL"_s, "\"mailto:w1aw@example.org\"") << "W1AW"
                                   << "mailto:w1aw@example.org";
    }
    void tolerated()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, callsign);
        QFETCH(QString, pageURL);
        // The blanks inside and outside the brackets and the final line break must not matter.
        const auto read = RepeaterCacheForm::readRecordArray(" [ " + json + " ]\n");
        QVERIFY(read);
        QCOMPARE(read->first().callsign, callsign);
        QCOMPARE(read->first().pageURL, pageURL);
    }

    void rejected_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray good = recordJson(sampleRecord());
        // Each row removes one required key from an otherwise good record, so that key alone
        // decides the result.
        for (const QString &key : kRequiredKeys)
            QTest::addRow("missing %s", qPrintable(key)) << "[" + recordWith(key, std::nullopt) + "]";
        for (const QString &key : kRequiredKeys) {
            QTest::addRow("null %s", qPrintable(key)) << "[" + recordWith(key, "null") + "]";
            // Text members get the number 1, and number and boolean members get the text "1". Both
            // must be refused, so the reader converts nothing between kinds.
            const bool isText = !QStringList({u"frequency"_s, u"offset"_s, u"latitude"_s, u"longitude"_s,
                                              u"operational"_s, u"isGMRS"_s})
                                     .contains(key);
            QTest::addRow("wrong type %s", qPrintable(key)) << "[" + recordWith(key, isText ? "1" : "\"1\"") + "]";
        }
        QTest::newRow("boolean as number") << "[" + recordWith(u"operational"_s, "1") + "]";
        QTest::newRow("page not text") << "[" + recordWith(u"pageURL"_s, "5") + "]";
        QTest::newRow("page null") << "[" + recordWith(u"pageURL"_s, "null") + "]";
        QTest::newRow("page empty") << "[" + recordWith(u"pageURL"_s, "\"\"") + "]";
        QTest::newRow("page with blank") << "[" + recordWith(u"pageURL"_s, "\"https://dovrel.test/a b\"") + "]";
        QTest::newRow("page with bad host") << "[" + recordWith(u"pageURL"_s, "\"https://exa mple.org/\"") + "]";
        // A port cannot be larger than 65535.
        QTest::newRow("page with bad port") << "[" + recordWith(u"pageURL"_s, "\"https://dovrel.test:99999/\"") + "]";
        QTest::newRow("page with bad escape") << "[" + recordWith(u"pageURL"_s, "\"https://dovrel.test/%zz\"") + "]";
        QTest::newRow("page without scheme") << "[" + recordWith(u"pageURL"_s, "\"::\"") + "]";
        QTest::newRow("trailing garbage") << "[" + good + "] x";
        QTest::newRow("second document") << "[" + good + "][]";
        QTest::newRow("object at the top") << good;
        // A bad element behind a good record rejects the whole array; the good record is not
        // returned on its own.
        QTest::newRow("number in the array") << "[" + good + ",1]";
        // Drops the last three bytes of the record, its closing brace among them, and adds no
        // closing bracket.
        QTest::newRow("cut short") << "[" + good.chopped(3);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("records");
    }
    void rejected()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!RepeaterCacheForm::readRecordArray(json));
    }

    void cacheRoundTrip()
    {
        MacRepeater gmrs = sampleRecord(2);
        gmrs.id = u"Texas GMRS:77:0"_s;
        gmrs.isGMRS = true;
        gmrs.frequency = 462550000;
        gmrs.pageURL = u"https://dovrel.test/GMRS"_s;
        MacRepeater noPage = sampleRecord(3);
        noPage.pageURL.clear();
        // Covers a date with a fraction, a list with and without page addresses, a GMRS source,
        // and a source with no records whose name needs escaping and is not pure ASCII.
        const RepeaterCache cache{7.5e8 + 0.123,
                                  {{u"ham"_s, {sampleRecord(0), sampleRecord(1), noPage}},
                                   {u"Texas GMRS"_s, {gmrs}},
                                   {u"Empty \"repo\" ✓"_s, {}}}};
        const QByteArray json = RepeaterCacheForm::writeCache(cache);
        QVERIFY(!json.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // QJsonObject lists its keys sorted, so this proves which members exist but not the order
        // they were written in.
        QCOMPARE(object.keys(), QStringList({u"date"_s, u"sources"_s}));
        QCOMPARE(object.value(u"sources"_s).toObject().keys().size(), 3);
        const auto read = RepeaterCacheForm::readCache(json);
        QVERIFY(read);
        QVERIFY(*read == cache);

        // A cache without sources must read back as a value, so that an empty cache can be told
        // from an unreadable one.
        const auto empty = RepeaterCacheForm::readCache(RepeaterCacheForm::writeCache(RepeaterCache{}));
        QVERIFY(empty);
        QVERIFY(empty->sources.empty());
    }

    void cacheLayouts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("date");
        QTest::addColumn<int>("sources");
        const QByteArray record = recordJson(sampleRecord());
        // The reader cannot count on the date coming first.
        QTest::newRow("keys in the other order") << R"({"sources":{"ham":[)" + record + R"(]},"date":5})" << 5.0 << 1;
        QTest::newRow("pretty printed") << "{\n  \"date\" : 5.5,\n  \"sources\" : {\n    \"ham\" : [\n      " + record +
                                               "\n    ]\n  }\n}\n"
                                        << 5.5 << 1;
        QTest::newRow("unknown member") << R"({"date":1,"version":2,"sources":{}})"_ba << 1.0 << 0;
        QTest::newRow("integer date") << R"({"date":100,"sources":{"a":[],"b":[]}})"_ba << 100.0 << 2;
        QTest::newRow("escaped key") << R"({"date":1,"sources":{"h\u0061m":[)" + record + "]}}" << 1.0 << 1;
    }
    void cacheLayouts()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, date);
        QFETCH(int, sources);
        const auto read = RepeaterCacheForm::readCache(json);
        QVERIFY(read);
        QCOMPARE(read->date, date);
        // The cast gives both sides the type of the column, as QCOMPARE needs.
        QCOMPARE(int(read->sources.size()), sources);
        if (sources == 1 && read->sources.count(u"ham"_s))
            QCOMPARE(read->sources.at(u"ham"_s), MacRepeaterList({sampleRecord()}));
    }

    void cacheRejected_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray record = recordJson(sampleRecord());
        MacRepeater bad = sampleRecord();
        // The blank makes this page address unreadable, so source "b" is bad while source "a"
        // before it is good. One bad record must cost the whole cache.
        bad.pageURL = u"https://dovrel.test/a b"_s;
        QTest::newRow("no date") << R"({"sources":{}})"_ba;
        QTest::newRow("no sources") << R"({"date":1})"_ba;
        QTest::newRow("date as text") << R"({"date":"1","sources":{}})"_ba;
        QTest::newRow("date null") << R"({"date":null,"sources":{}})"_ba;
        QTest::newRow("sources as array") << R"({"date":1,"sources":[]})"_ba;
        QTest::newRow("source not an array") << R"({"date":1,"sources":{"ham":{}}})"_ba;
        QTest::newRow("bad record in a later source")
            << R"({"date":1,"sources":{"a":[)" + record + R"(],"b":[)" + recordJson(bad) + "]}}";
        // The document is complete before the last brace, and the extra brace alone has to reject
        // it.
        QTest::newRow("trailing garbage") << R"({"date":1,"sources":{}}})"_ba;
        QTest::newRow("array at the top") << "[" + record + "]";
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("cut short") << R"({"date":1,"sources":{"a":[)" + record;
    }
    void cacheRejected()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!RepeaterCacheForm::readCache(json));
    }

    // Long arrays are read in slices cut between records; texts that look like record
    // boundaries must change nothing, and a fault far into the file still rejects it.
    void longCache_data()
    {
        QTest::addColumn<bool>("trickyTexts");
        QTest::newRow("plain texts") << false;
        QTest::newRow("texts with record boundaries") << true;
    }
    // Writes two sources of 4000 records, reads them back, then damages copies of the text in
    // places far from the start.
    void longCache()
    {
        QFETCH(bool, trickyTexts);
        RepeaterCache cache{1000, {}};
        for (const QString &source : {u"Alpha"_s, u"ham"_s}) {
            MacRepeaterList &list = cache.sources[source];
            for (int i = 0; i < 4000; ++i) {
                MacRepeater r = sampleRecord(i);
                // The braces put record-like characters inside the strings even in the plain row.
                r.notes = u"Net {Tue} %1"_s.arg(i);
                if (trickyTexts && i == 2500)
                    r.notes = u"ends with }]"_s;
                // Once escaped, the note still contains the bytes },{ that separate two records. A
                // cut made there would fall inside a string.
                if (trickyTexts && i == 3001)
                    r.notes = u"\"},{\" inside"_s;
                // Gives 308 records of each source a different host. Neither 2500, 3001 nor 3999
                // is a multiple of 13, so those records keep their sample address, and the
                // replacement further down depends on that for 3999.
                if (i % 13 == 0)
                    r.pageURL = u"https://club%1.example.org/page?x=%1"_s.arg(i);
                list.push_back(r);
            }
        }
        const QByteArray json = RepeaterCacheForm::writeCache(cache);
        // Makes sure the text is long enough for this test to mean something.
        QVERIFY(json.size() > 1'000'000);
        const auto read = RepeaterCacheForm::readCache(json);
        QVERIFY(read);
        QVERIFY(*read == cache);

        QByteArray broken = json;
        // The last match lies in the last record of the source written last, and the next check
        // confirms that it is in the second half of the text.
        const qsizetype at = broken.lastIndexOf("\"isGMRS\":false");
        QVERIFY(at > json.size() / 2);
        // 14 is the length of "isGMRS":false with its quotes, so exactly the old member is
        // replaced, by one of the wrong kind.
        broken.replace(at, 14, "\"isGMRS\":\"no\"");
        QVERIFY(!RepeaterCacheForm::readCache(broken));

        broken = json;
        // Exchanges a digit for a blank in record 3999 of both sources. The length stays the same
        // and the JSON stays valid, so the page address check has to catch it.
        broken.replace("https://dovrel.test/repeaters/3999", "https://dovrel.test/repeaters/3 99");
        QVERIFY(!RepeaterCacheForm::readCache(broken));

        const QByteArray array = RepeaterCacheForm::writeRecordArray(cache.sources.at(u"ham"_s));
        const auto records = RepeaterCacheForm::readRecordArray(array);
        QVERIFY(records);
        QVERIFY(*records == cache.sources.at(u"ham"_s));
        QVERIFY(!RepeaterCacheForm::readRecordArray(array.chopped(1)));
        // The closing bracket is taken off and an empty object added, which lacks all required
        // members. The 4000 good records before it must not save the array.
        QVERIFY(!RepeaterCacheForm::readRecordArray(array.chopped(1) + ",{}]"));
    }
};

// The tests need no window system, so the main function creates a QCoreApplication. The moc
// include below is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(RepeaterCacheFormTest)
#include "RepeaterCacheFormTest.moc"
