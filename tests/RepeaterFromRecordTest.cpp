/*
 * Checks how a record of loosely typed fields becomes a repeater, along with the number, text and
 * page address helpers used around it. Tests fill a Record by field name, call map, which passes
 * the fields to repeaterFromRecord with a source key and an index, and compare the result or
 * expect none. The source key "ham" selects hertz and repeater pages, and the other keys used here
 * select megahertz. Page addresses are compared with the answer QUrl gives, and numbers are also
 * read under a locale with a decimal comma.
 */
#include "core/RepeaterFromRecord.h"
#include "core/FieldRecord.h"
#include "core/NumberText.h"
#include "core/PageAddress.h"
#include "core/ServiceEndpoints.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

const ServiceEndpoints kEndpoints(QStringLiteral("dovrel.test"));

// A field record that owns the texts its views point to. Values: a QString becomes a
// UTF-16 text, a QByteArray a UTF-8 text, numbers and booleans keep their kind, and a null
// QVariant is a JSON null.
class Record
{
public:
    // Chooses the setter by the type held in the QVariant and returns the record, so calls can be
    // chained. An unknown field name ends the program, so a typing error in a test cannot pass as
    // a missing field.
    Record &set(const char *name, const QVariant &value)
    {
        const auto field = FieldRecord::fieldForName(QLatin1StringView(name));
        if (!field)
            qFatal("no field %s", name);
        switch (value.typeId()) {
        case QMetaType::QString:
            // The text is stored first and the view is taken from the stored copy, because the
            // value passed in may be gone after the call.
            m_texts.push_back(value.toString());
            m_record.setText(*field, m_texts.back());
            break;
        case QMetaType::QByteArray:
            m_bytes.push_back(value.toByteArray());
            m_record.setText(*field, QUtf8StringView(m_bytes.back()));
            break;
        // Both signed types share the 64-bit signed setter.
        case QMetaType::Int:
        case QMetaType::LongLong:
            m_record.setInteger(*field, value.toLongLong());
            break;
        // Unsigned values go their own way, because 18446744073709551615 would turn into -1 as a
        // signed number.
        case QMetaType::ULongLong:
            m_record.setUnsigned(*field, value.toULongLong());
            break;
        case QMetaType::Double:
            m_record.setNumber(*field, value.toDouble());
            break;
        case QMetaType::Bool:
            m_record.setBool(*field, value.toBool());
            break;
        // An invalid QVariant, one that holds nullptr and any type not listed above end up here as
        // null.
        default:
            m_record.setNull(*field);
            break;
        }
        return *this;
    }

    // Valid coordinates and frequency, so that only the field under test decides.
    static Record usable(const QVariant &frequency = QStringLiteral("146.94"))
    {
        Record record;
        record.set("latitude", QStringLiteral("41.7")).set("longitude", QStringLiteral("-72.7"));
        // The default of 146.94 is meant as megahertz. A test that maps with the key "ham" passes
        // hertz instead.
        record.set("frequency", frequency);
        return record;
    }

    const FieldRecord &fields() const { return m_record; }

    // The default key "Repo" is not "ham", so a plain map() reads frequency and offset as
    // megahertz.
    std::optional<MacRepeater> map(const QString &sourceKey = QStringLiteral("Repo"), qint64 index = 0) const
    {
        return repeaterFromRecord(m_record, sourceKey, index, kEndpoints);
    }

private:
    // Holds views into the two containers below, so the texts have to live as long as this record
    // is used.
    FieldRecord m_record;
    // A deque leaves its existing elements in place when it grows at the end, so adding a field
    // does not move the texts set before.
    std::deque<QString> m_texts;
    std::deque<QByteArray> m_bytes;
};

// Passed to set, this stores an explicit null. That differs from not calling set, which leaves the
// field absent.
const QVariant kNull{};

} // namespace

class RepeaterFromRecordTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Values arrive as JSON kinds, and for the source "ham" frequency and offset are taken as
    // hertz without scaling. The id joins source key, record id and index, here "ham", 1234 and 3.
    // No operational field is set, so active decides the state.
    void amateurObjectFromJsonValues()
    {
        Record record;
        record.set("id", 1234).set("frequency", 146940000).set("offset", -600000);
        record.set("latitude", 41.7).set("longitude", -72.7).set("active", true);
        record.set("callsign", QByteArray("W1AW")).set("city", QByteArray("Newington"));
        const auto repeater = record.map(QStringLiteral("ham"), 3);
        QVERIFY(repeater);
        QCOMPARE(repeater->id, QStringLiteral("ham:1234:3"));
        QCOMPARE(repeater->frequency, 146940000.0);
        QCOMPARE(repeater->offset, -600000.0);
        QVERIFY(repeater->operational);
        QVERIFY(!repeater->isGMRS);
        QCOMPARE(repeater->pageURL, QStringLiteral("https://dovrel.test/repeaters/1234"));
        QCOMPARE(repeater->callsign, QStringLiteral("W1AW"));
        QCOMPARE(repeater->city, QStringLiteral("Newington"));
        QCOMPARE(repeater->latitude, 41.7);
        QCOMPARE(repeater->longitude, -72.7);
    }

    // Another source gives megahertz: 462.550 becomes 462550000 and the offset 5 becomes 5000000.
    // Texts lose the blanks at their ends but keep the line break inside. Without operational or
    // active the repeater counts as not operational, and without a url it gets the general GMRS
    // page.
    void gmrsRowInMegahertz()
    {
        Record record = Record::usable(QStringLiteral("462.550"));
        record.set("offset", QStringLiteral("5")).set("id", QStringLiteral("77"));
        record.set("mode", QStringLiteral(" FM ")).set("encode", QStringLiteral("141.3"));
        record.set("decode", QStringLiteral("D023")).set("description", QStringLiteral("Hilltop\nsite "));
        const auto repeater = record.map(QStringLiteral("Texas GMRS"), 0);
        QVERIFY(repeater);
        QCOMPARE(repeater->id, QStringLiteral("Texas GMRS:77:0"));
        QCOMPARE(repeater->frequency, 462550000.0);
        QCOMPARE(repeater->offset, 5000000.0);
        QVERIFY(repeater->isGMRS);
        QVERIFY(!repeater->operational);
        QCOMPARE(repeater->mode, QStringLiteral("FM"));
        QCOMPARE(repeater->encode, QStringLiteral("141.3"));
        QCOMPARE(repeater->decode, QStringLiteral("D023"));
        QCOMPARE(repeater->notes, QStringLiteral("Hilltop\nsite"));
        QCOMPARE(repeater->pageURL, QStringLiteral("https://dovrel.test/GMRS"));
    }

    void units_data()
    {
        QTest::addColumn<QString>("sourceKey");
        QTest::addColumn<QVariant>("frequency");
        QTest::addColumn<QVariant>("offset");
        QTest::addColumn<double>("expectedFrequency");
        QTest::addColumn<double>("expectedOffset");
        const QString ham = QStringLiteral("ham");
        const QString custom = QStringLiteral("custom-8F2A");
        QTest::newRow("amateur hertz as text")
            << ham << QVariant(u"146940000"_s) << QVariant(u"-600000"_s) << 146940000.0 << -600000.0;
        QTest::newRow("amateur fraction of a hertz")
            << ham << QVariant(146940000.5) << QVariant(0.25) << 146940000.5 << 0.25;
        QTest::newRow("custom megahertz")
            << custom << QVariant(u"146.94"_s) << QVariant(u"-0.6"_s) << 146940000.0 << -600000.0;
        // The source key is compared with regard to case, so "HAM" is treated like any other
        // source and its numbers are scaled.
        QTest::newRow("key HAM is not amateur")
            << u"HAM"_s << QVariant(u"462.55"_s) << QVariant(u"5"_s) << 462550000.0 << 5000000.0;
        // An offset that is missing, empty or not a number becomes 0 and the row stays. A
        // frequency with the same defect rejects the row, as bounds_data shows.
        QTest::newRow("missing offset") << custom << QVariant(u"462.55"_s) << QVariant() << 462550000.0 << 0.0;
        QTest::newRow("empty offset") << custom << QVariant(u"462.55"_s) << QVariant(u""_s) << 462550000.0 << 0.0;
        QTest::newRow("offset with a unit")
            << custom << QVariant(u"462.55"_s) << QVariant(u"5 MHz"_s) << 462550000.0 << 0.0;
        QTest::newRow("offset with decimal comma")
            << custom << QVariant(u"462.55"_s) << QVariant(u"0,6"_s) << 462550000.0 << 0.0;
        // 0x1p-1 means 1 times 2 to the power -1, so 0.5 MHz or 500000 Hz.
        QTest::newRow("hexadecimal offset")
            << custom << QVariant(u"462.55"_s) << QVariant(u"0x1p-1"_s) << 462550000.0 << 500000.0;
        QTest::newRow("large offset has no range limit")
            << ham << QVariant(u"146940000"_s) << QVariant(u"-1e12"_s) << 146940000.0 << -1e12;
        // JSON has no infinity, so an infinite offset could never reach the offline cache.
        QTest::newRow("infinite offset counts as none")
            << ham << QVariant(u"146940000"_s) << QVariant(u"-inf"_s) << 146940000.0 << 0.0;
        // 1e400 is beyond the range of a double and reads as infinity, so it ends as 0 in the same
        // way as a written infinity.
        QTest::newRow("overflowing offset counts as none")
            << custom << QVariant(u"462.55"_s) << QVariant(u"1e400"_s) << 462550000.0 << 0.0;
        QTest::newRow("NaN offset counts as none")
            << custom << QVariant(u"462.55"_s) << QVariant(u"nan"_s) << 462550000.0 << 0.0;
    }
    void units()
    {
        QFETCH(QString, sourceKey);
        QFETCH(QVariant, frequency);
        QFETCH(QVariant, offset);
        QFETCH(double, expectedFrequency);
        QFETCH(double, expectedOffset);
        Record record = Record::usable(frequency);
        // An invalid QVariant stands for a field that is not there, so set must not be called; it
        // would store a null.
        if (offset.isValid())
            record.set("offset", offset);
        const auto repeater = record.map(sourceKey);
        QVERIFY(repeater);
        // QCOMPARE allows doubles a small relative error, so rounding in the multiplication by a
        // million does not fail the test.
        QCOMPARE(repeater->frequency, expectedFrequency);
        QCOMPARE(repeater->offset, expectedOffset);
        // Each source other than "ham" counts as GMRS, "HAM" and custom keys included.
        QCOMPARE(repeater->isGMRS, sourceKey != u"ham");
    }

    // The operational field decides when it holds something, and active is asked when it is
    // absent, null or blank. The words that mean yes are "1", "true" and "yes" in any case with
    // blanks around them ignored, and all other content means no.
    void operationalState_data()
    {
        QTest::addColumn<QVariant>("operational"); // invalid QVariant: field absent
        QTest::addColumn<QVariant>("active");
        QTest::addColumn<bool>("expected");
        const QVariant absent;
        // A clear no in operational is an answer, so active is not consulted.
        QTest::newRow("operational no beats active yes") << QVariant(u"no"_s) << QVariant(u"yes"_s) << false;
        QTest::newRow("absent operational, active YES") << absent << QVariant(u"YES"_s) << true;
        QTest::newRow("empty operational, active true") << QVariant(u""_s) << QVariant(u"true"_s) << true;
        QTest::newRow("blank operational, active 1") << QVariant(u"  "_s) << QVariant(u"1"_s) << true;
        // QVariant::fromValue(nullptr) is a valid QVariant, which lets the row tell a null field
        // from an absent one.
        QTest::newRow("null operational, active yes") << QVariant::fromValue(nullptr) << QVariant(u"yes"_s) << true;
        QTest::newRow("operational 1 with blanks") << QVariant(u" 1 "_s) << absent << true;
        QTest::newRow("operational True") << QVariant(u"True"_s) << QVariant(u"no"_s) << true;
        QTest::newRow("operational 0 beats active 1") << QVariant(u"0"_s) << QVariant(u"1"_s) << false;
        QTest::newRow("operational y is not a word") << QVariant(u"y"_s) << absent << false;
        QTest::newRow("operational 2 is not a word") << QVariant(u"2"_s) << absent << false;
        QTest::newRow("operational yes please") << QVariant(u"yes please"_s) << absent << false;
        QTest::newRow("JSON true") << QVariant(true) << absent << true;
        // The boolean false counts as a given value and not as an empty field, so the true in
        // active has no effect.
        QTest::newRow("JSON false beats active true") << QVariant(false) << QVariant(true) << false;
        QTest::newRow("JSON number 1") << QVariant(1) << absent << true;
        // A whole double behaves like the integer, while 1.5 below is not one of the yes words.
        QTest::newRow("JSON number 1.0") << QVariant(1.0) << absent << true;
        QTest::newRow("JSON number 1.5") << QVariant(1.5) << absent << false;
        QTest::newRow("both absent") << absent << absent << false;
        QTest::newRow("both empty") << QVariant(u""_s) << QVariant(u""_s) << false;
    }
    void operationalState()
    {
        QFETCH(QVariant, operational);
        QFETCH(QVariant, active);
        QFETCH(bool, expected);
        Record record = Record::usable();
        // An absent value skips the call, and a nullptr value is handed on as the null constant.
        if (operational.isValid())
            record.set("operational", operational.typeId() == QMetaType::Nullptr ? kNull : operational);
        if (active.isValid())
            record.set("active", active);
        const auto repeater = record.map();
        QVERIFY2(repeater, "a row is accepted whatever its state");
        QCOMPARE(repeater->operational, expected);
    }

    // Latitude may be -90 to 90 and longitude -180 to 180, both ends included, and the frequency
    // has to be finite and above 0. A value outside these limits, or a text that is not wholly a
    // number, rejects the row.
    void bounds_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("north pole, date line west") << "90"
                                                    << "-180"
                                                    << "462.55" << true;
        QTest::newRow("south pole, date line east") << "-90"
                                                    << "180"
                                                    << "462.55" << true;
        // Tabs, line breaks and blanks around a number are removed before it is read.
        QTest::newRow("blanks around numbers") << " 41.7\t"
                                               << "\n-72.7 "
                                               << " 146.94 " << true;
        QTest::newRow("latitude 91") << "91"
                                     << "0"
                                     << "462.55" << false;
        QTest::newRow("latitude just above 90") << "90.0001"
                                                << "0"
                                                << "462.55" << false;
        QTest::newRow("latitude with hemisphere letter") << "41.7N"
                                                         << "-72.7"
                                                         << "462.55" << false;
        QTest::newRow("longitude beyond 180") << "0"
                                              << "180.5"
                                              << "462.55" << false;
        QTest::newRow("longitude below -180") << "0"
                                              << "-180.000001"
                                              << "462.55" << false;
        QTest::newRow("empty latitude") << ""
                                        << "0"
                                        << "462.55" << false;
        // A range check written as "below -90 or above 90" would let NaN through, since both
        // comparisons are false for it.
        QTest::newRow("NaN latitude") << "nan"
                                      << "0"
                                      << "462.55" << false;
        QTest::newRow("infinite longitude") << "0"
                                            << "-inf"
                                            << "462.55" << false;
        QTest::newRow("latitude with decimal comma") << "41,7"
                                                     << "0"
                                                     << "462.55" << false;
        // 0x1.4p+5 is 1.25 times 32, so latitude 40, and -0x20 is longitude -32. Both lie inside
        // the limits.
        QTest::newRow("hexadecimal coordinates") << "0x1.4p+5"
                                                 << "-0x20"
                                                 << "462.55" << true;
        // The value is too small for a double and becomes 0, a valid latitude. Overflow is treated
        // differently: 1e400 becomes infinity and is refused as a frequency.
        QTest::newRow("underflowing latitude reads as 0") << "1e-400"
                                                          << "0"
                                                          << "462.55" << true;
        QTest::newRow("frequency 0") << "0"
                                     << "0"
                                     << "0" << false;
        QTest::newRow("negative frequency") << "0"
                                            << "0"
                                            << "-146.94" << false;
        QTest::newRow("infinite frequency") << "0"
                                            << "0"
                                            << "inf" << false;
        QTest::newRow("overflowing frequency") << "0"
                                               << "0"
                                               << "1e400" << false;
        QTest::newRow("NaN frequency") << "0"
                                       << "0"
                                       << "NAN" << false;
        QTest::newRow("frequency with unit") << "0"
                                             << "0"
                                             << "146.94 MHz" << false;
        QTest::newRow("empty frequency") << "0"
                                         << "0"
                                         << "" << false;
        // There is no lower limit apart from 0. Scaled to hertz the value is about 1e-294 and
        // still positive.
        QTest::newRow("tiny positive frequency") << "0"
                                                 << "0"
                                                 << "1e-300" << true;
    }
    void bounds()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(QString, frequency);
        QFETCH(bool, accepted);
        Record record;
        record.set("latitude", latitude).set("longitude", longitude).set("frequency", frequency);
        const auto repeater = record.map();
        QCOMPARE(repeater.has_value(), accepted);
        // The expected numbers are read from the trimmed texts, because NumberText::read refuses
        // blanks. Taking the value out of the optional is valid here since an accepted row has a
        // readable number in both columns.
        if (accepted) {
            QCOMPARE(repeater->latitude, *NumberText::read(QStringView(latitude).trimmed()));
            QCOMPARE(repeater->longitude, *NumberText::read(QStringView(longitude).trimmed()));
        }
    }

    // Three fields, each once missing and once null, give six rows.
    void missingOrNullRequiredFieldRejects_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("asNull");
        for (const char *name : {"latitude", "longitude", "frequency"}) {
            QTest::addRow("%s missing", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s null", name) << QString::fromLatin1(name) << true;
        }
    }
    void missingOrNullRequiredFieldRejects()
    {
        QFETCH(QString, field);
        QFETCH(bool, asNull);
        Record record;
        for (const char *name : {"latitude", "longitude", "frequency"}) {
            // The two other fields get 10, which is valid as latitude, longitude and frequency
            // alike, so the field under test alone decides.
            if (field != QLatin1StringView(name))
                record.set(name, QStringLiteral("10"));
            else if (asNull)
                record.set(name, kNull);
        }
        QVERIFY(!record.map());
    }

    // With the three required fields valid, nulls in the others must act as if those fields were
    // absent. The id keeps its shape with an empty middle part, "Repo::4", and the callsign gets
    // its substitute text.
    void nullFieldsAreMissing()
    {
        Record record = Record::usable();
        for (const char *name : {"id", "callsign", "city", "offset", "operational", "active", "mode", "encode",
                                 "decode", "description", "url"})
            record.set(name, kNull);
        const auto repeater = record.map(QStringLiteral("Repo"), 4);
        QVERIFY(repeater);
        QCOMPARE(repeater->id, QStringLiteral("Repo::4"));
        QCOMPARE(repeater->callsign, QStringLiteral("Unnamed repeater"));
        QCOMPARE(repeater->city, QString());
        QCOMPARE(repeater->offset, 0.0);
        QVERIFY(!repeater->operational);
        QVERIFY(repeater->mode.isEmpty() && repeater->encode.isEmpty() && repeater->decode.isEmpty());
        QVERIFY(repeater->notes.isEmpty());
        QCOMPARE(repeater->pageURL, QStringLiteral("https://dovrel.test/GMRS"));
    }

    void callsign_data()
    {
        QTest::addColumn<QVariant>("callsign");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks only") << QVariant(u"   "_s) << "Unnamed repeater";
        QTest::newRow("tabs and line breaks") << QVariant(u"\t\r\n"_s) << "Unnamed repeater";
        // C2 A0 is the UTF-8 form of one no-break space. Trimming has to work on characters, as
        // neither byte is a blank by itself.
        QTest::newRow("no-break spaces (UTF-8)") << QVariant(QByteArray("\xC2\xA0\xC2\xA0")) << "Unnamed repeater";
        QTest::newRow("ideographic space") << QVariant(u"\u3000"_s) << "Unnamed repeater";
        QTest::newRow("missing") << QVariant() << "Unnamed repeater";
        QTest::newRow("trimmed") << QVariant(u"  W1AW\n"_s) << "W1AW";
        // Blanks go at the ends, while the one inside the callsign stays.
        QTest::newRow("trimmed UTF-8 with inner blank") << QVariant(QByteArray(" VE2 RM\xC3\x89 ")) << "VE2 RMÉ";
    }
    void callsign()
    {
        QFETCH(QVariant, callsign);
        QFETCH(QString, expected);
        Record record = Record::usable();
        if (callsign.isValid())
            record.set("callsign", callsign);
        const auto repeater = record.map();
        QVERIFY(repeater);
        QCOMPARE(repeater->callsign, expected);
    }

    // For "ham" an id that is a signed 64-bit integer leads to its own repeater page, even when a
    // url is given. Otherwise an http or https url is used, and failing that the GMRS page. The id
    // in the result keeps the trimmed text of the field in every case.
    void idsAndPages_data()
    {
        QTest::addColumn<QString>("sourceKey");
        QTest::addColumn<QVariant>("id"); // invalid QVariant: no id field
        QTest::addColumn<QString>("url"); // empty: no url field
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedPage");
        const QString ham = QStringLiteral("ham");
        const QString repeaters = QStringLiteral("https://dovrel.test/repeaters/");
        const QString gmrs = QStringLiteral("https://dovrel.test/GMRS");
        const QString other = QStringLiteral("https://club.example.org/w1aw");
        // The url of this row is ignored because the integer id comes first.
        QTest::newRow("integer number") << ham << QVariant(1234) << other << "ham:1234:7" << repeaters + "1234";
        QTest::newRow("integer text") << ham << QVariant(u"1234"_s) << ""
                                      << "ham:1234:7" << repeaters + "1234";
        QTest::newRow("integer text with blanks") << ham << QVariant(u" 1234 "_s) << ""
                                                  << "ham:1234:7" << repeaters + "1234";
        // The double 1234.0 gives the text "1234" and therefore counts as an integer id.
        QTest::newRow("whole double") << ham << QVariant(1234.0) << ""
                                      << "ham:1234:7" << repeaters + "1234";
        QTest::newRow("signed integers") << ham << QVariant(u"-12"_s) << ""
                                         << "ham:-12:7" << repeaters + "-12";
        // The sign is accepted and kept as written, in the id as well as in the address.
        QTest::newRow("plus sign") << ham << QVariant(u"+12"_s) << ""
                                   << "ham:+12:7" << repeaters + "+12";
        // This is 2^63 - 1, the last id that gets a page of its own. The next row is one higher
        // and falls back to the GMRS page.
        QTest::newRow("largest 64-bit") << ham << QVariant(u"9223372036854775807"_s) << ""
                                        << "ham:9223372036854775807:7" << repeaters + "9223372036854775807";
        QTest::newRow("beyond 64 bits") << ham << QVariant(u"9223372036854775808"_s) << ""
                                        << "ham:9223372036854775808:7" << gmrs;
        // 2^64 - 1 fits an unsigned integer but not a signed one, so the url is used.
        QTest::newRow("unsigned beyond 64-bit signed")
            << ham << QVariant(quint64(18446744073709551615ull)) << other << "ham:18446744073709551615:7" << other;
        QTest::newRow("letters, http url") << ham << QVariant(u"12a"_s) << other << "ham:12a:7" << other;
        // Scheme and host become lower case. The rest of the address is kept.
        QTest::newRow("letters, upper-case scheme") << ham << QVariant(u"12a"_s) << "HTTP://Club.Example.org/x"
                                                    << "ham:12a:7"
                                                    << "http://club.example.org/x";
        QTest::newRow("letters, ftp url") << ham << QVariant(u"12a"_s) << "ftp://club.example.org/x"
                                          << "ham:12a:7" << gmrs;
        QTest::newRow("letters, no url") << ham << QVariant(u"12a"_s) << ""
                                         << "ham:12a:7" << gmrs;
        QTest::newRow("fraction") << ham << QVariant(1234.5) << ""
                                  << "ham:1234.5:7" << gmrs;
        QTest::newRow("no id") << ham << QVariant() << other << "ham::7" << other;
        // Sources other than "ham" do not lead to repeater pages, whatever their id looks like.
        QTest::newRow("gmrs integer id never gets a repeater page") << "Repo" << QVariant(u"77"_s) << ""
                                                                    << "Repo:77:7" << gmrs;
        QTest::newRow("gmrs url") << "Repo" << QVariant(u"77"_s) << "https://gmrs.example.org/77?x=1#top"
                                  << "Repo:77:7"
                                  << "https://gmrs.example.org/77?x=1#top";
        QTest::newRow("url with blank inside") << "Repo" << QVariant(u"77"_s) << "https://exa mple.org/"
                                               << "Repo:77:7" << gmrs;
        QTest::newRow("script url") << "Repo" << QVariant(u"77"_s) << "javascript:alert(1)"
                                    << "Repo:77:7" << gmrs;
        // A url field must have the scheme http or https, so a mail address is dropped here. The
        // cache reader is wider and accepts one that is already stored as the page (row "mail
        // page" in tolerated_data).
        QTest::newRow("mail url") << "Repo" << QVariant(u"77"_s) << "mailto:w1aw@example.org"
                                  << "Repo:77:7" << gmrs;
        QTest::newRow("scheme-relative url") << "Repo" << QVariant(u"77"_s) << "//gmrs.example.org/77"
                                             << "Repo:77:7" << gmrs;
        QTest::newRow("plain words") << "Repo" << QVariant(u"77"_s) << "see website"
                                     << "Repo:77:7" << gmrs;
    }
    void idsAndPages()
    {
        QFETCH(QString, sourceKey);
        QFETCH(QVariant, id);
        QFETCH(QString, url);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedPage);
        Record record = Record::usable();
        if (id.isValid())
            record.set("id", id);
        if (!url.isEmpty())
            record.set("url", url);
        // The fixed index 7 is the last part of each expected id.
        const auto repeater = record.map(sourceKey, 7);
        QVERIFY(repeater);
        QCOMPARE(repeater->id, expectedId);
        QCOMPARE(repeater->pageURL, expectedPage);
    }

    // The accepted spellings are those of C's strtod, hexadecimal, infinity and NaN included, but
    // the whole text has to be used up. Blanks at either end are refused, so callers have to trim
    // first.
    void numberReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("expected");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("decimal") << "146.94" << true << 146.94;
        QTest::newRow("plus sign") << "+5" << true << 5.0;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("exponent") << "1.5E-3" << true << 0.0015;
        QTest::newRow("hexadecimal integer") << "0x1A" << true << 26.0;
        // 1.5 times 2 with a minus sign gives -3.
        QTest::newRow("hexadecimal float") << "-0x1.8p1" << true << -3.0;
        QTest::newRow("infinity") << "inf" << true << inf;
        QTest::newRow("spelled-out infinity") << "-Infinity" << true << -inf;
        QTest::newRow("NaN with payload") << "nan(42)" << true << qQNaN();
        // Overflow is still a number to the reader and comes out as infinity. Refusing it or
        // counting it as none is left to the caller.
        QTest::newRow("overflow") << "1e400" << true << inf;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("leading blank") << " 5" << false << 0.0;
        QTest::newRow("trailing blank") << "5 " << false << 0.0;
        QTest::newRow("unit after the number") << "146.94MHz" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        QTest::newRow("two signs") << "+-5" << false << 0.0;
        QTest::newRow("exponent alone") << "e5" << false << 0.0;
        QTest::newRow("dangling exponent") << "1e" << false << 0.0;
        QTest::newRow("hex prefix alone") << "0x" << false << 0.0;
        // The text starts like "inf", but what is left over makes it no number.
        QTest::newRow("infinity with leftover") << "infinite" << false << 0.0;
        // These are digits in Unicode, yet ASCII digits alone count.
        QTest::newRow("non-ASCII digits") << u"\u0661\u0662"_s << false << 0.0;
        QTest::newRow("full-width digits") << u"\uFF11\uFF12"_s << false << 0.0;
        // The text has two characters, "5" and NUL. A reader that stops at the NUL would wrongly
        // accept it.
        QTest::newRow("embedded NUL") << QString(QChar(u'5')) + QChar(0) << false << 0.0;
    }
    void numberReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(double, expected);
        const auto utf16 = NumberText::read(QStringView(text));
        const QByteArray bytes = text.toUtf8();
        // The length is passed along because building the view from the pointer alone would end it
        // at an embedded NUL.
        const auto utf8 = NumberText::read(std::string_view(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(utf16.has_value(), isNumber);
        QCOMPARE(utf8.has_value(), isNumber);
        if (!isNumber)
            return;
        // NaN is not equal to itself, so it is recognised with isnan and not by comparison.
        if (std::isnan(expected)) {
            QVERIFY(std::isnan(*utf16) && std::isnan(*utf8));
        } else {
            QCOMPARE(*utf16, expected);
            QCOMPARE(*utf8, expected);
        }
    }

    // Shows the text each kind of value turns into: numbers in their shortest exact form, booleans
    // as 1 or 0, and nothing for an absent or null field.
    void fieldText_data()
    {
        QTest::addColumn<QVariant>("value"); // invalid QVariant: field absent
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "";
        QTest::newRow("text trimmed") << QVariant(u" \t Newington \r\n"_s) << "Newington";
        // The literal is split after \xA9 because the following "a" is a hexadecimal digit and
        // would become part of the escape. The "b" in the next row needs the same split.
        QTest::newRow("UTF-8 text trimmed") << QVariant(QByteArray("\n Montr\xC3\xA9"
                                                                   "al "))
                                            << "Montréal";
        QTest::newRow("UTF-8 no-break spaces trimmed") << QVariant(QByteArray("\xC2\xA0Qu\xC3\xA9"
                                                                              "bec\xC2\xA0"))
                                                       << "Québec";
        QTest::newRow("inner line break kept") << QVariant(u"a\nb"_s) << "a\nb";
        QTest::newRow("integer") << QVariant(146940000) << "146940000";
        QTest::newRow("whole double") << QVariant(146940000.0) << "146940000";
        QTest::newRow("fraction") << QVariant(146.94) << "146.94";
        QTest::newRow("negative fraction") << QVariant(-0.6) << "-0.6";
        // 17 digits are needed here, since fewer would name a different double.
        QTest::newRow("shortest round trip") << QVariant(0.1 + 0.2) << "0.30000000000000004";
        // A whole double is written out in full even when it does not fit into 64 bits.
        QTest::newRow("large whole double") << QVariant(1e21) << "1000000000000000000000";
        QTest::newRow("tiny") << QVariant(1e-7) << "1e-07";
        QTest::newRow("unsigned 64-bit") << QVariant(quint64(18446744073709551615ull)) << "18446744073709551615";
        QTest::newRow("true") << QVariant(true) << "1";
        QTest::newRow("false") << QVariant(false) << "0";
    }
    // The city field merely carries the values, as the text depends on the kind of value that was
    // set.
    void fieldText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        Record record;
        if (value.isValid())
            record.set("city", value.typeId() == QMetaType::Nullptr ? kNull : value);
        // The leading :: is needed because this slot has the same name and hides the free
        // function. The three calls look the field up through UTF-16, Latin-1 and UTF-8 names,
        // which must agree.
        QCOMPARE(::fieldText(record.fields(), u"city"), expected);
        QCOMPARE(::fieldText(record.fields(), QLatin1StringView("city")), expected);
        QCOMPARE(::fieldText(record.fields(), QUtf8StringView("city")), expected);
    }

    // Field names match by case and by length, so a trailing blank is enough to miss. Asking for
    // the text of a name that matches no field gives an empty text and is no failure.
    void fieldNamesMatchExactly()
    {
        Record record;
        record.set("callsign", QStringLiteral("W1AW"));
        QCOMPARE(::fieldText(record.fields(), u"callsign"), QStringLiteral("W1AW"));
        QCOMPARE(::fieldText(record.fields(), u"Callsign"), QString());
        QCOMPARE(::fieldText(record.fields(), u"callsign "), QString());
        QVERIFY(!FieldRecord::fieldForName(u"CALLSIGN"));
        QVERIFY(!FieldRecord::fieldForUtf8Name("state"));
        QCOMPARE(FieldRecord::fieldForUtf8Name("description"), std::optional(FieldRecord::Description));
        QCOMPARE(FieldRecord::fieldForName(u"url"), std::optional(FieldRecord::Url));
    }

    // Page addresses of the plain shape are taken as written; the answer must be the one
    // QUrl gives for every text, plain or not, in each of the three kinds of view.
    void pageAddressAgreesWithUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        // The text itself serves as the row name, so a failure shows which address was concerned.
        const auto row = [](const QString &text, bool plain) { QTest::newRow(qPrintable(text)) << text << plain; };
        // Dot segments, doubled slashes and an empty query stay as they are, so the plain shape
        // covers them too.
        for (const char *text :
             {"https://gmrs.example.org/repeaters/5001", "http://a.b", "http://example.com/", "https://x.org?q=1",
              "https://x.org/p?a=1&b=2;c=(3)*+,!$'~_.-@:/?", "https://x.org//double//slashes", "https://x.org/./a/../b",
              "https://a-b.c0.example/x", "http://localhost/x", "https://x.org/p?", "https://x.org/P/Upper?Q=Case",
              "https://1a.example/x"})
            row(QString::fromLatin1(text), true);
        // False means that the text may not be taken as written, not that it is refused. An
        // address with an upper-case scheme belongs here and is still accepted in another
        // spelling, as idsAndPages_data shows.
        for (const char *text : {"",
                                 "https://example.com:/x",
                                 "HTTPS://x.org/",
                                 "Https://x.org/",
                                 "https://X.org/",
                                 "https://x.org:8080/",
                                 "https://x.org:443/",
                                 "https://user@x.org/",
                                 "https://user:pw@x.org/",
                                 "https://x.org/#top",
                                 "https://x.org/a%20b",
                                 "https://x.org/a%7e",
                                 "https://x.org/a%",
                                 "https://x.org/a%zz",
                                 "https://x.org/a b",
                                 "https://x.org/[1]",
                                 "https://x.org/a\"b",
                                 "https://x.org/a<b>",
                                 "https://x.org/a\\b",
                                 "https://x.org/a{b}",
                                 "https://x.org/a|b",
                                 "https://x.org/a^b",
                                 "https://x.org/a`b",
                                 "https:///x",
                                 "https://",
                                 "http:/x.org",
                                 "https:x.org",
                                 "https://.x.org/",
                                 "https://x..org/",
                                 "https://x.org./",
                                 "https://-x.org/",
                                 "https://x-.org/",
                                 "https://x_y.org/",
                                 "https://xn--bcher-kva.example/",
                                 "https://xn--zz.example/",
                                 "https://1.2.3.4/",
                                 "https://1.2.3/",
                                 "https://0x7f.1/",
                                 "https://12345/",
                                 "https://[::1]/",
                                 "ftp://x.org/",
                                 "mailto:w1aw@example.org",
                                 "javascript:alert(1)",
                                 "//x.org/",
                                 "https://x.org\t/",
                                 "https://x.org/\n",
                                 " https://x.org/",
                                 "https://x.org/ "})
            row(QString::fromLatin1(text), false);
        row(u"https://bücher.example/"_s, false);
        row(u"https://x.org/straße"_s, false);
        row(u"https://x.org/\u00A0"_s, false);
        // One part of a host name may have at most 63 characters. This row is one over the limit
        // and the next is right at it.
        row(u"https://"_s + QString(64, u'a') + u".org/"_s, false);
        row(u"https://"_s + QString(63, u'a') + u".org/"_s, true);
        QString longHost = u"https://"_s;
        // 50 times the five characters of "abcd." makes 250, and "org" brings the host to 253.
        for (int i = 0; i < 50; ++i)
            longHost += u"abcd."_s;
        row(longHost + u"org/"_s, true); // 253 characters, the most a host may have
        // 250 plus the 8 characters of "abcd.org" makes 258, which is over the limit.
        row(longHost + u"abcd.org/"_s, false);
    }
    void pageAddressAgreesWithUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        const QByteArray utf8 = text.toUtf8();
        // Characters outside Latin-1 are replaced in this conversion, so the result stands for the
        // same text just when it converts back unchanged. The check before the last comparison
        // sees to that.
        const QByteArray latin1 = text.toLatin1();
        QCOMPARE(PageAddress::isPlain(text), plain);
        QCOMPARE(PageAddress::isPlain(QUtf8StringView(utf8)), plain);
        // This is the reference answer, which goes through QUrl without the shortcut for plain
        // addresses.
        const std::optional<QString> byUrl = PageAddress::fromTextByUrl(text);
        // An address counted as plain must come out of QUrl unchanged. Otherwise returning it as
        // written would give a different result.
        if (plain)
            QCOMPARE(byUrl, std::optional(text));
        QCOMPARE(PageAddress::fromText(text), byUrl);
        QCOMPARE(PageAddress::fromText(QUtf8StringView(utf8)), byUrl);
        if (QString::fromLatin1(latin1) == text)
            QCOMPARE(PageAddress::fromText(QLatin1StringView(latin1)), byUrl);
    }

    // Random texts built from the pieces addresses are made of, each checked against QUrl.
    void pageAddressAgreesWithUrlOnRandomTexts()
    {
        const QStringList pieces = {u"http://"_s, u"https://"_s, u"HTTP://"_s, u"a"_s,    u"Z"_s,   u"0"_s,  u"9"_s,
                                    u"."_s,       u"-"_s,        u"/"_s,       u"?"_s,    u"#"_s,   u":"_s,  u"@"_s,
                                    u"%"_s,       u"%41"_s,      u"_"_s,       u"~"_s,    u"!"_s,   u"$"_s,  u"&"_s,
                                    u"'"_s,       u"("_s,        u"*"_s,       u"+"_s,    u","_s,   u";"_s,  u"="_s,
                                    u"["_s,       u" "_s,        u"é"_s,       u"xn--"_s, u"org"_s, u"1.2"_s};
        // The fixed start value makes each run produce the same texts, so a failure can be
        // repeated. It must not be 0, because the shifts and exclusive ors below would then yield
        // 0 forever.
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        // Advances the generator and returns a number from 0 to bound - 1.
        const auto next = [&state](int bound) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return int(state % std::uint64_t(bound));
        };
        int plainCount = 0;
        for (int round = 0; round < 20000; ++round) {
            // About a quarter of the texts start without a scheme, and the rest are split evenly
            // between https and http. Between 1 and 12 pieces follow, which may themselves contain
            // a scheme.
            QString text = next(4) == 0 ? QString() : (next(2) == 0 ? u"https://"_s : u"http://"_s);
            const int length = 1 + next(12);
            for (int i = 0; i < length; ++i)
                text += pieces[next(int(pieces.size()))];
            const std::optional<QString> byUrl = PageAddress::fromTextByUrl(text);
            if (PageAddress::isPlain(text)) {
                ++plainCount;
                QCOMPARE(byUrl, std::optional(text));
            }
            QCOMPARE(PageAddress::fromText(text), byUrl);
        }
        QVERIFY(plainCount > 100); // the shortcut was really taken
    }

    // Reading and writing must not follow the process locale, which a desktop session may
    // set to one with a decimal comma.
    void numbersIgnoreTheLocale()
    {
        // Declared before the guard that resets the locale, so the folder is removed after the
        // reset, when a locale built in it is no longer in use.
        QTemporaryDir localeDir;
        if (!useCommaLocale(localeDir))
            QSKIP("no locale with a decimal comma is installed or can be built here");
        // A failing check returns from the function at once, so the reset sits in a guard. Without
        // it later tests in this process would run with the decimal comma.
        const auto restore = qScopeGuard([] { std::setlocale(LC_NUMERIC, "C"); });
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        QCOMPARE(std::strtod("1,5", nullptr), 1.5); // the locale really is in effect

        QCOMPARE(NumberText::read(u"146.94"), std::optional(146.94));
        // The comma form is refused although strtod would accept it under this locale.
        QVERIFY(!NumberText::read(u"146,94"));
        QCOMPARE(NumberText::read(u"0x1.8p1"), std::optional(3.0));
        QCOMPARE(NumberText::shortest(146.94), QStringLiteral("146.94"));
        QCOMPARE(NumberText::shortest(-0.6), QStringLiteral("-0.6"));

        Record record;
        // One coordinate is given as UTF-8 and the other as UTF-16, so both ways of reading run
        // under the comma locale.
        record.set("latitude", QByteArray("41.5")).set("longitude", QStringLiteral("-72.25"));
        // The overflowing offset takes the reader through its out-of-range case as well.
        record.set("frequency", QStringLiteral("462.55")).set("offset", QStringLiteral("1e400"));
        const auto repeater = record.map();
        QVERIFY(repeater);
        QCOMPARE(repeater->latitude, 41.5);
        QCOMPARE(repeater->frequency, 462550000.0);
        Record comma;
        // Longitude and frequency are valid, so the comma in the latitude is what rejects the row.
        comma.set("latitude", QStringLiteral("41,5")).set("longitude", QStringLiteral("0"));
        comma.set("frequency", QStringLiteral("462.55"));
        QVERIFY(!comma.map());
    }

