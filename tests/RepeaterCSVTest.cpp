/*
 * Exercises tokenizeCSV, parseRepeaterCSV and the csv command with small texts whose results are
 * written out by hand. Slots ending in _data fill a table of cases, and Qt Test runs the slot of
 * the same name without that ending once per case. Tokenizer results are compared as plain lists
 * of strings, and random texts are also checked against a slow second tokenizer kept here. Parser
 * tests go through one helper with fixed endpoints, and the command line tests pass bytes through
 * standard input or a temporary file and look at exit code, output and error text.
 */
#include "sources/RepeaterCSV.h"
#include "core/ServiceEndpoints.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;
using Table = QList<QStringList>;

namespace {

// The fallback page address expected below is built on this host, so the --service-host argument
// in commandLinePrintsRecords has to name the same one.
const ServiceEndpoints kEndpoints(QStringLiteral("vantoro.test"));
// Expected pageURL of a record whose url cell is missing, empty or not an http or https address.
const QString kGmrsPage = QStringLiteral("https://vantoro.test/GMRS");

// The tokenizer as plainly written as possible: line ends normalised first, then one
// user-perceived character at a time.
Table referenceTokenize(QString text)
{
    // CR LF has to go first: replacing lone CRs before it would turn each pair into two line ends.
    // It also has to happen before the split into characters, because CR LF is a single grapheme
    // and would never equal "\n" below.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    Table table;
    QStringList row;
    QString cell;
    bool inQuotes = false;
    QStringList characters;
    // The finder reports positions in the normalised text, so the text must not change until the
    // loop below is done.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Each pass cuts out the piece between two boundaries. A comma followed by U+0301 arrives as
    // one string of two code units, so it does not equal "," later and ends up as cell content.
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end)
        characters.append(text.mid(start, end - start));
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QString &c = characters[i];
        if (c == u"\"") {
            // Inside quotes, two quotes in succession stand for one. In "say ""hi""" the last
            // three quotes are read as a pair, which adds a quote to the cell, and then a single
            // one, which closes.
            if (inQuotes && i + 1 < characters.size() && characters[i + 1] == u"\"") {
                cell += u'"';
                // Skips the second quote of the pair, which would otherwise be seen as the closing
                // one.
                ++i;
            } else {
                // A single quote switches the state wherever it stands, not just at the start of a
                // cell, and is itself dropped. So ab"c,d"e is the one cell abc,de.
                inQuotes = !inQuotes;
            }
        } else if (c == u"," && !inQuotes) {
            // The exchange hands the finished cell over and leaves an empty one for the next
            // characters.
            row.append(std::exchange(cell, QString()));
        } else if (c == u"\n" && !inQuotes) {
            // The cell is appended even when empty, so a blank line becomes a row with one empty
            // cell, not a row with none.
            row.append(std::exchange(cell, QString()));
            table.append(std::exchange(row, QStringList()));
        } else {
            cell += c;
        }
    }
    // Text after the last line end still forms a row. "a," leaves an empty cell but a row holding
    // "a", giving {"a", ""}. After a final line end, or a last line made of just two quotes, both
    // are empty and no row is added. An unterminated quote ends here as well.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        table.append(row);
    }
    return table;
}

// The default key is the "repo" that begins the expected ids in the tests below.
MacRepeaterList parse(const QString &text, const QString &key = QStringLiteral("repo"))
{
    return parseRepeaterCSV(text, key, kEndpoints);
}

// Keeps the order of the records, so comparing the result checks which rows were accepted, their
// sequence and the row index inside each id.
QStringList ids(const MacRepeaterList &repeaters)
{
    QStringList list;
    for (const MacRepeater &repeater : repeaters)
        list.append(repeater.id);
    return list;
}

} // namespace

