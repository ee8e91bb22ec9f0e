/*
 * Checks that a TextPool returns the right text whatever encoding it is asked in, and that equal
 * short texts share one QString buffer. The first test looks at sharing through isSharedWith, the
 * second at texts beyond ASCII, long and empty texts and a pool that has filled up.
 */
#include "core/TextPool.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TextPoolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharesEqualTexts()
    {
        TextPool pool;
        const QString fromUtf8 = pool.text(QUtf8StringView("FM"));
        QCOMPARE(fromUtf8, u"FM"_s);
        QVERIFY(pool.text(QLatin1StringView("FM")).isSharedWith(fromUtf8));
        QVERIFY(pool.text(QUtf8StringView("FM")).isSharedWith(fromUtf8));
        const QString fromUtf16 = pool.text(u"Fusion"_s);
        QCOMPARE(fromUtf16, u"Fusion"_s);
        QVERIFY(pool.text(u"Fusion"_s).isSharedWith(fromUtf16));
        // Across UTF-16 and UTF-8 only the content is compared here, not whether the buffer is
        // shared.
        QCOMPARE(pool.text(QUtf8StringView("Fusion")), u"Fusion"_s);
        // Texts that differ only late in a long text are told apart.
        const QString a = pool.text(QUtf8StringView("Saint-Jean-sur-Richelieu West 1"));
        const QString b = pool.text(QUtf8StringView("Saint-Jean-sur-Richelieu West 2"));
        QCOMPARE(a, u"Saint-Jean-sur-Richelieu West 1"_s);
        QCOMPARE(b, u"Saint-Jean-sur-Richelieu West 2"_s);
        QCOMPARE(pool.text(QUtf8StringView("DMR")), u"DMR"_s);
        QVERIFY(!pool.text(QUtf8StringView("DMR")).isSharedWith(fromUtf8));
    }

    void buildsWhatItDoesNotKeep()
    {
        // Built with 2, so the hundred numbers further down are more than it keeps.
        TextPool pool(2);
        // The literal is split because a hex escape would otherwise take the following "a" as
        // another digit.
        QCOMPARE(pool.text(QUtf8StringView("Montr\xC3\xA9"
                                           "al")),
                 u"Montréal"_s); // UTF-8 beyond ASCII
        QCOMPARE(pool.text(u"Québec"_s), u"Québec"_s);
        const QString longText(40, u'x');
        QCOMPARE(pool.text(longText), longText);
        QVERIFY(pool.text(QUtf8StringView("")).isEmpty());
        // Full: further texts are still right, only no longer shared.
        for (int i = 0; i < 100; ++i)
            QCOMPARE(pool.text(QString::number(i)), QString::number(i));
        // Latin-1 holds é in one byte, E9, where UTF-8 needs two.
        QCOMPARE(pool.text(QLatin1StringView("Qu\xE9"
                                             "bec")),
                 u"Québec"_s);
    }
};

QTEST_GUILESS_MAIN(TextPoolTest)
#include "TextPoolTest.moc"
