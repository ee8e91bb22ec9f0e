/*
 * Checks a repeater detail panel, and the text functions whose output it shows and shares, against
 * expectations written out by hand. Two fixture functions supply an amateur and a GMRS repeater,
 * and tests that need another case alter a copy. Panels are built per test, filled through
 * setRepeater and searched by button and label text. A callable passed to the panel takes the
 * place of opening links: it records the URL or just reports success. Except in the narrow-pane
 * test no panel is shown on screen, so visibility is judged relative to the panel.
 */
#include "ui/main/RepeaterDetailPanel.h"
#include "ui/main/RepeaterDetailTexts.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

namespace {

MacRepeater amateur()
{
    MacRepeater r;
    r.id = QStringLiteral("ham-1");
    r.callsign = QStringLiteral("W1XYZ");
    r.city = QStringLiteral("Hartford");
    r.frequency = 146940000;
    r.offset = -600000;
    r.latitude = 41.7658;
    r.longitude = -72.6734;
    r.operational = true;
    r.mode = QStringLiteral("FM");
    r.encode = QStringLiteral("100.0");
    r.decode = QString();
    r.notes = QStringLiteral("Net Sundays 8 pm");
    r.pageURL = QStringLiteral("https://dovrel.com/repeaters/1234");
    return r;
}

// Differs from amateur() where the links and the state branch: with isGMRS set the comment button
// has to stay hidden although there is a page address.
MacRepeater gmrs()
{
    MacRepeater r;
    r.id = QStringLiteral("gmrs-7");
    r.callsign = QStringLiteral("WRXY123");
    r.city = QStringLiteral("Denver");
    r.frequency = 462550000;
    r.offset = 5000000;
    r.latitude = 39.7392;
    r.longitude = -104.9903;
    r.operational = false;
    r.mode = QStringLiteral("FM");
    r.isGMRS = true;
    r.pageURL = QStringLiteral("https://dovrel.com/GMRS");
    return r;
}

// Compares the whole text, so surrounding spaces count, as in " Elevation Profile ". Hidden and
// disabled buttons are found too, which lets tests check their state. Returns null when no text
// matches.
QPushButton *button(QWidget &panel, const QString &text)
{
    for (QPushButton *b : panel.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Needs an exact match on at least one label. isVisibleTo asks whether the label would show if the
// panel did; isVisible would be false for every label of an unshown panel.
bool showsLabel(QWidget &panel, const QString &text)
{
    for (QLabel *label : panel.findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(&panel))
            return true;
    }
    return false;
}

} // namespace

class RepeaterDetailPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
    void shareMailCarriesTheWholeText();

    void linksAndState_data();
    void linksAndState();
    void elevationProfileNeedsALocation();
    void instructionsAndClose();
    void shareMenu();
    void narrowPaneKeepsEverythingInView();
};

