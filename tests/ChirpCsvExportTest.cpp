/*
 * Checks the CHIRP CSV export from single tone texts up to the command line. The table tests pin
 * down the steps for tones, mode, duplex and comment, while rowText and numbering look at whole
 * exports. The reader test writes 5000 generated channels to a file, has a Python script load it
 * with CHIRP's own reader, and compares the result with what ChirpCsv::channel gives for the same
 * repeaters. The command line tests run the program itself; cliExport first stores the cache and
 * settings that it reads, then expects export to list the same repeaters in the same order as
 * search.
 */
#include "core/ChirpCsvExport.h"
#include "core/RepeaterCacheForm.h"
#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/UserSettings.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using Kind = ChirpTone::Kind;

// Lets ChirpTone be a column type for QTest::addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ChirpTone)

namespace {

// The constant has no line break of its own. An export of an empty list is exactly this line.
const QByteArray kHeaderLine = QByteArray(ChirpCsv::kHeader) + "\r\n";

// Builds an operational FM repeater; frequency and offset are in hertz, and the offset carries its
// sign. Tones, city and notes keep their defaults until a test sets them.
MacRepeater repeater(const QString &callsign, double frequency, double offset)
{
    MacRepeater r;
    r.id = QStringLiteral("ham:") + callsign + QStringLiteral(":0");
    r.callsign = callsign;
    r.frequency = frequency;
    r.offset = offset;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    return r;
}

// Splits a CSV into lines without their CRLF: "h\r\na\r\n" splits into "h\r", "a\r" and an empty
// piece, which is dropped, leaving "h" and "a". It knows nothing of quoting, so it relies on the
// export turning line breaks inside fields into spaces.
QList<QByteArray> rows(const QByteArray &csv)
{
    QList<QByteArray> lines = csv.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// ---- The repeaters of the round trip through the reader ---------------------------------

// Every form of tone text, so that the pairs below reach every tone mode.
const QStringList kToneTexts = {"",        "CSQ",   "none",  "OFF",  "100.0", "100",   "88.5 Hz",
                                "123.4",   "254.1", "67",    "D023", "023",   "d023n", "DCS 754",
                                "754 DCS", "D411I", "D025R", "junk", "CC1",   "300.0", "D089"};
// Mixes modes that CHIRP has with ones that end up in the comment, in several spellings.
const QStringList kModeTexts = {"FM",  "fm",     "NFM", "Narrow FM", "AM", "DMR", "D-STAR", "dstar",
                                "P25", "Fusion", "YSF", "NXDN",      "",   "ATV", "FM/DMR"};
// The comma, the quotes and the accented letter exercise quoting and UTF-8, and the empty entry a
// comment without a city.
const QStringList kCities = {"Hartford", "Montréal", "Winston-Salem, NC", "", "St. John's", "\"Old\" Town"};
const QStringList kNotes = {"",        "Net Tuesdays at 8 pm", "Line one\nLine two",
                            "a, b, c", "Trailing break\r\n",   "Quotes \"here\", and commas"};

// Receive frequency and signed offset to the transmit frequency, both in hertz.
struct Band {
    double frequency;
    double offset;
};
// Covers each outcome of ChirpCsv::duplex: minus, plus, simplex, split and off, with fractions of
// a hertz and the largest offset that is not yet a split. The last entry sits exactly on that 70
// MHz limit.
const Band kBands[] = {
    {146'940'000, -600'000},
    {442'100'000, 5'000'000},
    {53'010'000, -1'000'000},
    {29'620'000, -100'000},
    {146'520'000, 0},
    {446'000'000, -299'480'000}, // split to 2 m
    {1'282'500'000, -12'000'000},
    {462'550'000, 5'000'000},
    {145'500'000.4, 600'000.6},
    {146'940'000, std::numeric_limits<double>::infinity()},
    {146'940'000, -200'000'000}, // no transmit frequency
    {28'000'000, 70'000'000},
};

// Builds each repeater from its index alone, so every run gets the same list. The lists are
// stepped through at different rates to combine their entries; for i = 41 the band is 41 % 12 = 5,
// the split one, moved up by one 5 kHz step to 446.005 MHz. The steps add at most 195 kHz, too
// little to change a band's kind of duplex.
MacRepeaterList roundTripRepeaters(int count)
{
    MacRepeaterList list;
    const qsizetype tones = kToneTexts.size();
    for (int i = 0; i < count; ++i) {
        const Band &band = kBands[i % std::size(kBands)];
        // Every 97th name, starting with the first, holds quotes and a comma and so needs CSV
        // quoting.
        MacRepeater r = repeater(i % 97 == 0 ? QStringLiteral("N1\"Q\", %1").arg(i) : QStringLiteral("W%1").arg(i),
                                 band.frequency + 5000.0 * (i % 40), band.offset);
        r.encode = kToneTexts[i % tones];
        // Moves on only after a full pass through the encode texts, so all 21 x 21 = 441 pairs
        // come up within the first 441 repeaters. For i = 25 encode is entry 4, "100.0", and
        // decode is entry 1, "CSQ".
        r.decode = kToneTexts[(i / tones) % tones];
        r.mode = kModeTexts[i % kModeTexts.size()];
        r.city = kCities[i % kCities.size()];
        // Cities and notes both have six entries; dividing by 7 first keeps them from always
        // meeting in the same pairs.
        r.notes = kNotes[(i / 7) % kNotes.size()];
        list.append(r);
    }
    return list;
}

// One line with what a channel means, for comparisons that name the channel.
QString describe(qint64 number, const QString &name, qint64 frequency, const QString &duplex, qint64 offset,
                 const QString &toneMode, const QString &crossMode, double rTone, double cTone, int dtcs, int rxDtcs,
                 const QString &polarity, const QString &mode, const QString &comment)
{
    // The brackets make an empty name or a stray space at either end visible in a failed
    // comparison.
    return QStringList{QString::number(number),
                       u'[' + name + u']',
                       QString::number(frequency),
                       duplex + QString::number(offset),
                       toneMode + u'/' + crossMode,
                       QString::number(rTone),
                       QString::number(cTone),
                       QString::number(dtcs),
                       QString::number(rxDtcs),
                       polarity,
                       mode,
                       u'[' + comment + u']'}
        .join(u' ');
}

// ---- Command line ---------------------------------------------------------------------

// Hartford, Connecticut.
constexpr double kLatitude = 41.7658;
constexpr double kLongitude = -72.6734;

// Places a repeater due north of the centre, so the distance depends on latitude alone. One degree
// is taken as 111.195 km: 10 km adds 0.0899 degrees and gives latitude 41.8557. GMRS entries get a
// +5 MHz offset, the others -600 kHz.
MacRepeater cached(const QString &id, const QString &callsign, double kmNorth, double frequency, bool gmrs = false)
{
    MacRepeater r = repeater(callsign, frequency, gmrs ? 5'000'000 : -600'000);
    r.id = id;
    r.city = QStringLiteral("Town, CT");
    r.latitude = kLatitude + kmNorth / 111.195;
    r.longitude = kLongitude;
    r.encode = QStringLiteral("100.0");
    r.isGMRS = gmrs;
    return r;
}

} // namespace

class ChirpCsvExportTest : public QObject
{
    Q_OBJECT

private slots:
    void readTone_data();
    void readTone();
    void toneSetting_data();
    void toneSetting();
    void readMode_data();
    void readMode();
    void duplex_data();
    void duplex();
    void comment_data();
    void comment();
    void rowText();
    void numbering();
    void chirpReaderAcceptsEveryChannel();
    void cliExport_data();
    void cliExport();
    void cliExportRejects_data();
    void cliExportRejects();
};

void ChirpCsvExportTest::readTone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ChirpTone>("expected");

    // The expected values fill only the fields their kind uses. Since readTone() compares all four
    // fields, the unused ones must keep their defaults too.
    const ChirpTone none;
    const ChirpTone unreadable{Kind::unreadable};
    const auto ctcss = [](double hertz) { return ChirpTone{Kind::ctcss, hertz}; };
    // A DCS code is kept as its digits read in decimal, so "023" is 23 and not the octal value 19.
    const auto dcs = [](int code, bool reversed = false) { return ChirpTone{Kind::dcs, 0, code, reversed}; };

    QTest::newRow("blank") << "" << none;
    QTest::newRow("spaces") << "   " << none;
    QTest::newRow("CSQ") << "CSQ" << none;
    QTest::newRow("csq") << "csq" << none;
    QTest::newRow("None") << "None" << none;
    QTest::newRow("off with spaces") << " off " << none;

    QTest::newRow("decimal") << "100.0" << ctcss(100.0);
    QTest::newRow("whole") << "100" << ctcss(100.0);
    QTest::newRow("two digits") << "67" << ctcss(67.0);
    QTest::newRow("spaces around") << "  88.5 " << ctcss(88.5);
    QTest::newRow("Hz") << "88.5 Hz" << ctcss(88.5);
    QTest::newRow("hz attached") << "88.5hz" << ctcss(88.5);
    // A number close to a listed tone takes that tone's value: 123.4 is 0.4 Hz from 123.0. The
    // next row shows that a distance of exactly 0.5 Hz is still accepted.
    QTest::newRow("snapped up") << "123.4" << ctcss(123.0);
    QTest::newRow("snapped at 0.5") << "100.5" << ctcss(100.0);
    QTest::newRow("snapped down") << "250.0" << ctcss(250.3);
    QTest::newRow("highest") << "254.1" << ctcss(254.1);
    // A leading zero suggests DCS, as in "023", but 067 is no DCS code, so the text is read as
    // 67.0 Hz.
    QTest::newRow("leading zero, no DCS code") << "067" << ctcss(67.0);

    QTest::newRow("D023") << "D023" << dcs(23);
    QTest::newRow("023") << "023" << dcs(23);
    QTest::newRow("D023N") << "D023N" << dcs(23);
    QTest::newRow("DCS 023") << "DCS 023" << dcs(23);
    QTest::newRow("023 DCS") << "023 DCS" << dcs(23);
    QTest::newRow("d023") << "d023" << dcs(23);
    QTest::newRow("DCS023") << "DCS023" << dcs(23);
    // The leading zero of the code may be missing when a D marks it as DCS.
    QTest::newRow("D23") << "D23" << dcs(23);
    QTest::newRow("023N") << "023N" << dcs(23);
    QTest::newRow("D023I") << "D023I" << dcs(23, true);
    QTest::newRow("D023R") << "D023R" << dcs(23, true);
    QTest::newRow("spaced lower case inverted") << " d 754 i " << dcs(754, true);
    QTest::newRow("dcs 411") << "dcs 411" << dcs(411);

    // Just past the snapping distance: 101.0 is 1 Hz above 100.0 and still further from the next
    // tone.
    QTest::newRow("1 Hz from a tone") << "101.0" << unreadable;
    QTest::newRow("above the list") << "300" << unreadable;
    QTest::newRow("zero") << "0" << unreadable;
    // Signs and exponents are refused even where a general number parser would accept them; "1e2"
    // would otherwise be 100 Hz.
    QTest::newRow("negative") << "-100.0" << unreadable;
    QTest::newRow("exponent") << "1e2" << unreadable;
    QTest::newRow("two points") << "100.0.0" << unreadable;
    QTest::newRow("space inside a number") << "1 00" << unreadable;
    // DCS codes are octal, so the digits 8 and 9 can't occur in one.
    QTest::newRow("not octal") << "D089" << unreadable;
    QTest::newRow("not a code") << "D024" << unreadable;
    // Unlike "067", this fails both ways: 024 is no DCS code and 24 Hz is near no tone.
    QTest::newRow("leading zero, neither") << "024" << unreadable;
    QTest::newRow("four digits") << "D0234" << unreadable;
    QTest::newRow("DCS alone") << "DCS" << unreadable;
    QTest::newRow("colour code") << "CC1" << unreadable;
    QTest::newRow("NAC") << "NAC 293" << unreadable;
    // Two valid tones in one text are not split up, and neither of them is picked.
    QTest::newRow("two tones") << "100.0/D023" << unreadable;
    QTest::newRow("word") << "junk" << unreadable;
    // These are Arabic-Indic digits; only ASCII digits count as a number.
    QTest::newRow("other digits") << "١٠٠" << unreadable;
}

void ChirpCsvExportTest::readTone()
{
    QFETCH(QString, text);
    QFETCH(ChirpTone, expected);
    const ChirpTone tone = ChirpCsv::readTone(text);
    QCOMPARE(int(tone.kind), int(expected.kind));
    QCOMPARE(tone.hertz, expected.hertz);
    QCOMPARE(tone.code, expected.code);
    QCOMPARE(tone.reversed, expected.reversed);
}

void ChirpCsvExportTest::toneSetting_data()
{
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("decode");
    // A side without a tone shows the defaults 88.5, 23 and N. In the polarity the first letter is
    // for transmit and the second for receive.
    QTest::addColumn<QString>("expected"); // tone mode, cross mode, rTone, cTone, DtcsCode, RxDtcsCode, polarity

    QTest::newRow("none") << ""
                          << ""
                          << ",Tone->Tone,88.5,88.5,23,23,NN";
    QTest::newRow("carrier squelch both") << "CSQ"
                                          << "off"
                                          << ",Tone->Tone,88.5,88.5,23,23,NN";
    QTest::newRow("encode CTCSS") << "100.0"
                                  << ""
                                  << "Tone,Tone->Tone,100,88.5,23,23,NN";
    // CHIRP's plain DTCS mode covers both directions, so a code on transmit alone needs Cross with
    // an empty right side.
    QTest::newRow("encode DCS") << "D023"
                                << ""
                                << "Cross,DTCS->,88.5,88.5,23,23,NN";
    // Reversed transmit gives RN, and the code lands in DtcsCode while RxDtcsCode stays at 23.
    QTest::newRow("encode DCS inverted") << "D754I"
                                         << ""
                                         << "Cross,DTCS->,88.5,88.5,754,23,RN";
    // Equality is decided on the tones as read, not on the text, so "100.0" and "100" give TSQL.
    QTest::newRow("equal CTCSS after reading") << "100.0"
                                               << "100"
                                               << "TSQL,Tone->Tone,100,100,23,23,NN";
    QTest::newRow("equal after snapping") << "123.4"
                                          << "123.0"
                                          << "TSQL,Tone->Tone,123,123,23,23,NN";
    QTest::newRow("different CTCSS") << "100.0"
                                     << "123.0"
                                     << "Cross,Tone->Tone,100,123,23,23,NN";
    QTest::newRow("equal DCS") << "D023"
                               << "023 DCS"
                               << "DTCS,Tone->Tone,88.5,88.5,23,23,NN";
    // Only the code has to match for DTCS; a difference in polarity fits in the two letters, here
    // NR.
    QTest::newRow("equal DCS, receive inverted") << "D023N"
                                                 << "D023I"
                                                 << "DTCS,Tone->Tone,88.5,88.5,23,23,NR";
    // Different codes need both columns: 23 for transmit and 754 for receive.
    QTest::newRow("different DCS") << "D023"
                                   << "D754"
                                   << "Cross,DTCS->DTCS,88.5,88.5,23,754,NN";
    QTest::newRow("CTCSS up, DCS down") << "100.0"
                                        << "D023"
                                        << "Cross,Tone->DTCS,100,88.5,23,23,NN";
    QTest::newRow("DCS up, CTCSS down") << "D411R"
                                        << "100.0"
                                        << "Cross,DTCS->Tone,88.5,100,411,23,RN";
    // Receive tones go to cTone, leaving rTone at its default.
    QTest::newRow("decode CTCSS only") << ""
                                       << "100.0"
                                       << "Cross,->Tone,88.5,100,23,23,NN";
    QTest::newRow("decode DCS only") << "none"
                                     << "D025R"
                                     << "Cross,->DTCS,88.5,88.5,23,25,NR";
    // An unreadable tone counts as no tone here, so the readable side is still exported. The text
    // itself goes into the comment, which comment() checks.
    QTest::newRow("unreadable encode") << "junk"
                                       << "100.0"
                                       << "Cross,->Tone,88.5,100,23,23,NN";
    QTest::newRow("unreadable decode") << "100.0"
                                       << "CC1"
                                       << "Tone,Tone->Tone,100,88.5,23,23,NN";
    QTest::newRow("both unreadable") << "CC1"
                                     << "CC1"
                                     << ",Tone->Tone,88.5,88.5,23,23,NN";
}

void ChirpCsvExportTest::toneSetting()
{
    QFETCH(QString, encode);
    QFETCH(QString, decode);
    QFETCH(QString, expected);
    // Goes through readTone first, so the rows also show how the spelling of a tone affects the
    // setting.
    const ChirpToneSetting s = ChirpCsv::toneSetting(ChirpCsv::readTone(encode), ChirpCsv::readTone(decode));
    const QString got = QStringList{s.toneMode,
                                    s.crossMode,
                                    QString::number(s.rTone),
                                    QString::number(s.cTone),
                                    QString::number(s.dtcsCode),
                                    QString::number(s.rxDtcsCode),
                                    s.dtcsPolarity}
                            .join(u',');
    QCOMPARE(got, expected);
}

void ChirpCsvExportTest::readMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mode");
    // Text for the channel's comment when the mode column can't say what the repeater uses; empty
    // otherwise.
    QTest::addColumn<QString>("note");

    QTest::newRow("FM") << "FM"
                        << "FM"
                        << "";
    QTest::newRow("fm") << "fm"
                        << "FM"
                        << "";
    QTest::newRow("analog") << " Analog "
                            << "FM"
                            << "";
    // A repeater without a mode counts as plain FM, with nothing to note.
    QTest::newRow("blank") << ""
                           << "FM"
                           << "";
    QTest::newRow("NFM") << "NFM"
                         << "NFM"
                         << "";
    // The doubled space is deliberate: runs of spaces inside a mode name must not matter.
    QTest::newRow("narrow FM") << "Narrow  FM"
                               << "NFM"
                               << "";
    QTest::newRow("AM") << "am"
                        << "AM"
                        << "";
    QTest::newRow("DMR") << "dmr"
                         << "DMR"
                         << "";
    QTest::newRow("D-STAR") << "D-STAR"
                            << "DV"
                            << "";
    QTest::newRow("DSTAR") << "dstar"
                           << "DV"
                           << "";
    QTest::newRow("P25") << "P25"
                         << "P25"
                         << "";
    // Fusion repeaters are written as FM. Their three spellings share the one note "Fusion", while
    // the other notes below keep the source text, trimmed.
    QTest::newRow("Fusion") << "Fusion"
                            << "FM"
                            << "Fusion";
    QTest::newRow("C4FM") << "c4fm"
                          << "FM"
                          << "Fusion";
    QTest::newRow("YSF") << " YSF"
                         << "FM"
                         << "Fusion";
    // Digital modes without a value of their own here become DIG, and the note tells which one it
    // was.
    QTest::newRow("NXDN") << "NXDN"
                          << "DIG"
                          << "NXDN";
    QTest::newRow("nxdn keeps its spelling") << " nxdn "
                                             << "DIG"
                                             << "nxdn";
    QTest::newRow("dPMR") << "dPMR"
                          << "DIG"
                          << "dPMR";
    // A text naming two modes matches neither; it falls back to FM and is noted whole.
    QTest::newRow("mixed") << "FM/DMR"
                           << "FM"
                           << "FM/DMR";
    QTest::newRow("unknown") << "  ATV  "
                             << "FM"
                             << "ATV";
    QTest::newRow("not ASCII") << "Ф"
                               << "FM"
                               << "Ф";
}

void ChirpCsvExportTest::readMode()
{
    QFETCH(QString, text);
    QFETCH(QString, mode);
    QFETCH(QString, note);
    const ChirpMode got = ChirpCsv::readMode(text);
    QCOMPARE(QString(got.mode), mode);
    QCOMPARE(got.note, note);
}

void ChirpCsvExportTest::duplex_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("duplex");
    // The size of the offset in hertz without its sign or, for a split, the transmit frequency
    // itself.
    QTest::addColumn<qint64>("written");

    QTest::newRow("minus") << 146'940'000.0 << -600'000.0 << "-" << qint64(600'000);
    QTest::newRow("plus") << 442'100'000.0 << 5'000'000.0 << "+" << qint64(5'000'000);
    QTest::newRow("simplex") << 146'520'000.0 << 0.0 << "" << qint64(0);
    // Rounding comes before the choice of sign, so -0.4 Hz is simplex and not a minus with offset
    // 0.
    QTest::newRow("below half a hertz") << 146'520'000.0 << -0.4 << "" << qint64(0);
    QTest::newRow("rounded") << 145'500'000.4 << 600'000.6 << "+" << qint64(600'001);
    // The limit is inclusive in both directions: exactly 70 MHz is still an offset, and one hertz
    // more becomes a split.
    QTest::newRow("70 MHz is an offset") << 28'000'000.0 << 70'000'000.0 << "+" << qint64(70'000'000);
    QTest::newRow("-70 MHz is an offset") << 440'000'000.0 << -70'000'000.0 << "-" << qint64(70'000'000);
    // 146,520,000 + 70,000,001 = 216,520,001 Hz, written as the transmit frequency.
    QTest::newRow("above 70 MHz is a split") << 146'520'000.0 << 70'000'001.0 << "split" << qint64(216'520'001);
    QTest::newRow("split down") << 446'000'000.0 << -299'480'000.0 << "split" << qint64(146'520'000);
    // 146.94 MHz - 200 MHz is below zero, so there is no frequency to transmit on and the channel
    // is receive only.
    QTest::newRow("split below 0 Hz") << 146'940'000.0 << -200'000'000.0 << "off" << qint64(0);
    // Infinity, NaN and 1e300 don't fit a 64-bit integer, and converting such a double is
    // undefined behaviour in C++. They must come out as "off" with offset 0.
    QTest::newRow("infinite") << 146'940'000.0 << std::numeric_limits<double>::infinity() << "off" << qint64(0);
    QTest::newRow("NaN") << 146'940'000.0 << std::numeric_limits<double>::quiet_NaN() << "off" << qint64(0);
    QTest::newRow("huge") << 146'940'000.0 << -1e300 << "off" << qint64(0);
}

void ChirpCsvExportTest::duplex()
{
    QFETCH(double, frequency);
    QFETCH(double, offset);
    QFETCH(QString, duplex);
    QFETCH(qint64, written);
    const ChirpDuplex got = ChirpCsv::duplex(frequency, offset);
    QCOMPARE(QString(got.duplex), duplex);
    QCOMPARE(got.offset, written);
}

void ChirpCsvExportTest::comment_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("decode");
    QTest::addColumn<QString>("comment");
    // How many of the two tones could not be read, from 0 to 2.
    QTest::addColumn<int>("unreadable");

