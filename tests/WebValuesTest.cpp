// The values behind the web windows: the profile address, the window value of the
// elevation window and the parameter script of the instruction pages.

#include "core/NumberText.h"
#include "core/ParameterScript.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "core/TerrainRequest.h"
#include "support/TestSupport.h"

#include <QSet>
#include <QTest>

#include <clocale>
#include <cmath>

namespace {

// Checks text output and parsing against literal expectations. For the profile address and the
// parameter script it also runs the command line on the same values, so that the library and the
// tool cannot drift apart. Slots ending in _data supply rows of input and expected result, and
// their partners consume them. The script cases start from the one repeater built here and alter
// some of its fields, so changing a value here shifts several expected strings. The locale case
// alters process-wide state and puts it back.
MacRepeater sampleRepeater()
{
    MacRepeater repeater;
    repeater.id = QStringLiteral("42");
    repeater.callsign = QStringLiteral("N0CALL");
    // Frequency and offset are whole hertz, while the script shows megahertz with four decimals:
    // 146940000 gives "146.9400" and -600000 gives "-0.6000".
    repeater.frequency = 146940000;
    repeater.offset = -600000;
    repeater.operational = true;
    repeater.mode = QStringLiteral("FM");
    repeater.encode = QStringLiteral("100.0");
    repeater.decode = QStringLiteral("100.0");
    return repeater;
}

} // namespace

// Qt Test pairs private slots by name: the _data slot fills a table, then its partner runs once
// per row. Renaming one without the other leaves QFETCH without its columns.
class WebValuesTest : public QObject
{
    Q_OBJECT

private slots:
    void profileAddress_data()
    {
        QTest::addColumn<double>("latitude1");
        QTest::addColumn<double>("longitude1");
        QTest::addColumn<double>("latitude2");
        QTest::addColumn<double>("longitude2");
        QTest::addColumn<QString>("query");

        QTest::newRow("example") << 41.7 << -72.7 << 41.71458 << -72.72709
                                 << "lat1=41.7&lon1=-72.7&lat2=41.71458&lon2=-72.72709";
        // A whole number keeps one decimal: 45 must read "45.0", not "45".
        QTest::newRow("whole numbers") << 45.0 << 0.0 << -90.0 << 180.0 << "lat1=45.0&lon1=0.0&lat2=-90.0&lon2=180.0";
        // The sign of a negative zero survives in the address, although the request compares equal
        // to one with plain zero (see terrainRequestIdentity).
        QTest::newRow("negative zero") << -0.0 << 1.5 << 2.25 << -3.125 << "lat1=-0.0&lon1=1.5&lat2=2.25&lon2=-3.125";
        // The switch to exponent form lies between these values: 0.0001 stays decimal, 0.00001
        // becomes "1e-05" with a two-digit exponent.
        QTest::newRow("tiny values") << 0.0001 << -0.00001 << 0.000012345 << 1e-300
                                     << "lat1=0.0001&lon1=-1e-05&lat2=1.2345e-05&lon2=1e-300";
        // Each number takes just as many digits as are needed to read back the same double: 0.1 +
        // 0.2 needs 17, a third needs 16.
        QTest::newRow("shortest round trip") << 0.1 + 0.2 << 33.333333333333336 << 1.0 / 3 << -179.99999999999997
                                             << "lat1=0.30000000000000004&lon1=33.333333333333336"
                                                "&lat2=0.3333333333333333&lon2=-179.99999999999997";
    }

    void profileAddress()
    {
        QFETCH(double, latitude1);
        QFETCH(double, longitude1);
        QFETCH(double, latitude2);
        QFETCH(double, longitude2);
        QFETCH(QString, query);

        const TerrainRequest request{QStringLiteral("W1AW"), latitude1, longitude1, latitude2, longitude2};
        const QUrl url = request.profileURL(ServiceEndpoints(QStringLiteral("dovrel.com")));
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("https://dovrel.com/api/topo/v1/svg?") + query);

