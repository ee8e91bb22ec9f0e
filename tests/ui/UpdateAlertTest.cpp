/*
 * Checks the update question built by UpdateAlert::create: its texts, its two buttons, and what
 * each answer does. The data functions supply the rows, update() turns a row into an UpdateData,
 * and buttonNamed() finds the button to inspect or click. The second test passes callbacks that
 * record opened links and count closings, so an answer is judged by those records.
 */
#include "app/UpdateAlert.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// Compares the visible label without its keyboard mnemonic, so "&Yes" matches "Yes". text()
// returns a copy, so removing the ampersand leaves the button unchanged. Gives null when no label
// matches.
QAbstractButton *buttonNamed(QMessageBox *alert, const QString &text)
{
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

UpdateData update(std::optional<QString> message, std::optional<QString> link)
{
    UpdateData data;
    // The fallback text in the "no message" row, "Version 2.0 is available.", depends on this
    // value.
    data.version = QStringLiteral("2.0");
    data.message = std::move(message);
    data.link = std::move(link);
    return data;
}

} // namespace

class UpdateAlertTest : public QObject
{
    Q_OBJECT

private slots:
    void textsAndButtons_data();
    void textsAndButtons();
    void eitherAnswerCloses_data();
    void eitherAnswerCloses();
};

void UpdateAlertTest::textsAndButtons_data()
{
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("message as sent") << std::optional<QString>(QStringLiteral("Version 2.0 adds the map."))
                                     << QStringLiteral("Do you want to update? Version 2.0 adds the map.");
    QTest::newRow("no space or punctuation added")
        << std::optional<QString>(QStringLiteral("new")) << QStringLiteral("Do you want to update? new");
    QTest::newRow("no message") << std::optional<QString>()
                                << QStringLiteral("Do you want to update? Version 2.0 is available.");
}

void UpdateAlertTest::textsAndButtons()
{
    QFETCH(std::optional<QString>, message);
    QFETCH(QString, expected);
    QWidget parent;
    // Both callbacks stay empty because this test never answers the alert.
    QMessageBox *alert =
        UpdateAlert::create(update(message, QStringLiteral("https://127.0.0.1:9/get")), {}, {}, &parent);
    QCOMPARE(alert->windowTitle(), QStringLiteral("Update available"));
    QCOMPARE(alert->text(), QStringLiteral("Update available"));
    QCOMPARE(alert->informativeText(), expected);
    QCOMPARE(alert->buttons().size(), 2);
    QAbstractButton *yes = buttonNamed(alert, QStringLiteral("Yes"));
    QAbstractButton *no = buttonNamed(alert, QStringLiteral("No"));
    QVERIFY(yes && no);
    QCOMPARE(alert->defaultButton(), yes);
    QCOMPARE(alert->buttonRole(yes), QMessageBox::YesRole);
    QCOMPARE(alert->buttonRole(no), QMessageBox::NoRole);
}

void UpdateAlertTest::eitherAnswerCloses_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<std::optional<QString>>("link");
    // An empty QUrl means that nothing may be opened.
    QTest::addColumn<QUrl>("opened");

    const QString get = QStringLiteral("https://127.0.0.1:9/get?v=2");
    QTest::newRow("Yes opens the link") << QStringLiteral("Yes") << std::optional<QString>(get) << QUrl(get);
    QTest::newRow("No opens nothing") << QStringLiteral("No") << std::optional<QString>(get) << QUrl();
    QTest::newRow("Escape counts as No") << QStringLiteral("Escape") << std::optional<QString>(get) << QUrl();
    QTest::newRow("Yes without a link") << QStringLiteral("Yes") << std::optional<QString>() << QUrl();
    // The answer is still Yes and the alert still closes, but a file address must not reach the
    // callback.
    QTest::newRow("Yes with a link that is no web address")
        << QStringLiteral("Yes") << std::optional<QString>(QStringLiteral("file:///etc/passwd")) << QUrl();
}

void UpdateAlertTest::eitherAnswerCloses()
{
    QFETCH(QString, answer);
    QFETCH(std::optional<QString>, link);
    QFETCH(QUrl, opened);

    QWidget parent;
    parent.show();
    QList<QUrl> openedLinks;
    int closed = 0;
    // Turns null when the alert is deleted, which the last check waits for.
    QPointer<QMessageBox> alert = UpdateAlert::create(
        update(QStringLiteral("new"), link), [&](const QUrl &url) { openedLinks.append(url); }, [&] { ++closed; },
        &parent);
    // open() returns at once, unlike exec(), so the test can go on to send the answer.
    alert->open();
    QVERIFY(QTest::qWaitForWindowExposed(alert));
    // Escape has no button of its own and must go in as a key press.
    if (answer == QLatin1String("Escape"))
        QTest::keyClick(alert, Qt::Key_Escape);
    else
        buttonNamed(alert, answer)->click();

    // The callbacks have to run during the click or key press itself, so there is no waiting here.
    // Only the deletion of the alert may come later.
    QCOMPARE(closed, 1);
    QCOMPARE(openedLinks, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{opened});
    QTRY_VERIFY(!alert);
}

QTEST_MAIN(UpdateAlertTest)
#include "UpdateAlertTest.moc"