    QTest::newRow("nothing") << ""
                             << ""
                             << "FM"
                             << "100.0"
                             << ""
                             << "" << 0;
    QTest::newRow("city and notes") << "Newington"
                                    << "Open to all"
                                    << "FM"
                                    << ""
                                    << ""
                                    << "Newington; Open to all" << 0;
    // Each run of line breaks becomes one space, be it CRLF, an empty line or the Unicode line
    // separator U+2028.
    QTest::newRow("line breaks") << "Town"
                                 << "Line one\r\nLine two\n\nthree\u2028four"
                                 << "FM"
                                 << ""
                                 << ""
                                 << "Town; Line one Line two three four" << 0;
    // A city of spaces counts as missing, and its "; " goes with it.
    QTest::newRow("notes only, trimmed") << " "
                                         << "  Net at 8  \n"
                                         << "FM"
                                         << ""
                                         << ""
                                         << "Net at 8" << 0;
    QTest::newRow("Fusion") << "Town"
                            << ""
                            << "YSF"
                            << ""
                            << ""
                            << "Town; Fusion" << 0;
    QTest::newRow("digital-only mode") << ""
                                       << "Hub"
                                       << "NXDN"
                                       << ""
                                       << ""
                                       << "Hub; NXDN" << 0;
    QTest::newRow("unknown mode") << ""
                                  << ""
                                  << "ATV"
                                  << ""
                                  << ""
                                  << "ATV" << 0;
    // 131.2 is 0.6 Hz from the standard tone 131.8, just too far to be taken for it. The text is
    // trimmed and labelled with the side it came from.
    QTest::newRow("unreadable encode") << "Town"
                                       << ""
                                       << "FM"
                                       << " 131.2 "
                                       << ""
                                       << "Town; encode: 131.2" << 1;
    // Shows the order of the parts: city, notes, encode, decode. DMR has a mode of its own and
    // adds nothing between them.
    QTest::newRow("both unreadable, after the mode") << "Town"
                                                     << "Notes"
                                                     << "dmr"
                                                     << "CC1"
                                                     << "CC 1"
                                                     << "Town; Notes; encode: CC1; decode: CC 1" << 2;
    // Words for "no tone" are understood rather than unreadable, so they leave no trace in the
    // comment or the count.
    QTest::newRow("blank and no-tone words are not unreadable") << ""
                                                                << ""
                                                                << "FM"
                                                                << "CSQ"
                                                                << "  "
                                                                << "" << 0;
}