// Each row pairs a repeater with the four texts expected for it. The tone line gives the offset
// with a sign and four decimals, the share text gives it with one decimal and no plus sign: 600000
// Hz reads +0.6000 in one and 0.6 in the other.
void RepeaterDetailPanelTest::texts_data()
{
    QTest::addColumn<MacRepeater>("repeater");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("tones");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("share");

    QTest::newRow("amateur, negative offset, one tone")
        << amateur() << QStringLiteral("146.9400 MHz · FM · Hartford")
        << QStringLiteral("Offset: -0.6000 MHz    Encode: 100.0    Decode: None")
        << QStringLiteral("41.765800, -72.673400")
        << QStringLiteral("W1XYZ — 146.9400 MHz\nOffset: -0.6 MHz\nEncode: 100.0 Decode: \nNet Sundays 8 pm\n"
                          "https://dovrel.com/repeaters/1234");

    // With notes and page address empty the share text still keeps their lines: it ends in two
    // breaks, one closing the tone line and one closing the empty notes line.
    MacRepeater noTones = amateur();
    noTones.offset = 600000;
    noTones.encode.clear();
    noTones.notes.clear();
    noTones.pageURL.clear();
    QTest::newRow("no tones, no notes, no page")
        << noTones << QStringLiteral("146.9400 MHz · FM · Hartford")
        << QStringLiteral("Offset: +0.6000 MHz    Encode: None    Decode: None")
        << QStringLiteral("41.765800, -72.673400")
        << QStringLiteral("W1XYZ — 146.9400 MHz\nOffset: 0.6 MHz\nEncode:  Decode: \n\n");

    QTest::newRow("GMRS, whole offset, offline")
        << gmrs() << QStringLiteral("462.5500 MHz · FM · Denver")
        << QStringLiteral("Offset: +5.0000 MHz    Encode: None    Decode: None")
        << QStringLiteral("39.739200, -104.990300")
        << QStringLiteral("WRXY123 — 462.5500 MHz\nOffset: 5.0 MHz\nEncode:  Decode: \n\nhttps://dovrel.com/GMRS");

    // A zero offset takes the plus sign in the panel. Tones are text, so a code such as D023 has
    // to pass through unchanged.
    MacRepeater simplex = amateur();
    simplex.offset = 0;
    simplex.encode = QStringLiteral("D023");
    simplex.decode = QStringLiteral("D023");
    simplex.latitude = -33.8688;
    simplex.longitude = 151.2093;
    QTest::newRow("no offset, digital codes, southern hemisphere")
        << simplex << QStringLiteral("146.9400 MHz · FM · Hartford")
        << QStringLiteral("Offset: +0.0000 MHz    Encode: D023    Decode: D023")
        << QStringLiteral("-33.868800, 151.209300")
        << QStringLiteral("W1XYZ — 146.9400 MHz\nOffset: 0.0 MHz\nEncode: D023 Decode: D023\nNet Sundays 8 pm\n"
                          "https://dovrel.com/repeaters/1234");

    MacRepeater odd = amateur();
    odd.frequency = 1282987500; // 1282.9875 MHz
    odd.offset = -12000000;
    QTest::newRow("23 cm, twelve megahertz down")
        << odd << QStringLiteral("1282.9875 MHz · FM · Hartford")
        << QStringLiteral("Offset: -12.0000 MHz    Encode: 100.0    Decode: None")
        << QStringLiteral("41.765800, -72.673400")
        << QStringLiteral("W1XYZ — 1282.9875 MHz\nOffset: -12.0 MHz\nEncode: 100.0 Decode: \nNet Sundays 8 pm\n"
                          "https://dovrel.com/repeaters/1234");
}

void RepeaterDetailPanelTest::texts()
{
    QFETCH(MacRepeater, repeater);
    QFETCH(QString, summary);
    QFETCH(QString, tones);
    QFETCH(QString, position);
    QFETCH(QString, share);

    QCOMPARE(RepeaterDetailTexts::summary(repeater), summary);
    QCOMPARE(RepeaterDetailTexts::tones(repeater), tones);
    QCOMPARE(RepeaterDetailTexts::position(repeater), position);
    QCOMPARE(RepeaterDetailTexts::share(repeater), share);
    // Five lines joined by four breaks, even where values are empty. Notes with a break of their
    // own would raise the count.
    QCOMPARE(RepeaterDetailTexts::share(repeater).count(u'\n'), 4);

    // The panel shows the same texts.
    RepeaterDetailPanel panel(nullptr, [](const QUrl &) { return true; });
    panel.setRepeater(repeater);
    QVERIFY(showsLabel(panel, summary));
    QVERIFY(showsLabel(panel, tones));
    QVERIFY(showsLabel(panel, position));
    // For empty notes this asks that no visible label has empty text, so the notes label has to be
    // hidden and not merely cleared.
    QCOMPARE(showsLabel(panel, repeater.notes), !repeater.notes.isEmpty());
}

// Reads the link back through QUrlQuery. A bare & in the notes would start a third query item, and
// a bare # would cut the query off as a fragment.
void RepeaterDetailPanelTest::shareMailCarriesTheWholeText()
{
    MacRepeater repeater = amateur();
    // Characters that end or split a query item unless encoded.
    repeater.notes = QStringLiteral("Link & IRLP=1234 + EchoLink #5, 50% duty");
    const QUrl mail = RepeaterDetailTexts::shareMail(repeater);
    QVERIFY(mail.isValid());
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QVERIFY(mail.path().isEmpty());
    const QUrlQuery query(mail);
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("W1XYZ — 146.9400 MHz"));
    QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), RepeaterDetailTexts::share(repeater));
}