private:
    // Tries the installed locales first and otherwise builds one. True means that the locale is
    // already in effect, so the caller has to reset it. As this is not a slot, Qt Test does not
    // run it as a test.
    static bool useCommaLocale(const QTemporaryDir &dir)
    {
        for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
            // A failing setlocale returns null and leaves the current locale alone, so the next
            // name can be tried.
            if (std::setlocale(LC_NUMERIC, name))
                return true;
        }
        // Build one into a temporary folder; glibc looks there when LOCPATH names it.
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty() || !dir.isValid())
            return false;
        QProcess process;
        process.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                  QStringLiteral("ISO-8859-1"), dir.filePath(QStringLiteral("de_DE"))});
        // Waits up to two minutes. The exit code is not looked at, because the setlocale call at
        // the end shows whether a usable locale came out.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return false;
        // localedef wrote the locale to a subfolder called de_DE, so LOCPATH names the folder
        // above it. It has to be set before the setlocale call that looks the name up.
        qputenv("LOCPATH", QFile::encodeName(dir.path()));
        return std::setlocale(LC_NUMERIC, "de_DE") != nullptr;
    }
};

// A QCoreApplication is enough for these tests. The moc include has to follow the class, because
// the generated code needs its full definition.
QTEST_GUILESS_MAIN(RepeaterFromRecordTest)
#include "RepeaterFromRecordTest.moc"