void ChirpCsvExportTest::comment()
{
    QFETCH(QString, city);
    QFETCH(QString, notes);
    QFETCH(QString, mode);
    QFETCH(QString, encode);
    QFETCH(QString, decode);
    QFETCH(QString, comment);
    QFETCH(int, unreadable);
    MacRepeater r = repeater(QStringLiteral("W1AW"), 146'940'000, -600'000);
    r.city = city;
    r.notes = notes;
    r.mode = mode;
    r.encode = encode;
    r.decode = decode;
    // Returns an optional, which is empty for a repeater without a usable frequency.
    const auto channel = ChirpCsv::channel(r, 1);
    QVERIFY(channel);
    QCOMPARE(channel->comment, comment);
    QCOMPARE(channel->unreadableTones, unreadable);
    // Exporting the repeater twice shows that the file's total adds up over channels: two
    // unreadable tones each make 4.
    const ChirpCsvExport file = ChirpCsv::exportList(MacRepeaterList{r, r});
    QCOMPARE(file.unreadableTones, qsizetype(2 * unreadable));
}

void ChirpCsvExportTest::rowText()
{
    MacRepeater plain = repeater(QStringLiteral("W1AW"), 146'940'000, -600'000);
    plain.city = QStringLiteral("Newington");
    plain.notes = QStringLiteral("ARRL \"HQ\" station\nOpen to all, members first");
    plain.encode = QStringLiteral("100.0");
    // The name needs both repairs: its CRLF becomes a space and its quotes are doubled inside a
    // quoted field.
    MacRepeater cross = repeater(QStringLiteral("N1 \"X\"\r\nY"), 446'000'000, -299'480'000);
    cross.mode = QStringLiteral("D-STAR");
    cross.encode = QStringLiteral("D023I");
    cross.city = QStringLiteral("Montréal");

    QCOMPARE(ChirpCsv::exportList(MacRepeaterList{}).csv, kHeaderLine);
    // Numbering starts at 7, so the two rows are 7 and 8.
    const ChirpCsvExport file = ChirpCsv::exportList(MacRepeaterList{plain, cross}, 7);
    QCOMPARE(file.channels, qsizetype(2));
    // Compared byte by byte. Frequencies and offsets are in MHz with six decimals, a split has the
    // transmit frequency in the offset column, and DCS codes are padded to three digits. Only
    // fields that need it are quoted, so "Montréal" stays bare.
    QCOMPARE(file.csv,
             kHeaderLine +
                 "7,W1AW,146.940000,-,0.600000,Tone,100.0,88.5,023,NN,023,Tone->Tone,FM,5.00,,50W,"
                 "\"Newington; ARRL \"\"HQ\"\" station Open to all, members first\",,,,\r\n"
                 "8,\"N1 \"\"X\"\" Y\",446.000000,split,146.520000,Cross,88.5,88.5,023,RN,023,DTCS->,DV,5.00,,50W,"
                 "Montréal,,,,\r\n");
}

void ChirpCsvExportTest::numbering()
{
    MacRepeaterList list;
    // Four of the seven have no usable frequency: 0, NaN, 1e300, and 0.4, which rounds to 0 Hz.
    // The digit in each callsign is the repeater's place in the list.
    for (const double frequency :
         {146'940'000.0, 0.0, 147'000'000.0, std::numeric_limits<double>::quiet_NaN(), 1e300, 0.4, 147'060'000.0})
        list.append(repeater(QStringLiteral("K1F%1").arg(list.size()), frequency, 600'000));
    const ChirpCsvExport file = ChirpCsv::exportList(list, 0);
    QCOMPARE(file.channels, qsizetype(3));
    QCOMPARE(file.skipped, qsizetype(4));
    QList<QByteArray> got;
    for (const QByteArray &row : rows(file.csv).mid(1))
        got.append(row.split(',').mid(0, 3).join(','));
    // A skipped repeater uses up no channel number, so K1F2 gets 1 and K1F6 gets 2 with no gaps
    // between them.
    QCOMPARE(got, (QList<QByteArray>{"0,K1F0,146.940000", "1,K1F2,147.000000", "2,K1F6,147.060000"}));
}

void ChirpCsvExportTest::chirpReaderAcceptsEveryChannel()
{
    constexpr int kCount = 5000;
    constexpr qint64 kStart = 1;
    const MacRepeaterList repeaters = roundTripRepeaters(kCount);
    const ChirpCsvExport file = ChirpCsv::exportList(repeaters, kStart);
    // Nothing may be skipped here, because the loop below pairs repeater i with channel i and
    // number kStart + i.
    QCOMPARE(file.channels, qsizetype(kCount));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("export.csv"));
    QVERIFY(!AtomicFile::write(path, file.csv));

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {TestSupport::fixturePath(QStringLiteral("chirp-csv-read.py")), path});
    if (!python.waitForStarted())
        QSKIP("No /usr/bin/python3, so no CHIRP CSV reader (Debian package chirp) to load the file with");
    QVERIFY(python.waitForFinished(240000));
    // The script exits with 3 when CHIRP's module can't be imported. Only that code skips the
    // test; a crash or another code fails it below, with the script's error output as the message.
    if (python.exitStatus() == QProcess::NormalExit && python.exitCode() == 3)
        QSKIP("CHIRP's CSV reader (Debian package chirp, module chirp.drivers.generic_csv) is not installed");
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
             python.readAllStandardError().constData());
    QJsonParseError error;
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);

    // The reader must have no complaint about any row; the count after it shows that no row was
    // lost either.
    QCOMPARE(read.value(QStringLiteral("errors")).toArray(), QJsonArray());
    const QJsonArray channels = read.value(QStringLiteral("channels")).toArray();
    QCOMPARE(channels.size(), kCount);
    // Older readers do not read these columns and keep their defaults.
    const QJsonArray columns = read.value(QStringLiteral("columns")).toArray();
    // Where the reader ignores a column, the comparison below expects its default, "Tone->Tone" or
    // 23, instead of the exported value.
    const bool readsCrossMode = columns.contains(QStringLiteral("CrossMode"));
    const bool readsRxDtcs = columns.contains(QStringLiteral("RxDtcsCode"));

    QSet<QString> toneModes;
    for (int i = 0; i < kCount; ++i) {
        const auto meant = ChirpCsv::channel(repeaters[i], kStart + i);
        QVERIFY(meant);
        const ChirpToneSetting &tone = meant->tone;
        // For Cross the cross mode is what tells channels apart, so it is recorded in place of the
        // word "Cross".
        toneModes.insert(tone.toneMode == QLatin1StringView("Cross") ? tone.crossMode : tone.toneMode);
        const QString expected = describe(
            meant->location, meant->name, meant->frequency, meant->duplex.duplex, meant->duplex.offset, tone.toneMode,
            readsCrossMode ? tone.crossMode : QStringLiteral("Tone->Tone"), tone.rTone, tone.cTone, tone.dtcsCode,
            readsRxDtcs ? tone.rxDtcsCode : 23, tone.dtcsPolarity, meant->mode, meant->comment);
        const QJsonObject c = channels[i].toObject();
        const auto text = [&c](const char *key) { return c.value(QLatin1StringView(key)).toString(); };
        // JSON numbers arrive as doubles, which hold whole hertz values of this size exactly.
        const auto integer = [&c](const char *key) { return qint64(c.value(QLatin1StringView(key)).toDouble()); };
        const auto number = [&c](const char *key) { return c.value(QLatin1StringView(key)).toDouble(); };
        const QString got =
            describe(integer("number"), text("name"), integer("freq"), text("duplex"), integer("offset"), text("tmode"),
                     text("cross_mode"), number("rtone"), number("ctone"), int(integer("dtcs")),
                     int(integer("rx_dtcs")), text("dtcs_polarity"), text("mode"), text("comment"));
        QCOMPARE(got, expected);
        QCOMPARE(number("tuning_step"), 5.0);
        // What the repeater says, independently of how the channel was worked out.
        QCOMPARE(integer("freq"), std::llround(repeaters[i].frequency));
    }
    // The data reached every tone mode: none, Tone, TSQL, DTCS and the seven cross modes.
    QCOMPARE(toneModes.size(), 11);
}