// The slots share no state apart from the constants above, so each can be run alone. A _data slot
// must stream its values in the order and with the types of its addColumn calls, since QFETCH
// looks them up by column name and type.
class RepeaterCSVTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokenizes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Table>("table");
        QTest::newRow("plain") << "a,b\nc,d" << Table{{"a", "b"}, {"c", "d"}};
        QTest::newRow("final line end adds no row") << "a,b\n" << Table{{"a", "b"}};
        QTest::newRow("empty text") << "" << Table{};
        // One line end makes one row with an empty cell, while the empty text above makes no row
        // at all.
        QTest::newRow("line end alone") << "\n" << Table{{""}};
        QTest::newRow("empty line is one empty cell") << "a\n\nb" << Table{{"a"}, {""}, {"b"}};
        QTest::newRow("trailing comma") << "a," << Table{{"a", ""}};
        // Rows keep their own length and are not padded to the longest. The last row is a lone
        // comma, hence two empty cells.
        QTest::newRow("rows of different length") << "a\nb,c,d\n," << Table{{"a"}, {"b", "c", "d"}, {"", ""}};
        QTest::newRow("quoted comma and line break") << "\"a,b\nc\",d" << Table{{"a,b\nc", "d"}};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",x" << Table{{"say \"hi\"", "x"}};
        // Three cells in succession whose values differ from their raw text, the last with more
        // text after its closing quote. The CR at the end closes the second row without starting a
        // third.
        QTest::newRow("rewritten cells in a row")
            << "\"a\"\"\",\"b\"\"\"\n\"c\"x,d\r" << Table{{"a\"", "b\""}, {"cx", "d"}};
        QTest::newRow("empty quoted cell") << "a,\"\",b" << Table{{"a", "", "b"}};
        // Outside quotes the pair is no doubled quote: the first one opens, the second closes, and
        // neither leaves a trace.
        QTest::newRow("two quotes outside quotes") << "a\"\"b" << Table{{"ab"}};
        QTest::newRow("quote inside an unquoted cell") << "ab\"c,d\ne\"f,g" << Table{{"abc,d\nef", "g"}};
        QTest::newRow("blanks around quotes are kept") << " \"a\" ,b" << Table{{" a ", "b"}};
        // At the end of the text the quoted empty cell leaves nothing behind to make a row of.
        // Followed by a line end it would be a row, as everyDataRowConsumesAnIndex shows.
        QTest::newRow("lone empty quoted cell gives no row") << "a\n\"\"" << Table{{"a"}};
        // The comma and both line ends after the open quote are content, including the one that
        // finishes the text.
        QTest::newRow("unterminated quote takes the rest") << "a,\"b\nc,d\n" << Table{{"a", "b\nc,d\n"}};
        QTest::newRow("unterminated quote at the end") << "a\n\"" << Table{{"a"}};
        QTest::newRow("CR LF inside quotes becomes LF") << "\"a\r\nb\rc\"" << Table{{"a\nb\nc"}};
        // The first CR ends the line "a", and the CR LF after it ends an empty line.
        QTest::newRow("CR CR LF is two line ends") << "a\r\r\nb" << Table{{"a"}, {""}, {"b"}};
        // Only CR followed by LF is a pair. In this order each counts by itself, leaving an empty
        // row between.
        QTest::newRow("LF CR is two line ends") << "a\n\rb" << Table{{"a"}, {""}, {"b"}};

        // A quote or comma that carries a combining mark is one character with it.
        QTest::newRow("comma with acute accent") << u"a,\u0301b,c"_s << Table{{u"a,\u0301b"_s, "c"}};
        QTest::newRow("comma with joiner") << u"a,\u200Db,c"_s << Table{{u"a,\u200Db"_s, "c"}};
        // The skin tone takes two code units in UTF-16, so looking at the single unit after the
        // comma is not enough to tell that it joins.
        QTest::newRow("comma with skin tone (surrogate pair)")
            << u"a,\U0001F3FBb,c"_s << Table{{u"a,\U0001F3FBb"_s, "c"}};
        QTest::newRow("quote with mark does not open quotes") << u"\"\u0301a,b"_s << Table{{u"\"\u0301a"_s, "b"}};
        // The marked quote is content, so the quotes stay open and the comma after it is content
        // too. The plain quote after b closes them, and the next comma separates.
        QTest::newRow("quote with mark does not close quotes")
            << u"\"a\"\u0301,b\",c"_s << Table{{u"a\"\u0301,b"_s, "c"}};
        // The quote after a is followed by a quote with a mark, which is a different character, so
        // it closes instead of forming a pair. The marked quote is then added outside quotes and
        // the comma separates.
        QTest::newRow("second quote with mark is no doubled quote")
            << u"\"a\"\"\u0301,b"_s << Table{{u"a\"\u0301"_s, "b"}};
        // U+0600 joins the character that follows it, so here the deciding character stands before
        // the comma. Only the second comma separates.
        QTest::newRow("comma after prepended mark") << u"\u0600,b,c"_s << Table{{u"\u0600,b"_s, "c"}};
        // A line break never forms one character with a mark, unlike a comma or quote, so the mark
        // starts the next cell.
        QTest::newRow("line break keeps its meaning before a mark") << u"a\n\u0301b"_s << Table{{"a"}, {u"\u0301b"_s}};
        // The counterpart of the cases above: characters outside ASCII that do not attach to the
        // comma must leave it a separator.
        QTest::newRow("comma before other scripts still separates")
            << u"\u6771\u4EAC,\u0645,\u00E9"_s << Table{{u"\u6771\u4EAC"_s, u"\u0645"_s, u"\u00E9"_s}};
        QTest::newRow("comma with vowel sign that extends") << u"a,\u0BBE,b"_s << Table{{u"a,\u0BBE"_s, "b"}};
    }
    void tokenizes()
    {
        QFETCH(QString, text);
        QFETCH(Table, table);
        QCOMPARE(tokenizeCSV(text).toStringLists(), table);
    }

    void lineEndsGiveTheSameTable_data()
    {
        QTest::addColumn<QString>("lineEnd");
        QTest::newRow("CR LF") << "\r\n";
        QTest::newRow("CR") << "\r";
        QTest::newRow("LF") << "\n";
    }
    void lineEndsGiveTheSameTable()
    {
        QFETCH(QString, lineEnd);
        // Each bar stands for the line end under test, including the one inside the quoted cell,
        // so it is tried both as row end and as content.
        const QString text = QStringLiteral("latitude,longitude,frequency,description|"
                                            "40,-105,462.55,\"two|lines\"|"
                                            "|"
                                            "41,-104,462.6,x|")
                                 .replace(u'|', lineEnd);
        // Whatever the line end was, the break inside the quoted cell comes out as LF.
        const Table expected{{"latitude", "longitude", "frequency", "description"},
                             {"40", "-105", "462.55", "two\nlines"},
                             {""},
                             {"41", "-104", "462.6", "x"}};
        QCOMPARE(tokenizeCSV(text).toStringLists(), expected);
        const MacRepeaterList repeaters = parse(text);
        // The text has no id column, so the middle part of each id is empty. The blank line is
        // data row 1 and gives no record, which is why the second record has index 2.
        QCOMPARE(ids(repeaters), (QStringList{"repo::0", "repo::2"}));
        QCOMPARE(repeaters[0].notes, QStringLiteral("two\nlines"));
    }

    void agreesWithPlainTokenizerOnRandomText()
    {
        // Quotes, commas and line ends in every mix, next to marks that join them into
        // larger characters, in texts long enough for the vectorised scanning.
        const QList<QString> pieces{u"a"_s,      u"bc"_s,     u","_s,          u","_s,         u"\""_s,     u"\""_s,
                                    u"\n"_s,     u"\r"_s,     u"\r\n"_s,       u" "_s,         u"\u0301"_s, u"\u0600"_s,
                                    u"\u0444"_s, u"\u200D"_s, u"0123456789"_s, u"\U0001F3FB"_s};
        // The fixed seed gives the same texts on every run, so a mismatch can be reproduced.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            // Yields 0 to 59 pieces, so empty texts are tried too.
            const int count = random.bounded(60);
            for (int i = 0; i < count; ++i)
                text += pieces[random.bounded(int(pieces.size()))];
            const Table expected = referenceTokenize(text);
            const Table actual = tokenizeCSV(text).toStringLists();
            // Percent encoding makes line ends and combining marks readable in the message. QFAIL
            // leaves the slot, so just the first mismatch is reported.
            if (actual != expected)
                QFAIL(qPrintable(u"text \""_s + text.toUtf8().toPercentEncoding() + u'"'));
        }
    }

    // A copied table must keep its cells after the text was overwritten and both the text and the
    // first table have gone out of scope. One checked cell needs its doubled quote collapsed and
    // another is plain text, so both kinds are covered.
    void tableCopiesOutliveTheText()
    {
        CsvTable copy;
        {
            QString text = QStringLiteral("\"a\"\"b\",c\nd");
            const CsvTable table = tokenizeCSV(text);
            text.fill(u'x');
            copy = table;
        }
        QCOMPARE(copy.rowCount(), 2);
        QCOMPARE(copy.row(0)[0].toString(), u"a\"b"_s);
        QCOMPARE(copy.row(1)[0].toString(), u"d"_s);
    }

    // The second column lists the callsign of each expected record. An empty list means that no
    // record comes out.
    void findsTheHeader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("callsigns");
        QTest::newRow("first row") << "latitude,longitude,frequency,callsign\n1,2,462.55,A" << QStringList{"A"};
        // The second row has latitude and longitude but no frequency, so it is not taken for the
        // header. The search goes on to the fourth row, whose names stand in another order.
        QTest::newRow("after a preamble") << "My repeaters,,\nlatitude,longitude\n\"exported, today\"\n"
                                             "callsign,frequency,longitude,latitude\nA,462.55,2,1"
                                          << QStringList{"A"};
        // The tab and the line break inside the quoted name are trimmed like ordinary blanks.
        QTest::newRow("trimmed and any case")
            << " Latitude ,LONGITUDE,\"\tFrequency\n\",CallSign\n1,2,462.55,A" << QStringList{"A"};
        // Names must match as a whole. Without a plain frequency column no row qualifies as
        // header, so the data row yields nothing.
        QTest::newRow("frequency with a unit is another column")
            << "latitude,longitude,Frequency (MHz),callsign\n1,2,462.55,A" << QStringList{};
        QTest::newRow("no header") << "1,2,462.55,A\n3,4,462.6,B" << QStringList{};
        // The mark is not trimmed as a blank, so the first name is not latitude and the text has
        // no header.
        QTest::newRow("byte-order mark left in the first cell")
            << u"\uFEFFlatitude,longitude,frequency,callsign\n1,2,462.55,A"_s << QStringList{};
        QTest::newRow("only a header") << "latitude,longitude,frequency\n" << QStringList{};
        QTest::newRow("other columns in any order")
            << "notes,frequency,x,longitude,latitude,callsign\nn,462.55,y,2,1,A" << QStringList{"A"};
        // Rows of very many cells are read cell by cell; what they hold still counts.
        QTest::newRow("after a row of many empty cells")
            << QString(100000, u',') + "\nlatitude,longitude,frequency,callsign\n1,2,462.55,A" << QStringList{"A"};
        // The 100000 commas put latitude at column index 100000, in the header and in the data row
        // alike.
        QTest::newRow("names after many empty columns")
            << QString(100000, u',') + "latitude,longitude,frequency,callsign\n" + QString(100000, u',') +
                   "1,2,462.55,A"
            << QStringList{"A"};
        QTest::newRow("a name inside a longer cell is no name")
            << "latitude of site,longitude,frequency,callsign\n1,2,462.55,A" << QStringList{};
        // U+0130 must not be folded to a plain i when names are compared without regard to case.
        QTest::newRow("dotted capital I is not i")
            << u"LAT\u0130TUDE,longitude,frequency,callsign\n1,2,462.55,A"_s << QStringList{};
        // The row after the very long one must still be read. With no callsign column both records
        // get the placeholder name.
        QTest::newRow("cells beyond the header are ignored")
            << "latitude,longitude,frequency\n1,2,462.55,A,B" + QString(100000, u',') + "\n3,4,462.6"
            << QStringList{"Unnamed repeater", "Unnamed repeater"};
    }
    void findsTheHeader()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, callsigns);
        QStringList found;
        for (const MacRepeater &repeater : parse(text))
            found.append(repeater.callsign);
        QCOMPARE(found, callsigns);
    }

    void everyDataRowConsumesAnIndex()
    {
        const QString text = QStringLiteral("title\n"
                                            "id,latitude,longitude,frequency\n"
                                            "r1,1,2,462.55\n"
                                            "\n"
                                            "r3,91,2,462.55\n"
                                            "r4,1,2,462.6\n"
                                            "\"\"\n"
                                            ",1,2,462.65\n"
                                            "\r\n\r\n\n\r"
                                            "r10,1,2,462.7\n");
        QCOMPARE(ids(parse(text, QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF"))),
                 (QStringList{"custom-6F9619FF-8B86-D011-B42D-00C04FC964FF:r1:0",
                              "custom-6F9619FF-8B86-D011-B42D-00C04FC964FF:r4:3",
                              "custom-6F9619FF-8B86-D011-B42D-00C04FC964FF::5",
                              "custom-6F9619FF-8B86-D011-B42D-00C04FC964FF:r10:10"}));
    }

    void mapsColumns()
    {
        // Covers trimming, a quoted cell with doubled quotes and a line break, a column with an
        // unknown name, and one cell more than the header has.
        const QString text = QStringLiteral(
            "id,callsign,city,frequency,offset,latitude,longitude,mode,encode,decode,description,url,extra\n"
            "7,  WRXY123 , Denver ,462.550,+5,39.7392,-104.9903,FM,D023N,141.3,\"Hilltop, \"\"north\"\"\nsite\","
            "https://example.org/r/7?a=1,ignored,more\n");
        const MacRepeaterList repeaters = parse(text);
        QCOMPARE(repeaters.size(), 1);
        const MacRepeater &r = repeaters[0];
        QCOMPARE(r.id, QStringLiteral("repo:7:0"));
        QCOMPARE(r.callsign, QStringLiteral("WRXY123"));
        QCOMPARE(r.city, QStringLiteral("Denver"));
        // Frequency and offset are given in megahertz and stored in hertz, so 462.550 becomes
        // 462550000. QCOMPARE allows doubles a tiny relative difference, which absorbs rounding in
        // the multiplication.
        QCOMPARE(r.frequency, 462'550'000.0);
        QCOMPARE(r.offset, 5'000'000.0);
        QCOMPARE(r.latitude, 39.7392);
        QCOMPARE(r.longitude, -104.9903);
        QCOMPARE(r.mode, QStringLiteral("FM"));
        QCOMPARE(r.encode, QStringLiteral("D023N"));
        QCOMPARE(r.decode, QStringLiteral("141.3"));
        QCOMPARE(r.notes, QStringLiteral("Hilltop, \"north\"\nsite"));
        QCOMPARE(r.pageURL, QStringLiteral("https://example.org/r/7?a=1"));
        QVERIFY(r.isGMRS);
        // With neither an operational nor an active column, a repeater counts as not operational.
        QVERIFY(!r.operational);
    }

    void shortAndLongRows()
    {
        // The first row stops after the frequency, so its offset and callsign cells do not exist.
        // The second has two cells beyond the last column.
        const QString text = QStringLiteral("latitude,longitude,frequency,offset,callsign\n"
                                            "1,2,462.55\n"
                                            "1,2,462.6,-5,B,extra,cells\n");
        const MacRepeaterList repeaters = parse(text);
        QCOMPARE(repeaters.size(), 2);
        QCOMPARE(repeaters[0].offset, 0.0);
        QCOMPARE(repeaters[0].callsign, QStringLiteral("Unnamed repeater"));
        QCOMPARE(repeaters[1].offset, -5'000'000.0);
        QCOMPARE(repeaters[1].callsign, QStringLiteral("B"));
    }

    void rightmostDuplicateColumnWins()
    {
        // The last name matches callsign once trimmed and compared without case, so that column
        // appears at index 0 and again at index 4.
        const QString text = QStringLiteral("callsign,latitude,longitude,frequency, CALLSIGN\n"
                                            "LEFT,1,2,462.55,RIGHT\n"
                                            "ONLY-LEFT,1,2,462.55\n"
                                            "EMPTY-RIGHT,1,2,462.55,\n");
        const MacRepeaterList repeaters = parse(text);
        QCOMPARE(repeaters.size(), 3);
        QCOMPARE(repeaters[0].callsign, QStringLiteral("RIGHT"));
        // The right column lies beyond this row's end, so the left one is all there is.
        QCOMPARE(repeaters[1].callsign, QStringLiteral("ONLY-LEFT"));
        // The trailing comma gives this row a right-hand cell. Although empty, it wins over the
        // left one, and an empty callsign becomes the placeholder.
        QCOMPARE(repeaters[2].callsign, QStringLiteral("Unnamed repeater"));
    }

    // Latitude, longitude and frequency decide whether a row is accepted, while an unreadable
    // offset just counts as zero. For rejected rows the two hertz columns are fillers that are not
    // compared.
    void checksNumbers_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("hertz");
        QTest::addColumn<double>("offsetHertz");
        QTest::newRow("bounds inclusive") << "90"
                                          << "-180"
                                          << "462.55"
                                          << "" << true << 462'550'000.0 << 0.0;
        QTest::newRow("other bounds") << "-90"
                                      << "180"
                                      << "462.550"
                                      << "5" << true << 462'550'000.0 << 5e6;
        QTest::newRow("blanks around numbers") << " 45.5 "
                                               << "\t-100 "
                                               << " 467.5625 "
                                               << " -5 " << true << 467'562'500.0 << -5e6;
        // These are 45.5, -100 and 462.55 in exponent form, and an offset with a plus sign: 0.5
        // MHz is 500000 Hz.
        QTest::newRow("exponent") << "4.55e1"
                                  << "-1e2"
                                  << "4.6255e2"
                                  << "+0.5" << true << 462'550'000.0 << 5e5;
        QTest::newRow("offset with a unit counts as none") << "1"
                                                           << "2"
                                                           << "462.55"
                                                           << "5 MHz" << true << 462'550'000.0 << 0.0;
        QTest::newRow("offset with decimal comma counts as none") << "1"
                                                                  << "2"
                                                                  << "462.55"
                                                                  << "0,6" << true << 462'550'000.0 << 0.0;
        QTest::newRow("latitude above 90") << "90.0001"
                                           << "0"
                                           << "462.55"
                                           << "" << false << 0.0 << 0.0;
        QTest::newRow("longitude below -180") << "0"
                                              << "-180.5"
                                              << "462.55"
                                              << "" << false << 0.0 << 0.0;
        QTest::newRow("hemisphere letter") << "45N"
                                           << "2"
                                           << "462.55"
                                           << "" << false << 0.0 << 0.0;
        QTest::newRow("empty latitude") << ""
                                        << "2"
                                        << "462.55"
                                        << "" << false << 0.0 << 0.0;
        QTest::newRow("zero frequency") << "1"
                                        << "2"
                                        << "0"
                                        << "" << false << 0.0 << 0.0;
        QTest::newRow("negative frequency") << "1"
                                            << "2"
                                            << "-462.55"
                                            << "" << false << 0.0 << 0.0;
        // Infinity is greater than zero, so a check for a positive value alone would let it
        // through.
        QTest::newRow("infinite frequency") << "1"
                                            << "2"
                                            << "inf"
                                            << "" << false << 0.0 << 0.0;
        // Every ordering comparison with not-a-number is false, so a test written as "below -90 or
        // above 90" would not reject it.
        QTest::newRow("not-a-number latitude") << "nan"
                                               << "2"
                                               << "462.55"
                                               << "" << false << 0.0 << 0.0;
        QTest::newRow("frequency with unit") << "1"
                                             << "2"
                                             << "462.55MHz"
                                             << "" << false << 0.0 << 0.0;
        QTest::newRow("frequency with decimal comma") << "1"
                                                      << "2"
                                                      << "462,55"
                                                      << "" << false << 0.0 << 0.0;
    }
    void checksNumbers()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        QFETCH(QString, frequency);
        QFETCH(QString, offset);
        QFETCH(bool, accepted);
        QFETCH(double, hertz);
        QFETCH(double, offsetHertz);
        // Quoting keeps a value such as 462,55 in one cell, where its comma would otherwise shift
        // the columns. Quotes inside a value are not doubled, so the cases must not contain any.
        const auto quoted = [](const QString &cell) { return u'"' + cell + u'"'; };
        const QString text = QStringLiteral("latitude,longitude,frequency,offset\n%1,%2,%3,%4\n")
                                 .arg(quoted(latitude), quoted(longitude), quoted(frequency), quoted(offset));
        const MacRepeaterList repeaters = parse(text);
        // QCOMPARE returns from the slot on a mismatch, so the element access below is reached
        // only when the record exists.
        QCOMPARE(repeaters.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(repeaters[0].frequency, hertz);
            QCOMPARE(repeaters[0].offset, offsetHertz);
            QCOMPARE(repeaters[0].latitude, latitude.trimmed().toDouble());
        }
    }

    // A filled operational cell decides alone, and active is consulted when it is blank. The words
    // that switch the state on here are yes, true and 1, in any case and after trimming.
    void readsOperationalState_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("cells");
        QTest::addColumn<bool>("operational");
        QTest::newRow("operational decides over active") << "operational,active"
                                                         << "no,yes" << false;
        QTest::newRow("operational yes") << "operational,active"
                                         << "yes,no" << true;
        // The operational cell holds just a blank, which counts as empty after trimming, so active
        // decides.
        QTest::newRow("empty operational falls back to active") << "operational,active"
                                                                << " ,YES" << true;
        QTest::newRow("active alone, capitals") << "active"
                                                << "TRUE" << true;
        QTest::newRow("one") << "Operational"
                             << "1" << true;
        QTest::newRow("trimmed word") << "operational"
                                      << "\" yes \"" << true;
        QTest::newRow("other words are off") << "operational"
                                             << "y" << false;
        QTest::newRow("both empty") << "operational,active"
                                    << "," << false;
        QTest::newRow("neither column") << "city"
                                        << "Denver" << false;
        QTest::newRow("empty active") << "active"
                                      << "" << false;
    }
    void readsOperationalState()
    {
        QFETCH(QString, header);
        QFETCH(QString, cells);
        QFETCH(bool, operational);
        const MacRepeaterList repeaters =
            parse(QStringLiteral("latitude,longitude,frequency,%1\n1,2,462.55,%2").arg(header, cells));
        // The state never affects acceptance: every case must give exactly one record.
        QCOMPARE(repeaters.size(), 1);
        QCOMPARE(repeaters[0].operational, operational);
    }

    void readsPageAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("pageURL");
        QTest::newRow("https") << "https://example.org/r/1"
                               << "https://example.org/r/1";
        // The blanks are trimmed and the scheme comes back in lower case.
        QTest::newRow("http, scheme in capitals") << " HTTP://example.org/x "
                                                  << "http://example.org/x";
        // An unusable address does not reject the row; the record gets the fallback page instead.
        QTest::newRow("other scheme") << "ftp://example.org/x" << kGmrsPage;
        QTest::newRow("not an address") << "see website" << kGmrsPage;
        QTest::newRow("empty") << "" << kGmrsPage;
    }
    void readsPageAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, pageURL);
        const MacRepeaterList repeaters =
            parse(QStringLiteral("latitude,longitude,frequency,url\n1,2,462.55,%1\n").arg(url));
        QCOMPARE(repeaters.size(), 1);
        QCOMPARE(repeaters[0].pageURL, pageURL);
    }

    void repositoryKeyGivesGmrsRecordsInMegahertz()
    {
        // 146.94 MHz lies outside the 462 and 467 MHz GMRS channels, so the flag checked below
        // cannot have come from the frequency.
        const QString text = QStringLiteral("id,latitude,longitude,frequency,offset\n42,1,2,146.94,-0.6\n");
        const MacRepeaterList gmrs = parse(text, QStringLiteral("Colorado"));
        QCOMPARE(gmrs.size(), 1);
        QVERIFY(gmrs[0].isGMRS);
        QCOMPARE(gmrs[0].id, QStringLiteral("Colorado:42:0"));
        QCOMPARE(gmrs[0].frequency, 146'940'000.0);
    }

    void commandLinePrintsRecords()
    {
        // UTF-8 bytes with a leading byte-order mark, a title row before the header and CR LF line
        // ends. The data rows are a at index 0, a blank line at 1, b rejected for latitude 91 at
        // 2, and c at 3, which gives the ids checked below.
        const QByteArray csv = "\xEF\xBB\xBFtitle\r\nid,latitude,longitude,frequency,offset,callsign,city\r\n"
                               "a,39.7,-105,462.55,5,WRXY123,K\xC3\xB8ge\r\n\r\nb,91,0,462.6,5,BAD,\r\n"
                               "c,40,-104,462.6,-5,,\r\n";
        // The argument "-" makes the command read the bytes passed as its standard input.
        const auto result = TestSupport::runCli(
            {u"--service-host"_s, u"vantoro.test"_s, u"csv"_s, u"--source"_s, u"custom-ABC"_s, u"-"_s}, csv);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QJsonParseError error;
        const QJsonArray records = QJsonDocument::fromJson(result.out, &error).array();
        // On a parse error the array above is simply empty, so this check comes before the count
        // to report the real cause.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(records.size(), 2);
        const QJsonObject first = records[0].toObject();
        QCOMPARE(first[u"id"_s].toString(), u"custom-ABC:a:0"_s);
        QCOMPARE(first[u"city"_s].toString(), u"Køge"_s);
        QCOMPARE(first[u"frequency"_s].toDouble(), 462'550'000.0);
        QCOMPARE(first[u"offset"_s].toDouble(), 5'000'000.0);
        QCOMPARE(first[u"isGMRS"_s].toBool(), true);
        QCOMPARE(first[u"pageURL"_s].toString(), kGmrsPage);
        const QJsonObject second = records[1].toObject();
        QCOMPARE(second[u"id"_s].toString(), u"custom-ABC:c:3"_s);
        QCOMPARE(second[u"callsign"_s].toString(), u"Unnamed repeater"_s);
    }

    // FILE in the arguments is a marker that the test replaces with the path of a file holding the
    // content. Expected exit codes are 0 for success, 2 for content that cannot be decoded and 64
    // for wrong arguments.
    void commandLineCountsAndRejects_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        // The last row has frequency 0 and is rejected, so the count is 2.
        const QByteArray csv = "latitude,longitude,frequency\n1,2,462.55\n3,4,462.6\n5,6,0\n";
        QTest::newRow("count") << QStringList{"csv", "--count", "--source=repo", "FILE"} << csv << 0 << "2\n"_ba;
        QTest::newRow("no header gives none")
            << QStringList{"csv", "--source", "repo", "--count", "FILE"} << "1,2,462.55\n"_ba << 0 << "0\n"_ba;
        // The byte E9 starts a longer UTF-8 sequence that the letter after it does not continue.
        // The literal is split there because the a of "al" would otherwise be read as another hex
        // digit of the escape.
        QTest::newRow("invalid UTF-8") << QStringList{"csv", "--source", "repo", "FILE"}
                                       << "latitude,longitude,frequency,city\n1,2,462.55,Montr\xE9"
                                          "al\n"_ba
                                       << 2 << QByteArray();
        QTest::newRow("source key missing") << QStringList{"csv", "--count", "FILE"} << csv << 64 << QByteArray();
        QTest::newRow("two files") << QStringList{"csv", "--source", "repo", "FILE", "FILE"} << csv << 64
                                   << QByteArray();
    }
    void commandLineCountsAndRejects()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        // The folder is deleted when this object goes out of scope, so it has to live until the
        // command has run.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"repeaters.csv"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out buffered data, so the command sees the whole content.
        file.close();
        // Replaces the marker in every argument, so the case with two files names the same path
        // twice.
        arguments.replaceInStrings(u"FILE"_s, path);
        const auto result = TestSupport::runCli(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out, out);
        // A failure must print exactly one line of error text, and a success none.
        if (exitCode != 0)
            QCOMPARE(result.err.count('\n'), 1);
        else
            QVERIFY(result.err.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after it because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(RepeaterCSVTest)
#include "RepeaterCSVTest.moc"
