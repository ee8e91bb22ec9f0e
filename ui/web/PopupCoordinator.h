#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWebEngineLoadingInfo;
class WebPopupState;

// The web view's navigation and new-window policy for one popup, and the translation of its
// load events into the popup's state. Owned by the popup's bridge; lives as long as the view.
class PopupCoordinator : public QObject
{
    Q_OBJECT
public:
    // Opens an address in the desktop's browser or mail program.
    using DesktopOpener = std::function<void(const QUrl &)>;

    static constexpr QLatin1StringView kProcessEndedMessage{
        "The page stopped responding. Click Retry to load it again."};

    // `localRoot`: the folder a local page may not leave (canonical), or none for remote pages.
    PopupCoordinator(WebPopupState *state, std::optional<QString> localRoot, DesktopOpener opener,
                     QObject *parent = nullptr);

    const std::optional<QString> &localRoot() const { return m_localRoot; }

    // Whether a navigation may go ahead inside the popup.
    bool allowsNavigation(const QUrl &url) const;
    // A page asked for a new window: none is ever made; web and mail addresses go to the
    // desktop instead.
    void handleNewWindow(const QUrl &url);

    void handleLoading(const QWebEngineLoadingInfo &info);
    void handleRenderProcessEnd();

    static bool opensOnDesktop(const QUrl &url);

private:
    // Applied on a later turn of the event loop, in arrival order. `error` none keeps the
    // current error; an empty inner value clears it.
    void post(bool loading, std::optional<std::optional<QString>> error);

    QPointer<WebPopupState> m_state;
    std::optional<QString> m_localRoot;
    DesktopOpener m_opener;
};