        // The command line prints the same address, negative numbers taken as numbers.
        const TestSupport::CliResult cli = TestSupport::runCli(
            {QStringLiteral("--service-host"), QStringLiteral("dovrel.com"), QStringLiteral("profile-url"),
             NumberText::shortestDescription(latitude1), NumberText::shortestDescription(longitude1),
             NumberText::shortestDescription(latitude2), NumberText::shortestDescription(longitude2)});
        QCOMPARE(cli.exitCode, 0);
        // Trimmed because the tool ends its output with a line break, which the address itself
        // does not have.
        QCOMPARE(QString::fromUtf8(cli.out).trimmed(), url.toString(QUrl::FullyEncoded));
    }

    // Three good coordinates do not rescue a bad fourth: nothing reaches standard output, and the
    // error names the offending argument.
    void profileAddressRejectsText()
    {
        const TestSupport::CliResult cli =
            TestSupport::runCli({QStringLiteral("profile-url"), QStringLiteral("1"), QStringLiteral("2"),
                                 QStringLiteral("3"), QStringLiteral("north")});
        QCOMPARE(cli.exitCode, 64);
        QVERIFY(cli.out.isEmpty());
        QVERIFY(cli.err.contains("north"));
    }

    void terrainRequestIdentity()
    {
        const TerrainRequest request{QStringLiteral("W1AW"), 0.0, -72.7, 41.7, 12.5};
        TerrainRequest negativeZero = request;
        // -0.0 == 0.0 holds although their bits differ, so a hash taken from the raw bytes would
        // break the rule that equal values hash alike.
        negativeZero.latitude1 = -0.0;
        QCOMPARE(negativeZero, request);
        QCOMPARE(qHash(negativeZero, 7), qHash(request, 7));

        TerrainRequest moved = request;
        // A millionth of a degree already makes another request; equality has no tolerance.
        moved.longitude2 = 12.500001;
        TerrainRequest renamed = request;
        renamed.callsign = QStringLiteral("W1AX");
        const QSet<TerrainRequest> set{request, negativeZero, moved, renamed};
        // Four go in and three remain, because negativeZero collapses into request.
        QCOMPARE(set.size(), 3);
    }

    void terrainRequestJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");

        QTest::newRow("complete") << QByteArray(R"({"callsign":"W1AW","latitude1":1,"longitude1":-2.5,)"
                                                R"("latitude2":3,"longitude2":4})")
                                  << true;
        QTest::newRow("member missing") << QByteArray(R"({"callsign":"W1AW","latitude1":1,"longitude1":2,)"
                                                      R"("latitude2":3})")
                                        << false;
        // Numbers in quotes are refused, not converted.
        QTest::newRow("number as text") << QByteArray(R"({"callsign":"W1AW","latitude1":"1","longitude1":2,)"
                                                      R"("latitude2":3,"longitude2":4})")
                                        << false;
        QTest::newRow("callsign not text") << QByteArray(R"({"callsign":7,"latitude1":1,"longitude1":2,)"
                                                         R"("latitude2":3,"longitude2":4})")
                                           << false;
        QTest::newRow("not an object") << QByteArray("[1,2,3]") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
    }

    void terrainRequestJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);

        const std::optional<TerrainRequest> request = TerrainRequest::fromJson(json);
        QCOMPARE(request.has_value(), readable);
        // An empty optional must not be dereferenced, so the unreadable rows end here.
        if (readable) {
            QCOMPARE(request->callsign, QStringLiteral("W1AW"));
            QCOMPARE(request->longitude1, -2.5);
            // Both sides are optionals, so a second parse that fails also fails the comparison.
            QCOMPARE(TerrainRequest::fromJson(request->toJson()), request);
        }
    }

    void parameterScript_data()
    {
        QTest::addColumn<MacRepeater>("repeater");
        QTest::addColumn<QString>("script");

        const MacRepeater plain = sampleRepeater();
        QTest::newRow("operational") << plain
                                     << R"(Object.assign(window, {"CALL":"N0CALL","DISABLED":false,"FREQ":"146.9400",)"
                                        R"("MODE":"FM","OFFSET":"-0.6000","PL":"100.0","PLDECODE":"100.0","URL":""});)";

        MacRepeater gmrs = plain;
        gmrs.frequency = 146031250; // exactly 146.03125: a tie, rounded to even as printf does
        gmrs.offset = 0;
        // The script carries the opposite sense: operational false becomes "DISABLED":true.
        gmrs.operational = false;
        gmrs.mode.clear();
        gmrs.encode.clear();
        gmrs.decode.clear();
        gmrs.pageURL = QStringLiteral("https://dovrel.com/repeaters/42");
        QTest::newRow("rounding, empty texts, off air, page")
            << gmrs
            << R"(Object.assign(window, {"CALL":"N0CALL","DISABLED":true,"FREQ":"146.0312","MODE":"","OFFSET":"0.0000",)"
               R"("PL":"","PLDECODE":"","URL":"https:\/\/dovrel.com\/repeaters\/42"});)";

        MacRepeater rounding = plain;
        rounding.frequency = 462562500; // 462.5625 exact: four decimals need no rounding
        rounding.offset = 5000050;      // 5.00005 is stored just below: rounds down
        QTest::newRow("rounding from the binary value")
            << rounding
            << R"(Object.assign(window, {"CALL":"N0CALL","DISABLED":false,"FREQ":"462.5625","MODE":"FM",)"
               R"("OFFSET":"5.0000","PL":"100.0","PLDECODE":"100.0","URL":""});)";

        MacRepeater text = plain;
        // The literal is split before the B because a \x escape takes in all hex digits that
        // follow, and B is one.
        text.callsign = QString::fromUtf8("K\xC3\x98"
                                          "B\xC3\x89 \"q\" \\ \xF0\x9F\x93\xA1");
        text.mode = QString::fromUtf8("a\nb\tc\x01</script>");
        QTest::newRow("escapes and UTF-8")
            << text
            << QString::fromUtf8("Object.assign(window, {\"CALL\":\"K\xC3\x98"
                                 "B\xC3\x89 \\\"q\\\" \\\\ "
                                 "\xF0\x9F\x93\xA1\",\"DISABLED\":false,\"FREQ\":\"146.9400\","
                                 "\"MODE\":\"a\\nb\\tc\\u0001<\\/script>\",\"OFFSET\":\"-0.6000\","
                                 "\"PL\":\"100.0\",\"PLDECODE\":\"100.0\",\"URL\":\"\"});");
    }

    void parameterScript()
    {
        QFETCH(MacRepeater, repeater);
        QFETCH(QString, script);

        // The leading :: is needed, since this slot hides the free function of the same name.
        QCOMPARE(::parameterScript(repeater), script);

        // The command line finds the record by id in a cache-form file and prints the same text.
        const TestSupport::CliResult cli =
            TestSupport::runCli({QStringLiteral("parameter-script"), QStringLiteral("-"), repeater.id},
                                RepeaterCacheForm::writeRecordArray({repeater}));
        QCOMPARE(cli.exitCode, 0);
        // Compared byte for byte, including exactly one closing newline.
        QCOMPARE(cli.out, script.toUtf8() + '\n');
    }

    void parameterScriptIgnoresTheLocale()
    {
        // A decimal comma in the C library's locale must not reach the script.
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        // Copied at once, because a later setlocale call may overwrite the string behind the
        // pointer.
        const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
        // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
            QSKIP("no locale with a decimal comma is installed");
        const std::optional<QString> script = ::parameterScript(sampleRepeater());
        // Restored before the checks: a failing QVERIFY returns at once and would leave the
        // decimal comma to the cases that follow.
        std::setlocale(LC_NUMERIC, saved.constData());
        QVERIFY(script);
        QVERIFY(script->contains(QStringLiteral("\"FREQ\":\"146.9400\"")));
    }

    void parameterScriptRefusesBrokenText()
    {
        MacRepeater repeater = sampleRepeater();
        // A high surrogate followed by "x" is not valid UTF-16 and has no UTF-8 form; the result
        // must be empty, not a script with a replacement character.
        repeater.encode = QString(QChar(0xD800)) + QStringLiteral("x");
        QVERIFY(!::parameterScript(repeater));
    }

    void parameterScriptMissingId()
    {
        const TestSupport::CliResult cli =
            TestSupport::runCli({QStringLiteral("parameter-script"), QStringLiteral("-"), QStringLiteral("7")},
                                RepeaterCacheForm::writeRecordArray({sampleRepeater()}));
        // A well-formed id that matches no record (the file holds only "42") ends with 1, apart
        // from the 64 for an unreadable argument.
        QCOMPARE(cli.exitCode, 1);
        QVERIFY(cli.out.isEmpty());
        QVERIFY(cli.err.contains("\"7\""));
    }
};

// Runs on QCoreApplication, so the suite needs no display.
QTEST_GUILESS_MAIN(WebValuesTest)
#include "WebValuesTest.moc"