// Covers both reasons for a hidden button: without a page address both links go, with isGMRS only
// the comment link does. Being offline changes the state label but neither link.
void RepeaterDetailPanelTest::linksAndState_data()
{
    QTest::addColumn<MacRepeater>("repeater");
    QTest::addColumn<bool>("pageLink");
    QTest::addColumn<bool>("commentLink");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("opened"); // by the comment link, else by the page link

    MacRepeater noPage = amateur();
    noPage.pageURL.clear();
    MacRepeater offline = amateur();
    offline.operational = false;
    QTest::newRow("amateur") << amateur() << true << true << QStringLiteral("Operational")
                             << QStringLiteral("https://dovrel.com/repeaters/1234/comment");
    QTest::newRow("amateur offline") << offline << true << true << QStringLiteral("Offline")
                                     << QStringLiteral("https://dovrel.com/repeaters/1234/comment");
    QTest::newRow("GMRS") << gmrs() << true << false << QStringLiteral("Offline")
                          << QStringLiteral("https://dovrel.com/GMRS");
    QTest::newRow("no page") << noPage << false << false << QStringLiteral("Operational") << QString();
}

void RepeaterDetailPanelTest::linksAndState()
{
    QFETCH(MacRepeater, repeater);
    QFETCH(bool, pageLink);
    QFETCH(bool, commentLink);
    QFETCH(QString, state);
    QFETCH(QString, opened);

    QList<QUrl> openedUrls;
    RepeaterDetailPanel panel(nullptr, [&openedUrls](const QUrl &url) {
        openedUrls.append(url);
        return true;
    });
    // A repeater shown before must leave nothing behind.
    panel.setRepeater(pageLink ? MacRepeater() : amateur());
    panel.setRepeater(repeater);

    QVERIFY(showsLabel(panel, repeater.callsign));
    QVERIFY(showsLabel(panel, state));
    QVERIFY(!showsLabel(panel,
                        state == QLatin1String("Offline") ? QStringLiteral("Operational") : QStringLiteral("Offline")));
    QPushButton *page = button(panel, QStringLiteral("Repeater Page"));
    QPushButton *comment = button(panel, QStringLiteral("Comment"));
    QVERIFY(page && comment);
    QCOMPARE(page->isVisibleTo(&panel), pageLink);
    QCOMPARE(comment->isVisibleTo(&panel), commentLink);

    // click() works in an unshown panel as long as the button is enabled. Where both links are
    // offered only the comment one is pressed, so opening the page itself is checked by the GMRS
    // row.
    if (commentLink)
        comment->click();
    else if (pageLink)
        page->click();
    QCOMPARE(openedUrls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
}

// Takes the location from absent to set and back. The button and the hint have to be opposites
// throughout. The signal carries the callsign, the user's location and the repeater's position, in
// that order.
void RepeaterDetailPanelTest::elevationProfileNeedsALocation()
{
    RepeaterDetailPanel panel(nullptr, [](const QUrl &) { return true; });
    panel.setRepeater(amateur());
    QSignalSpy requested(&panel, &RepeaterDetailPanel::elevationProfileRequested);
    QPushButton *elevation = button(panel, QStringLiteral(" Elevation Profile "));
    QVERIFY(elevation);
    QCOMPARE(elevation->accessibleName(), QStringLiteral("Elevation Profile"));

    QVERIFY(!elevation->isEnabled());
    QVERIFY(showsLabel(panel, RepeaterDetailPanel::kLocationHint));

    const GeoCoordinate home{41.5, -72.9};
    panel.setLocation(home);
    QVERIFY(elevation->isEnabled());
    QVERIFY(!showsLabel(panel, RepeaterDetailPanel::kLocationHint));
    elevation->click();
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested[0][0].toString(), QStringLiteral("W1XYZ"));
    QCOMPARE(requested[0][1].value<GeoCoordinate>(), home);
    QCOMPARE(requested[0][2].value<GeoCoordinate>(), (GeoCoordinate{41.7658, -72.6734}));

    // The location went away: the button is off again and the hint is back.
    panel.setLocation(std::nullopt);
    QVERIFY(!elevation->isEnabled());
    QVERIFY(showsLabel(panel, RepeaterDetailPanel::kLocationHint));
    // click() does nothing on a disabled button, so the count has to stay at 1.
    elevation->click();
    QCOMPARE(requested.count(), 1);
}

