#include "core/TextPool.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TextPoolTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharesEqualTextsWhateverTheirEncoding()
    {
        TextPool pool;
        const QString fromUtf8 = pool.text(QUtf8StringView("FM"));
        const QString fromLatin1 = pool.text(QLatin1StringView("FM"));
        const QString fromUtf16 = pool.text(u"FM"_s);
        QCOMPARE(fromUtf8, u"FM"_s);
        QVERIFY(fromLatin1.isSharedWith(fromUtf8));
        QVERIFY(fromUtf16.isSharedWith(fromUtf8));
        QCOMPARE(pool.text(QUtf8StringView("DMR")), u"DMR"_s);
        QVERIFY(!pool.text(QUtf8StringView("DMR")).isSharedWith(fromUtf8));
    }

    void buildsWhatItDoesNotKeep()
    {
        TextPool pool(2);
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
        QCOMPARE(pool.text(QLatin1StringView("Qu\xE9"
                                             "bec")),
                 u"Québec"_s);
    }
};

QTEST_GUILESS_MAIN(TextPoolTest)
#include "TextPoolTest.moc"
