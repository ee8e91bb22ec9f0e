#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// The first-run welcome panel, drawn centred over the main window's content (which stays in
// place behind it), 640 points wide, dark. While shown it titles its window "Welcome" and
// gives the old title back when hidden or destroyed.
class WelcomePanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 640;

    // `serviceHost`: the service host setting (HOST or HOST:PORT), which names the terms page.
    // The panel lies over `content` and keeps itself centred on it.
    WelcomePanel(const QString &serviceHost, QWidget *content);
    ~WelcomePanel() override;

    static QString welcomeText(const QString &serviceHost);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QPushButton *getStartedButton() const { return m_getStarted; }

signals:
    // "Get Started!": the caller clears the store's firstRun and removes the panel.
    void getStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void centre();
    void restoreTitle();

    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QPushButton *m_getStarted = nullptr;
    QPointer<QWidget> m_titledWindow;
    QString m_savedTitle;
};