void ChirpCsvExportTest::cliExport_data()
{
    QTest::addColumn<QStringList>("listArguments");
    // The limit is a separate column because search is run without it, and the test cuts the
    // expected list itself. 0 is a real value for it and for the start number, so -1 stands for
    // "not given".
    QTest::addColumn<int>("limit"); // -1: none
    QTest::addColumn<int>("start"); // -1: none

    // 17 significant digits bring a double back exactly, so the program works with the same centre
    // as the fixtures.
    const QString center = QStringLiteral("%1,%2").arg(kLatitude, 0, 'g', 17).arg(kLongitude, 0, 'g', 17);
    // Without arguments the program has to take the centre and the show flags from the stored
    // settings.
    QTest::newRow("stored centre and settings") << QStringList{} << -1 << -1;
    QTest::newRow("centre") << QStringList{"--center", center} << -1 << -1;
    QTest::newRow("query") << QStringList{"--center", center, "--query", "w1x"} << -1 << -1;
    // The flags turn both stored settings around for this run: GMRS shown, off-air hidden.
    QTest::newRow("show flags") << QStringList{"--center", center, "--gmrs", "--no-unavailable"} << -1 << -1;
    QTest::newRow("limit") << QStringList{"--center", center} << 2 << -1;
    QTest::newRow("limit 0: header only") << QStringList{"--center", center} << 0 << -1;
    QTest::newRow("limit above the list") << QStringList{"--center", center} << 50 << -1;
    // Uses the --name=value form, where the other rows pass the value as a separate argument.
    QTest::newRow("limit of a search") << QStringList{"--query=W1X", "--center=" + center} << 1 << -1;
    QTest::newRow("start") << QStringList{"--center", center} << -1 << 100;
    QTest::newRow("start 0 with limit") << QStringList{"--center", center} << 2 << 0;
    // A search without matches is no error: the header is still written and the exit code is 0.
    QTest::newRow("no match: header only") << QStringList{"--query", "nothing like it"} << -1 << 5;
}

