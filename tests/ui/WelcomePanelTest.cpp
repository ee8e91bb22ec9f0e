/*
 * Exercises the welcome panel with Qt Test: its wording, its painted colours, its place over a
 * parent widget and the window title it sets while visible. Each test builds its own parent and
 * panel, so none depends on another having run. The colour, position and title tests show the
 * top-level widget and wait for its exposure before measuring, because layout and painting are
 * settled only then. The wording test runs once per row of its data function.
 */
#include "app/WelcomePanel.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class WelcomePanelTest : public QObject
{
    Q_OBJECT

private slots:
    void textsAndTermsAddress_data();
    void textsAndTermsAddress();
    void colours();
    void liesCentredOverTheContent();
    void titlesTheWindowWhileShown();
};

void WelcomePanelTest::textsAndTermsAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("ending");
    QTest::newRow("service host") << QStringLiteral("dovrel.com") << QStringLiteral("please see dovrel.com/terms");
    QTest::newRow("host with port") << QStringLiteral("127.0.0.1:8443")
                                    << QStringLiteral("please see 127.0.0.1:8443/terms");
}

void WelcomePanelTest::textsAndTermsAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, ending);
    QWidget content;
    // Declared after its parent on the stack, so it is destroyed first and leaves the parent's
    // child list. In the reverse order the parent would delete a stack object.
    WelcomePanel panel(host, &content);
    const QString text = panel.bodyLabel()->text();
    QVERIFY(text.startsWith(QStringLiteral("Welcome! Vantoro is an app for licensed radio amateurs.\nThis app will")));
    QVERIFY(text.contains(QStringLiteral("center of the map. \n\nChoose a repeater")));
    QVERIFY(text.endsWith(ending));
    QVERIFY(!text.contains(QStringLiteral("https://")));
    QCOMPARE(panel.titleLabel()->text(), QStringLiteral("Welcome!"));
    QCOMPARE(panel.titleLabel()->font().pointSizeF(), 22.0);
    QVERIFY(panel.titleLabel()->font().bold());
    QCOMPARE(panel.getStartedButton()->text(), QStringLiteral("Get Started!"));
}

void WelcomePanelTest::colours()
{
    QWidget content;
    content.resize(1000, 700);
    WelcomePanel panel(QStringLiteral("dovrel.com"), &content);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    const QImage image = panel.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The grabbed image is in device pixels while widget positions are logical, hence the scaling:
    // at a ratio of 2, panel point (4, 4) is read at image pixel (8, 8).
    const auto at = [&](QWidget *widget, QPoint point) {
        return QColor(image.pixel((widget->mapTo(&panel, point) * ratio)));
    };
    // The header's background, left of the antenna; the body's, below the button.
    QCOMPARE(at(panel.titleLabel()->parentWidget(), QPoint(4, 4)), QColor(26, 31, 46));
    QCOMPARE(at(&panel, QPoint(4, panel.height() - 4)), QColor(17, 22, 34));
    // The divider right under the header.
    const int dividerY = panel.titleLabel()->parentWidget()->height();
    // With the header at the panel's top edge, a height of 60 fills rows 0 to 59, so row 60 is the
    // first one below it.
    QCOMPARE(QColor(image.pixel(QPoint(100, dividerY) * ratio)), QColor(45, 53, 80));
    // Light text on the dark panel, and the antenna drawn in its blue.
    QCOMPARE(panel.bodyLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    bool blue = false;
    // Smoothed edges blend with the background, so the scan of the leftmost 72 columns asks for
    // just one pixel of the exact colour.
    for (int x = 0; x < 24 * 3 && !blue; ++x) {
        for (int y = 0; y < panel.titleLabel()->parentWidget()->height() && !blue; ++y)
            blue = QColor(image.pixel(QPoint(x, y) * ratio)) == QColor(74, 158, 255);
    }
    QVERIFY(blue);
}

void WelcomePanelTest::liesCentredOverTheContent()
{
    QWidget content;
    content.resize(1000, 800);
    auto *panel = new WelcomePanel(QStringLiteral("dovrel.com"), &content);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QCOMPARE(panel->width(), WelcomePanel::kWidth);
    QCOMPARE(panel->geometry().center().x(), content.rect().center().x());
    // Integer halving can shift the centre by a pixel when the heights differ by an odd number.
    QVERIFY(qAbs(panel->geometry().center().y() - content.rect().center().y()) <= 1);
    // The whole text fits: nothing of the panel is cut off.
    QLabel *body = panel->bodyLabel();
    QVERIFY(body->height() >= body->heightForWidth(body->width()));
    QPushButton *button = panel->getStartedButton();
    QVERIFY(button->mapTo(panel, QPoint(0, button->height())).y() <= panel->height());

    content.resize(1200, 900);
    // Retries for a while, so the panel may follow the resize from a later event.
    QTRY_COMPARE(panel->geometry().center().x(), content.rect().center().x());
}

void WelcomePanelTest::titlesTheWindowWhileShown()
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantoro"));
    window.resize(1000, 700);
    auto *content = new QWidget;
    window.setCentralWidget(content);
    auto *panel = new WelcomePanel(QStringLiteral("dovrel.com"), content);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Welcome"));

    // The spy has to be connected before the click, or the signal would go uncounted.
    QSignalSpy started(panel, &WelcomePanel::getStarted);
    QTest::mouseClick(panel->getStartedButton(), Qt::LeftButton);
    QCOMPARE(started.count(), 1);
    // The caller removes the panel on that signal; the title comes back.
    delete panel;
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantoro"));

    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    auto *again = new WelcomePanel(QStringLiteral("dovrel.com"), content);
    again->show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Welcome"));
    // Hiding must restore the title too, without the panel being destroyed.
    again->hide();
    QCOMPARE(window.windowTitle(), QStringLiteral("Vantoro"));
}

QTEST_MAIN(WelcomePanelTest)
#include "WelcomePanelTest.moc"
