#pragma once

#include "ui/web/PopupCoordinator.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class PopupWebView;
class QLabel;
class QPrinter;
class QProgressBar;
class QToolButton;
class QPushButton;
class QFrame;
class WebPopupState;

// One web page with a toolbar (Back, a loading indicator, Print), an error bar with "Retry"
// and the page below. A local page (`readAccess` set: a folder holding `url`) may read the
// files of its folder and nothing else; `script` runs before the page's own scripts in
// every main-frame document. Clicked web and mail links go to `opener` (the desktop's
// default handler unless given).
class WebPopup : public QWidget
{
    Q_OBJECT
public:
    WebPopup(QString title, QUrl url, std::optional<QString> readAccess = std::nullopt,
             std::optional<QString> script = std::nullopt, PopupCoordinator::DesktopOpener opener = {},
             QList<QSslCertificate> extraCa = {}, QWidget *parent = nullptr);
    ~WebPopup() override;

    const QString &title() const { return m_title; }
    const QUrl &url() const { return m_url; }
    const std::optional<QString> &readAccess() const { return m_readAccess; }
    WebPopupState *state() const { return m_state; }
    PopupWebView *bridge() const { return m_bridge; }

    static PopupCoordinator::DesktopOpener desktopOpener();

private:
    void updateFromState();
    void goBack();
    void print();
    void retry();

    QString m_title;
    QUrl m_url;
    std::optional<QString> m_readAccess;
    WebPopupState *m_state = nullptr;
    PopupWebView *m_bridge = nullptr;
    QToolButton *m_back = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_print = nullptr;
    QFrame *m_errorBar = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    // Kept until the page has been printed into it.
    std::unique_ptr<QPrinter> m_printer;
};