void ChirpCsvExportTest::cliExport()
{
    QFETCH(QStringList, listArguments);
    QFETCH(int, limit);
    QFETCH(int, start);

    // The data folder and the user's settings of this suite's home (set up by CTest): GMRS
    // hidden, off-air shown, the stored centre 200 km north.
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7e8;
    // Kept in the cache but marked off the air, so the show-unavailable setting and flag have
    // something to act on.
    MacRepeater off = cached(QStringLiteral("off"), QStringLiteral("K1OFF"), 3, 147'000'000);
    off.operational = false;
    // The entries are not in order of distance: 10, 1, 3 and 200 km in the first source and 5 km
    // in the second.
    cache.sources = {
        {QStringLiteral("ham"),
         {cached(QStringLiteral("mid"), QStringLiteral("N1MID"), 10, 146'610'000),
          cached(QStringLiteral("near"), QStringLiteral("W1XAA"), 1, 146'940'000), off,
          cached(QStringLiteral("far"), QStringLiteral("W1XBB"), 200, 145'230'000)}},
        {QStringLiteral("Repo"), {cached(QStringLiteral("gmrs"), QStringLiteral("WRAA123"), 5, 462'550'000, true)}}};
    // Has to be on disk before the program runs, since the program reads it from there.
    QVERIFY(!AtomicFile::write(AppFolders::applicationSupportFile(QStringLiteral("repeaters.json")),
                               RepeaterCacheForm::writeCache(cache)));
    {
        UserSettings settings;
        settings.setBool(QStringLiteral("show_gmrs_repeaters"), false);
        settings.setBool(QStringLiteral("show_unavailable_repeaters"), true);
        // The stored centre lies exactly on W1XBB, 200 km north. Ignoring it, or using it despite
        // --center, would give other distances for every station.
        settings.setNumber(QStringLiteral("macLatitude"), kLatitude + 200 / 111.195);
        settings.setNumber(QStringLiteral("macLongitude"), kLongitude);
    }

    // The search result is the model: export must pick the same repeaters in the same order for
    // the same arguments.
    const auto search = TestSupport::runCli(QStringList{QStringLiteral("search")} + listArguments);
    QCOMPARE(search.exitCode, 0);
    QStringList expected;
    for (const QJsonValue &value : QJsonDocument::fromJson(search.out).array()) {
        const QJsonObject object = value.toObject();
        // Builds the name and frequency columns of a row, for example "N1MID,146.610000" from
        // 146610000 Hz.
        expected.append(object.value(QStringLiteral("callsign")).toString() + u',' +
                        QString::number(object.value(QStringLiteral("frequency")).toDouble() / 1e6, 'f', 6));
    }
    // Keeps the first entries; a limit of 0 leaves none, and one above the size keeps them all.
    if (limit >= 0)
        expected = expected.mid(0, limit);
    // Channel numbers start at 1 unless --start says otherwise, and --start 0 is honoured.
    const int first = start >= 0 ? start : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        expected[i] = QString::number(first + i) + u',' + expected[i];

    QStringList arguments = QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("chirp")};
    arguments += listArguments;
    if (limit >= 0)
        arguments += {QStringLiteral("--limit"), QString::number(limit)};
    if (start >= 0)
        arguments += {QStringLiteral("--start=%1").arg(start)};
    const auto result = TestSupport::runCli(arguments);
    // A successful export writes nothing to standard error.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = rows(result.out);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), QByteArray(ChirpCsv::kHeader));
    QStringList got;
    // Splitting at commas is enough although the city "Town, CT" holds one: the comment comes
    // after the three columns compared here.
    for (const QByteArray &line : lines.mid(1))
        got.append(QString::fromUtf8(line.split(',').mid(0, 3).join(',')));
    QCOMPARE(got, expected);
}