void RepeaterDetailPanelTest::instructionsAndClose()
{
    RepeaterDetailPanel panel(nullptr, [](const QUrl &) { return true; });
    panel.setRepeater(gmrs());
    QSignalSpy instructions(&panel, &RepeaterDetailPanel::instructionsRequested);
    QSignalSpy close(&panel, &RepeaterDetailPanel::closeRequested);

    QPushButton *radio = button(panel, QStringLiteral(" Radio Instructions "));
    QVERIFY(radio);
    QCOMPARE(radio->accessibleName(), QStringLiteral("Radio programming instructions for WRXY123"));
    QCOMPARE(radio->toolTip(), QStringLiteral("Step-by-step radio programming instructions"));
    radio->click();
    QCOMPARE(instructions.count(), 1);
    QCOMPARE(instructions[0][0].value<MacRepeater>(), gmrs());

    // QPushButton does not derive from QToolButton, so the text buttons are passed over. The first
    // tool button found has to be the close button.
    QToolButton *closeButton = panel.findChild<QToolButton *>();
    QVERIFY(closeButton);
    QCOMPARE(closeButton->toolTip(), QStringLiteral("Close details"));
    QCOMPARE(closeButton->accessibleName(), QStringLiteral("Close details"));
    closeButton->click();
    QCOMPARE(close.count(), 1);
}

// The order of the menu matters: the first action copies the share text, the second opens the mail
// link. The actions are triggered directly because showing the button's menu would block until it
// closes.
void RepeaterDetailPanelTest::shareMenu()
{
    QList<QUrl> opened;
    RepeaterDetailPanel panel(nullptr, [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    });
    panel.setRepeater(amateur());
    QPushButton *share = button(panel, QStringLiteral("Share"));
    QVERIFY(share && share->menu());
    const QList<QAction *> actions = share->menu()->actions();
    QCOMPARE(actions.size(), 2);

    QGuiApplication::clipboard()->clear();
    actions[0]->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), RepeaterDetailTexts::share(amateur()));
    QVERIFY(opened.isEmpty());

    actions[1]->trigger();
    QCOMPARE(opened, QList<QUrl>{RepeaterDetailTexts::shareMail(amateur())});
}

void RepeaterDetailPanelTest::narrowPaneKeepsEverythingInView()
{
    // The map pane at its narrowest, under the map as the window places the panel.
    QScrollArea area;
    // Lets the scroll area fit the panel to its viewport. Without it the panel would keep its own
    // width and the buttons would have no reason to wrap.
    area.setWidgetResizable(true);
    area.resize(400, 230);
    auto *panel = new RepeaterDetailPanel(nullptr, [](const QUrl &) { return true; });
    MacRepeater repeater = amateur();
    repeater.city = QStringLiteral("Llanfairpwllgwyngyll and the villages around the bay");
    panel->setRepeater(repeater);
    // The scroll area takes ownership here and deletes the panel, which is why the panel comes
    // from new without a parent.
    area.setWidget(panel);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    QTRY_VERIFY(!area.horizontalScrollBar()->isVisible());
    // geometry() is relative to a button's parent, so comparing it with the panel's rectangle
    // relies on the buttons being direct children of the panel.
    for (QPushButton *b : panel->findChildren<QPushButton *>()) {
        if (b->isVisible())
            QVERIFY2(panel->rect().contains(b->geometry()), qPrintable(b->text()));
    }
    // The buttons went onto more than one row.
    QVERIFY(button(*panel, QStringLiteral("Repeater Page"))->y() < button(*panel, QStringLiteral("Share"))->y());
}

QTEST_MAIN(RepeaterDetailPanelTest)
#include "RepeaterDetailPanelTest.moc"
