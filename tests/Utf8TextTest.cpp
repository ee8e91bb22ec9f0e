/*
 * Holds Utf8Text::decode() to strict UTF-8: one leading byte-order mark is dropped, the rest of
 * the text is passed on as it is, and a single bad sequence rejects the whole input. The result is
 * an optional, so empty text is told apart from a refusal. The last test hands decoded bytes on to
 * the CSV parser.
 */
#include "core/Utf8Text.h"
#include "core/ServiceEndpoints.h"
#include "sources/RepeaterCSV.h"

#include <QTest>

using namespace Qt::StringLiterals;

class Utf8TextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodesValidText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("ascii") << "latitude,city"_ba << u"latitude,city"_s;
        QTest::newRow("byte-order mark dropped") << "\xEF\xBB\xBFlatitude"_ba << u"latitude"_s;
        QTest::newRow("byte-order mark alone") << "\xEF\xBB\xBF"_ba << QString();
        QTest::newRow("only the leading mark is dropped") << "\xEF\xBB\xBF\xEF\xBB\xBFx"_ba << u"\uFEFFx"_s;
        QTest::newRow("mark later in the text is kept") << "a\xEF\xBB\xBF"_ba << u"a\uFEFF"_s;
        QTest::newRow("two, three and four bytes") << "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"_ba << u"é€𝄞"_s;
        QTest::newRow("highest code point") << "\xF4\x8F\xBF\xBF"_ba << u"\U0010FFFF"_s;
        QTest::newRow("last before surrogates") << "\xED\x9F\xBF"_ba << u"\uD7FF"_s;
        // Both lengths are given because a plain literal would end at the NUL.
        QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << QStringView(u"a\0b", 3).toString();
        // The text is not normalised: e and U+0301 stay two characters and are not joined to é.
        QTest::newRow("combining mark") << "e\xCC\x81"_ba << u"e\u0301"_s;
    }
    void decodesValidText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const auto decoded = Utf8Text::decode(bytes);
        QVERIFY(decoded.has_value());
        QCOMPARE(*decoded, text);
    }

    void rejectsInvalidBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone continuation byte") << "ab\x80"_ba;
        // The literal is split because a hex escape takes in every hex digit after it: unsplit,
        // the a of "al" would join the E9.
        QTest::newRow("Latin-1 text") << "Montr\xE9"
                                         "al"_ba;
        QTest::newRow("cut off at the end, two bytes") << "a\xC3"_ba;
        QTest::newRow("cut off at the end, three bytes") << "a\xE2\x82"_ba;
        QTest::newRow("cut off at the end, four bytes") << "a\xF0\x9D\x84"_ba;
        QTest::newRow("missing continuation in the middle") << "\xE2\x82"
                                                               "a"_ba;
        // An overlong form spells a character with more bytes than it needs: C0 AF would give 2F,
        // the slash, which has to be one byte.
        QTest::newRow("overlong slash") << "\xC0\xAF"_ba;
        QTest::newRow("overlong NUL") << "\xC0\x80"_ba;
        QTest::newRow("overlong three bytes") << "\xE0\x80\xAF"_ba;
        QTest::newRow("overlong four bytes") << "\xF0\x80\x80\xAF"_ba;
        // ED A0 80 would be U+D800, the first surrogate, one past the ED 9F BF accepted above.
        QTest::newRow("high surrogate") << "\xED\xA0\x80"_ba;
        QTest::newRow("low surrogate") << "\xED\xBF\xBF"_ba;
        QTest::newRow("encoded surrogate pair") << "\xED\xA0\xBD\xED\xB8\x80"_ba;
        QTest::newRow("beyond U+10FFFF") << "\xF4\x90\x80\x80"_ba;
        QTest::newRow("five-byte form") << "\xF8\x88\x80\x80\x80"_ba;
        QTest::newRow("byte FE") << "\xFE"_ba;
        QTest::newRow("byte FF") << "\xFF"_ba;
        QTest::newRow("byte-order mark, then invalid") << "\xEF\xBB\xBF\xC0\xAF"_ba;
        QTest::newRow("cut-off byte-order mark") << "\xEF\xBB"_ba;
    }
    void rejectsInvalidBytes()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Utf8Text::decode(bytes).has_value());
    }

    void headerAfterByteOrderMarkIsFound()
    {
        // With the mark left in place, the first column would be called U+FEFF followed by
        // latitude and would not equal the plain name. The two-byte ø has to arrive in the city as
        // one letter.
        const QByteArray body = "\xEF\xBB\xBFlatitude,longitude,frequency,city\r\n"
                                "39.7,-105.0,462.55,K\xC3\xB8"
                                "benhavn\r\n"_ba;
        const auto text = Utf8Text::decode(body);
        QVERIFY(text.has_value());
        const MacRepeaterList repeaters = parseRepeaterCSV(*text, u"repo"_s, ServiceEndpoints(u"vantoro.test"_s));
        QCOMPARE(repeaters.size(), 1);
        QCOMPARE(repeaters[0].city, u"København"_s);
    }
};

QTEST_GUILESS_MAIN(Utf8TextTest)
#include "Utf8TextTest.moc"
