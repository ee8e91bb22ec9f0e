/*
 * Feeds replies of the amateur directory and the repository index to their parsers, and runs the
 * command line's `directory` command on the same kind of input. Small hand-written replies pin
 * down single rules, such as which member wins or which error is reported. Generated ones of 3000
 * elements check that reading in slices changes neither the records nor the errors. Slots with a
 * `_data` partner run once for each row of its table, and the columns are fetched by name, so the
 * names in both must match.
 */
#include "core/AmateurDirectory.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "support/TestSupport.h"

#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The host reappears in the expected page addresses, and in the `--service-host` argument of the
// command test, which compares whole records.
const ServiceEndpoints kEndpoints(QStringLiteral("dovrel.test"));

// One usable directory object; `extra` is spliced in as further members.
QByteArray directoryObject(int index, const QByteArray &notes = {}, const QByteArray &extra = {})
{
    // Values follow from the index, so neighbours differ: index 2 gives frequency 146030000,
    // latitude 25.2 and longitude -70.2. The remainders keep latitude within 25 to 54.9 and
    // longitude within -119.9 to -70 however large the index gets. `notes` goes in unescaped, so
    // callers pass text that is already JSON-escaped.
    QByteArray object = "{\"id\":" + QByteArray::number(index) + ",\"callsign\":\"K1T" + QByteArray::number(index) +
                        "\",\"frequency\":" + QByteArray::number(146000000 + index * 15000) +
                        ",\"offset\":-600000,\"latitude\":" + QByteArray::number(25 + (index % 300) / 10.0) +
                        ",\"longitude\":" + QByteArray::number(-70 - (index % 500) / 10.0) +
                        ",\"active\":true,\"mode\":\"FM\",\"description\":\"" + notes + "\"";
    // `extra` comes without a leading comma; an empty one must add none, or the object would end
    // in a trailing comma.
    if (!extra.isEmpty())
        object += "," + extra;
    return object + "}";
}

// A directory of `count` objects; element i is `element(i)`.
QByteArray directory(int count, const std::function<QByteArray(int)> &element, const QByteArray &separator = ",",
                     const QByteArray &open = "[", const QByteArray &close = "]")
{
    QByteArray json = open;
    for (int i = 0; i < count; ++i) {
        if (i)
            json += separator;
        json += element(i);
    }
    return json + close;
}

// Long enough that the reader takes it in several slices.
constexpr int kLong = 3000;

} // namespace

class AmateurDirectoryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The last part of an id is the object's position in the reply, not in the result: with
    // position 1 dropped, the ids end in 0, 2 and 3.
    void mapsObjectsByPosition()
    {
        const auto result =
            parseAmateurList(TestSupport::readFixture(QStringLiteral("amateur-directory.json")), kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), 3); // the object at position 1 has frequency 0

        const MacRepeater &first = result->at(0);
        QCOMPARE(first.id, QStringLiteral("ham:1234:0"));
        QCOMPARE(first.frequency, 146940000.0);
        QCOMPARE(first.offset, -600000.0);
        QCOMPARE(first.latitude, 41.7147);
        QVERIFY(first.operational);
        QVERIFY(!first.isGMRS);
        QCOMPARE(first.notes, QStringLiteral("ARRL \"HQ\" station\nOpen to all"));
        // Built from the service host and the numeric id; the second record's page lies on another
        // host.
        QCOMPARE(first.pageURL, QStringLiteral("https://dovrel.test/repeaters/1234"));

        const MacRepeater &second = result->at(1);
        QCOMPARE(second.id, QStringLiteral("ham:QC-9:2"));
        QCOMPARE(second.city, QStringLiteral("Montréal"));
        QCOMPARE(second.frequency, 147060000.0);
        QCOMPARE(second.offset, 600000.0);
        QVERIFY(!second.operational); // "operational": "no" decides
        QCOMPARE(second.pageURL, QStringLiteral("https://ve2rm.example.ca/"));

        const MacRepeater &third = result->at(2);
        QCOMPARE(third.id, QStringLiteral("ham:1235:3"));
        QCOMPARE(third.callsign, QStringLiteral("Unnamed repeater"));
        QVERIFY(third.operational); // null "operational", "active": "YES"
    }

    // Each row gives members that are spliced into one object which already has a frequency and a
    // longitude. An empty `callsign` column means that the callsign is not compared.
    void memberValues_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("callsign");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<bool>("operational");
        // Keeping the first value would give latitude 95, which is beyond the pole. The row has
        // neither "operational" nor "active", and such a repeater counts as not operational.
        QTest::newRow("last of repeated names wins")
            << QByteArray(R"("latitude":95,"latitude":45,"callsign":"A")") << "A" << 45.0 << false;
        // The later null also replaces the earlier "A", so the placeholder name appears instead of
        // falling back to the first value.
        QTest::newRow("repeated name ending in null")
            << QByteArray(R"("latitude":45,"callsign":"A","callsign":null)") << "Unnamed repeater" << 45.0 << false;
        // A null "operational" leaves the decision to "active"; in the next row a real false
        // overrides the same "active".
        QTest::newRow("null operational")
            << QByteArray(R"("latitude":45,"operational":null,"active":"yes")") << "" << 45.0 << true;
        QTest::newRow("boolean operational")
            << QByteArray(R"("latitude":45,"operational":false,"active":"yes")") << "" << 45.0 << false;
        // The object in "operational" is passed over like a null, so the number 1 in "active"
        // decides and counts as true.
        QTest::newRow("array and object values count as missing")
            << QByteArray(R"("latitude":45,"callsign":["W1AW"],"operational":{"a":1},"active":1)") << "Unnamed repeater"
            << 45.0 << true;
        QTest::newRow("escaped member name")
            << QByteArray(R"("lat\u0069tude":12.5,"call\u0073ign":"W\u00c9")") << "WÉ" << 12.5 << false;
        // Blanks around the text are dropped for both fields, whether written as spaces or as the
        // escapes \t and \n.
        QTest::newRow("number as text") << QByteArray(R"("latitude":" 12.5 ","callsign":"\tW1AW\n")") << "W1AW" << 12.5
                                        << false;
        QTest::newRow("names differing in case are other fields")
            << QByteArray(R"("latitude":12.5,"Callsign":"W1AW","ACTIVE":true)") << "Unnamed repeater" << 12.5 << false;
    }
    void memberValues()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, callsign);
        QFETCH(double, latitude);
        QFETCH(bool, operational);
        // The row's members come last in the object, after the two fixed ones.
        const QByteArray json = "[{\"frequency\":146940000,\"longitude\":-72," + members + "}]";
        const auto result = parseAmateurList(json, kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), 1);
        if (!callsign.isEmpty())
            QCOMPARE(result->at(0).callsign, callsign);
        QCOMPARE(result->at(0).latitude, latitude);
        QCOMPARE(result->at(0).operational, operational);
    }

    void integerIds_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedPage");
        // This is 2^64 - 1, above the signed maximum of 9223372036854775807. The id keeps every
        // digit, but the page falls back to the general one instead of a numbered one.
        QTest::newRow("unsigned beyond the signed range")
            << QByteArray("18446744073709551615") << "ham:18446744073709551615:0"
            << "https://dovrel.test/GMRS";
        QTest::newRow("negative") << QByteArray("-42") << "ham:-42:0"
                                  << "https://dovrel.test/repeaters/-42";
        // Whole values are written as plain integers whatever their spelling: 1234.0 becomes 1234,
        // and 1.5e3 below becomes 1500.
        QTest::newRow("whole number with fraction part") << QByteArray("1234.0") << "ham:1234:0"
                                                         << "https://dovrel.test/repeaters/1234";
        QTest::newRow("exponent form") << QByteArray("1.5e3") << "ham:1500:0"
                                       << "https://dovrel.test/repeaters/1500";
    }
    void integerIds()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedPage);
        const auto result = parseAmateurList(
            "[{\"id\":" + id + ",\"frequency\":146940000,\"latitude\":1,\"longitude\":2}]", kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), 1);
        QCOMPARE(result->at(0).id, expectedId);
        QCOMPARE(result->at(0).pageURL, expectedPage);
    }

    // Integers beyond 64 bits are valid JSON; the reply is still read, with that id as a
    // number that is no repeater number.
    void integerBeyond64Bits()
    {
        // The trailing 7 makes the reply fail, and the reason shows how far reading got: "corrupt"
        // means that the syntax, huge id included, was accepted and only the element that is no
        // object was refused.
        const QByteArray json = "[" + directoryObject(0) + R"(,{"id":123456789012345678901234567890,)" +
                                R"("frequency":146940000,"latitude":1,"longitude":2}, 7])";
        auto result = parseAmateurList(json, kEndpoints);
        QVERIFY(!result);
        QVERIFY2(result.error().contains(u"corrupt"), qPrintable(result.error()));

        // The same reply without the 7 is read in full.
        result = parseAmateurList("[" + directoryObject(0) + R"(,{"id":123456789012345678901234567890,)" +
                                      R"("frequency":146940000,"latitude":1,"longitude":2}])",
                                  kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), 2);
        QCOMPARE(result->at(0).id, QStringLiteral("ham:0:0"));
        // A double cannot hold all 30 digits of this id, so only the first 16 are compared.
        QVERIFY(result->at(1).id.startsWith(u"ham:1234567890123456"));
        QCOMPARE(result->at(1).pageURL, QStringLiteral("https://dovrel.test/GMRS"));
    }

    void accepted_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("empty array with blanks") << QByteArray(" \n[ \t]\r\n") << 0;
        // The mark's three bytes are skipped before the array. The empty object after it is valid
        // but has no usable data, so it is dropped.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[{}]") << 0;
        // Unusable objects are left out one by one without failing the reply, unlike elements that
        // are no objects.
        QTest::newRow("only rejected rows") << QByteArray(R"([{},{"latitude":1,"longitude":1,"frequency":-1}])") << 0;
        QTest::newRow("one object") << "[" + directoryObject(5) + "]" << 1;
    }
    void accepted()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        const auto result = parseAmateurList(reply, kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), count);
    }

    // Two reasons are told apart: "not valid JSON" for broken syntax, and "corrupt file" for valid
    // JSON that is not an array of objects.
    void rejected_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("reason");
        const QString notJson = QStringLiteral("not valid JSON");
        const QString corrupt = QStringLiteral("corrupt file");
        const QByteArray longReply = directory(kLong, [](int i) { return directoryObject(i); });
        QTest::newRow("no bytes") << QByteArray() << notJson;
        QTest::newRow("HTML error page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << notJson;
        QTest::newRow("object") << QByteArray(R"({"repeaters":[]})") << corrupt;
        QTest::newRow("null") << QByteArray("null") << corrupt;
        // The whole reply is a JSON text whose content merely looks like an array.
        QTest::newRow("text") << QByteArray(R"("[]")") << corrupt;
        QTest::newRow("number among objects") << "[" + directoryObject(0) + ",2," + directoryObject(1) + "]" << corrupt;
        QTest::newRow("nested array") << QByteArray("[[]]") << corrupt;
        QTest::newRow("null element") << QByteArray("[null]") << corrupt;
        QTest::newRow("trailing comma") << "[" + directoryObject(0) + ",]" << notJson;
        QTest::newRow("garbage after the array") << QByteArray("[] x") << notJson;
        QTest::newRow("second array") << QByteArray("[][]") << notJson;
        QTest::newRow("misspelled literal") << QByteArray(R"([{"active":tru}])") << notJson;
        // Not a raw literal: the compiler turns \t into a real tab byte, which JSON allows inside
        // a text only in escaped form.
        QTest::newRow("unescaped control character") << QByteArray("[{\"callsign\":\"W1\tAW\"}]") << notJson;
        // The byte FF occurs nowhere in valid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"callsign\":\"W1\xFF\"}]") << notJson;
        // Raw literal, so the parser sees the escape itself: a high surrogate with no low one
        // after it.
        QTest::newRow("lone surrogate escape") << QByteArray(R"([{"callsign":"\ud800"}])") << notJson;
        // Well-formed by the grammar, but above the largest double, about 1.8e308.
        QTest::newRow("number out of range") << QByteArray(R"([{"offset":1e400}])") << notJson;
        // The last 300 bytes hold the closing bracket and about two elements, so the reply is
        // sound up to the cut.
        QTest::newRow("long reply cut short") << longReply.left(longReply.size() - 300) << notJson;
        QTest::newRow("long reply, garbage after") << longReply + "]" << notJson;
        // Only the closing bracket is replaced: the syntax stays valid, and the fault is an
        // element that is no object, after 3000 good ones.
        QTest::newRow("long reply, number at the end") << longReply.chopped(1) + ",42]" << corrupt;
        // Here the last object's closing brace goes too, which leaves a trailing comma inside that
        // object: a syntax error, not a wrong element.
        QTest::newRow("long reply, syntax error at the end") << longReply.chopped(2) + ",}]" << notJson;
        // The generated texts contain no escaped quotes, so one more quote makes their number odd:
        // from the middle on, text and structure swap places and the last text never closes.
        QTest::newRow("long reply, unclosed text")
            << longReply.left(longReply.size() / 2) + "\"" + longReply.mid(longReply.size() / 2) << notJson;
    }
    void rejected()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, reason);
        const auto result = parseAmateurList(reply, kEndpoints);
        QVERIFY(!result);
        QVERIFY2(result.error().contains(reason), qPrintable(result.error()));
        // The message has to fit on one line; the command prints its errors as a single line.
        QVERIFY(!result.error().contains(u'\n'));
    }

    // The number must count from the start of the whole reply, not from the start of a slice. The
    // blank after 2500 in the expected text keeps a longer number, such as 25000, from matching.
    void namesTheElementThatIsNoObject()
    {
        const QByteArray reply =
            directory(kLong, [](int i) { return i == 2500 ? QByteArray("\"x\"") : directoryObject(i); });
        const auto result = parseAmateurList(reply, kEndpoints);
        QVERIFY(!result);
        QVERIFY2(result.error().contains(u"element 2500 "), qPrintable(result.error()));
    }

    // Long replies are read in slices cut between elements; texts and nested values that
    // look like element boundaries must not change the outcome.
    void layoutsGiveTheSameList_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // "\\n" reaches the reply as the JSON escape \n, so the record's notes hold a real line
        // break followed by braces.
        QTest::newRow("pretty printed") << directory(
            kLong, [](int i) { return directoryObject(i, "Net\\n{Tue}"); }, ",\n  ", "[\n  ", "\n]\n");
        QTest::newRow("blanks around commas") << directory(
            kLong, [](int i) { return directoryObject(i, "Net\\n{Tue}"); }, " ,\t", "\t[", "  ]  ");
        // Every seventh element gets a misleading text: odd ones such as 7 get "a},{b", even ones
        // such as 14 the text with escaped quotes. Those quotes catch a reader that takes \" for
        // the end of a text and then sees a boundary in "},{".
        QTest::newRow("texts with boundaries") << directory(kLong, [](int i) {
            return i % 7 ? directoryObject(i, "Net\\n{Tue}")
                         : directoryObject(i, i % 2 ? "a},{b" : "closing }] here \\\"},{\\\"");
        });
        // Every fifth element carries an extra member with arrays and objects nested inside it. No
        // record field comes from it, so the records must equal those without it.
        QTest::newRow("nested values") << directory(kLong, [](int i) {
            return directoryObject(i, "Net\\n{Tue}",
                                   i % 5 ? QByteArray() : QByteArray(R"("extra":[{"a":1},{"b":[{}]}])"));
        });
    }
    void layoutsGiveTheSameList()
    {
        QFETCH(QByteArray, reply);
        // The reference is the compact layout with the same objects and plain notes; it is checked
        // by itself first, so that two equally wrong lists cannot pass.
        const auto expected =
            parseAmateurList(directory(kLong, [](int i) { return directoryObject(i, "Net\\n{Tue}"); }), kEndpoints);
        QVERIFY(expected);
        QCOMPARE(expected->size(), kLong);
        QCOMPARE(expected->at(kLong - 1).id, QStringLiteral("ham:%1:%1").arg(kLong - 1));
        QCOMPARE(expected->at(kLong - 1).notes, QStringLiteral("Net\n{Tue}"));

        const auto result = parseAmateurList(reply, kEndpoints);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->size(), kLong);
        for (qsizetype i = 0; i < kLong; ++i) {
            MacRepeater record = result->at(i);
            // Only the rows with misleading texts differ here. Their notes must still hold the
            // boundary characters, as record 7 does with "a},{b"; the expected notes are then put
            // in so that the comparison below covers all the other fields.
            if (record.notes != expected->at(i).notes) {
                QVERIFY2(record.notes.contains(u"},{") || record.notes.contains(u"}]"), qPrintable(record.notes));
                record.notes = expected->at(i).notes;
            }
            QCOMPARE(record, expected->at(i));
        }
    }

    // "Texas GMRS" occurs twice, so four members give three entries and the later address wins.
    void repositoryIndex()
    {
        const auto index = parseRepositoryIndex(
            "{\"Texas GMRS\":\"https://gmrs.example.org/tx.csv\",\"alpha\":\"https://a.example/x.csv\","
            "\"Texas GMRS\":\"https://gmrs.example.org/tx2.csv\",\"Zeta\":\"http://z.example/z.csv\"}");
        QVERIFY2(index, qPrintable(index.error()));
        QCOMPARE(index->size(), size_t(3));
        QCOMPARE(index->at(QStringLiteral("Texas GMRS")), QStringLiteral("https://gmrs.example.org/tx2.csv"));
        QStringList names;
        for (const auto &[name, url] : *index)
            names << name;
        // Names are ordered by code point, capitals before small letters: T (84), Z (90), a (97).
        // An order that ignores case would put "alpha" first.
        QCOMPARE(names, QStringList({u"Texas GMRS"_s, u"Zeta"_s, u"alpha"_s}));

        // An index without repositories is a valid answer, not an error.
        const auto empty = parseRepositoryIndex(" {} ");
        QVERIFY(empty);
        QVERIFY(empty->empty());
    }

    // One member that is not a text rejects the whole index, even when the others are good, as in
    // the row "number member".
    void repositoryIndexRejected_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("array") << QByteArray("[\"https://a.example/x.csv\"]");
        QTest::newRow("number member") << QByteArray("{\"A\":\"https://a.example/x.csv\",\"B\":1}");
        QTest::newRow("null member") << QByteArray("{\"A\":null}");
        QTest::newRow("object member") << QByteArray("{\"A\":{\"url\":\"https://a.example/x.csv\"}}");
        QTest::newRow("array member") << QByteArray("{\"A\":[\"https://a.example/x.csv\"]}");
        QTest::newRow("not JSON") << QByteArray("A,https://a.example/x.csv");
        QTest::newRow("garbage after") << QByteArray("{\"A\":\"x\"}}");
        QTest::newRow("empty") << QByteArray();
    }
    void repositoryIndexRejected()
    {
        QFETCH(QByteArray, reply);
        const auto index = parseRepositoryIndex(reply);
        QVERIFY(!index);
        QVERIFY(!index.error().isEmpty());
    }

    // The printed line is read back and compared with the parser's own result, so nothing may be
    // lost on the way out.
    void commandPrintsRecordsInCacheForm()
    {
        const auto result = TestSupport::runCli({u"--service-host"_s, u"dovrel.test"_s, u"directory"_s,
                                                 TestSupport::fixturePath(u"amateur-directory.json"_s)});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QVERIFY(result.out.endsWith('\n'));
        // The first record's notes contain a line break; a single newline in the output shows that
        // it was written in escaped form.
        QCOMPARE(result.out.count('\n'), 1);
        const auto printed = RepeaterCacheForm::readRecordArray(result.out.trimmed());
        QVERIFY(printed);
        const auto expected =
            parseAmateurList(TestSupport::readFixture(QStringLiteral("amateur-directory.json")), kEndpoints);
        QCOMPARE(*printed, expected.value());
    }

    // The file name "-" stands for standard input, and `--count` prints the number of records
    // instead of the records.
    void commandReadsStandardInputAndCounts()
    {
        const QByteArray reply = TestSupport::readFixture(QStringLiteral("amateur-directory.json"));
        auto result = TestSupport::runCli({u"directory"_s, u"--count"_s, u"-"_s}, reply);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("3\n"));

        // Without --service-host the configured host (here the test environment's) is used.
        result = TestSupport::runCli({u"directory"_s, u"-"_s}, reply);
        QCOMPARE(result.exitCode, 0);
        const auto printed = RepeaterCacheForm::readRecordArray(result.out);
        QVERIFY(printed);
        // The expected host is looked up with a default, so the test holds whether or not the
        // variable is set.
        const QString host = qEnvironmentVariable("VANTORO_SERVICE_HOST", u"dovrel.com"_s);
        QCOMPARE(printed->at(0).pageURL, u"https://%1/repeaters/1234"_s.arg(host));

        // An empty directory is a success with count 0; only unreadable replies and wrong
        // arguments fail.
        result = TestSupport::runCli({u"directory"_s, u"--count"_s, u"-"_s}, "[]");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("0\n"));
    }

    // The exit code tells the kinds of failure apart: 2 for a reply that is no directory, 1 for a
    // file that cannot be read, 64 for wrong arguments.
    void commandRejects_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("not JSON") << QStringList{u"directory"_s, u"-"_s} << QByteArray("<html>") << 2;
        QTest::newRow("object") << QStringList{u"directory"_s, u"--count"_s, u"-"_s} << QByteArray("{}") << 2;
        QTest::newRow("missing file") << QStringList{u"directory"_s, u"/nonexistent/reply.json"_s} << QByteArray() << 1;
        QTest::newRow("no file") << QStringList{u"directory"_s} << QByteArray() << 64;
        QTest::newRow("two files") << QStringList{u"directory"_s, u"a"_s, u"b"_s} << QByteArray() << 64;
        QTest::newRow("unknown option") << QStringList{u"directory"_s, u"--all"_s, u"-"_s} << QByteArray("[]") << 64;
    }
    void commandRejects()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        const auto result = TestSupport::runCli(arguments, input);
        QCOMPARE(result.exitCode, exitCode);
        // A failed run prints nothing on standard output, not even a count, so a script cannot
        // take an error for a result.
        QVERIFY(result.out.isEmpty());
        QCOMPARE(result.err.count('\n'), 1);
        // The one error line must carry some text, not just a line break.
        QVERIFY(result.err.size() > 10);
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc file is included below because a
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(AmateurDirectoryTest)
#include "AmateurDirectoryTest.moc"