void ChirpCsvExportTest::cliExportRejects_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Only the start of the error text; whatever follows it is not checked.
    QTest::addColumn<QString>("message");

    QTest::newRow("no format") << QStringList{"--limit", "3"} << "Usage: vantoro-cli export";
    QTest::newRow("format without value") << QStringList{"--format"} << "Usage: vantoro-cli export";
    QTest::newRow("other format") << QStringList{"--format", "json"} << "Unknown export format \"json\"";
    QTest::newRow("negative limit") << QStringList{"--format", "chirp", "--limit", "-1"} << "--limit needs";
    QTest::newRow("limit not a number") << QStringList{"--format", "chirp", "--limit=ten"} << "--limit needs";
    // Well above 2147483647, the largest 32-bit int, so it must be refused rather than wrapped or
    // cut.
    QTest::newRow("limit beyond int") << QStringList{"--format", "chirp", "--limit", "99999999999"} << "--limit needs";
    QTest::newRow("fractional start") << QStringList{"--format", "chirp", "--start", "1.5"} << "--start needs";
    // An option given with an empty value is an error, not the same as leaving it out.
    QTest::newRow("empty start") << QStringList{"--format", "chirp", "--start="} << "--start needs";
    // A latitude can't go beyond 90 degrees.
    QTest::newRow("bad centre") << QStringList{"--format", "chirp", "--center", "91,0"} << "--center needs LAT,LON";
    // An option that belongs to search is refused by export instead of being ignored.
    QTest::newRow("map is search's") << QStringList{"--format", "chirp", "--map"} << "Usage: vantoro-cli export";
}

void ChirpCsvExportTest::cliExportRejects()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto result = TestSupport::runCli(QStringList{QStringLiteral("export")} + arguments);
    QCOMPARE(result.exitCode, 64);
    // Nothing may reach standard output, so a redirected export holds no partial CSV after an
    // error.
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(QString::fromUtf8(result.err).startsWith(message), result.err.constData());
}

QTEST_GUILESS_MAIN(ChirpCsvExportTest)
#include "ChirpCsvExportTest.moc"
