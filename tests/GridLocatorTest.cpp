/*
 * Checks the conversion of grid locators to coordinates, first through gridCoordinate and then
 * through the "grid" command. Two tables feed it: texts with the latitude and longitude of the
 * centre of their cell, and texts that must give no value. The command-line tests compare the
 * printed numbers with the function's result and check the exit code and error output.
 */
#include "core/GridLocator.h"
#include "support/TestSupport.h"

#include <QTest>

class GridLocatorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convertsLocators_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        // F is 5 and N is 13, so longitude is -180 + 5*20 + 3*2 = -74 and latitude -90 + 13*10 + 1
        // = 41. Half a cell (1 and 0.5 degrees) leads to the centre.
        QTest::newRow("square") << "FN31" << 41.5 << -73.0;
        // p is 15 steps of 1/12 degree and r is 17 steps of 1/24 degree; the last terms are half a
        // step.
        QTest::newRow("lower-case subsquare") << "FN31pr" << 41.0 + 17.0 / 24 + 1.0 / 48 << -74.0 + 15.0 / 12 + 1.0 / 24;
        QTest::newRow("extended") << "FN31PR09" << 41.7479167 << -72.7458333;
        QTest::newRow("ten characters") << "FN31pr09ab" << 41.74609375 << -72.7498264;
        QTest::newRow("south-west corner of the world") << "AA00" << -89.5 << -179.0;
        QTest::newRow("north-east corner of the world") << "RR99xx" << 89.9791667 << 179.9583333;
        QTest::newRow("blanks around") << "  \tFN31 \n" << 41.5 << -73.0;
    }
    void convertsLocators()
    {
        QFETCH(QString, text);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const auto coordinate = gridCoordinate(text);
        QVERIFY(coordinate.has_value());
        // The expected values are written with as few as seven decimals, so rounding alone can put
        // them off by 5e-8.
        QVERIFY2(qAbs(coordinate->latitude - latitude) < 5e-8, qPrintable(QString::number(coordinate->latitude, 'g', 17)));
        QVERIFY2(qAbs(coordinate->longitude - longitude) < 5e-8, qPrintable(QString::number(coordinate->longitude, 'g', 17)));
    }

    void rejectsOtherText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("field letter beyond R") << "SN31";
        QTest::newRow("subsquare beyond X") << "FN31pz";
        QTest::newRow("subsquare Z upper") << "FN31PZ";
        QTest::newRow("odd length") << "FN3";
        QTest::newRow("field alone") << "FN";
        // Ten characters is the longest form in the accepted table.
        QTest::newRow("twelve characters") << "FN31pr09ab12";
        QTest::newRow("inner blank") << "FN 31";
        // Has the length of a square, but W lies beyond R and a digit stands in the second place.
        QTest::newRow("callsign") << "W1AW";
        QTest::newRow("city") << "Hartford";
        QTest::newRow("frequency") << "146.94";
        QTest::newRow("empty") << "";
        QTest::newRow("digits where letters belong") << "FN31p9";
    }
    void rejectsOtherText()
    {
        QFETCH(QString, text);
        QVERIFY(!gridCoordinate(text).has_value());
    }

    void commandLinePrintsShortestDecimals()
    {
        const auto result = TestSupport::runCli({QStringLiteral("grid"), QStringLiteral("FN31pr")});
        QCOMPARE(result.exitCode, 0);
        const QList<QByteArray> parts = result.out.trimmed().split(' ');
        QCOMPARE(parts.size(), 2);
        const auto expected = gridCoordinate(u"FN31pr");
        // Shortest text that reads back as the very same double.
        QCOMPARE(parts[0].toDouble(), expected->latitude);
        QCOMPARE(parts[1].toDouble(), expected->longitude);
        // Latitude comes first, and a whole number is printed without a decimal point.
        QCOMPARE(TestSupport::runCli({QStringLiteral("grid"), QStringLiteral("FN31")}).out, QByteArray("41.5 -73\n"));
    }

    void commandLineRejectsNonLocator()
    {
        const auto result = TestSupport::runCli({QStringLiteral("grid"), QStringLiteral("W1AW")});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.out.isEmpty());
        // One line on standard error, and nothing on standard output that a calling script could
        // take for a coordinate.
        QCOMPARE(result.err.count('\n'), 1);
    }
};

QTEST_GUILESS_MAIN(GridLocatorTest)
#include "GridLocatorTest.moc"
