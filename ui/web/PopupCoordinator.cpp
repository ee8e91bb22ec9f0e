/*
 * Answers navigation checks, redirects window requests and reports load progress for one popup.
 * Load events pass through post(), which queues them and reads the view only on delivery, so the
 * state gets the back history of that moment. The state is held weakly, since it may be gone when
 * a queued report runs.
 */
#include "ui/web/PopupCoordinator.h"

#include "ui/web/LocalFileGuard.h"
#include "ui/web/WebPopupState.h"

#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

PopupCoordinator::PopupCoordinator(WebPopupState *state, std::optional<QString> localRoot, DesktopOpener opener,
                                   QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_localRoot(std::move(localRoot))
    , m_opener(std::move(opener))
{}

bool PopupCoordinator::opensOnDesktop(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http" || scheme == u"mailto";
}

bool PopupCoordinator::allowsNavigation(const QUrl &url) const
{
    if (url.isEmpty())
        return false;
    // With no root, "file:" addresses pass this check and are left to the request guard.
    if (m_localRoot && url.scheme().compare(QLatin1StringView("file"), Qt::CaseInsensitive) == 0)
        return LocalFileGuard::isInside(url, *m_localRoot);
    // Clicked web and mail links never get here: the page's link script hands them to the
    // desktop before they navigate (the engine reports script navigations as clicks too).
    return true;
}

void PopupCoordinator::handleNewWindow(const QUrl &url)
{
    // Requests for other schemes are dropped without notice.
    if (opensOnDesktop(url) && m_opener)
        m_opener(url);
}

void PopupCoordinator::handleLoading(const QWebEngineLoadingInfo &info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        // This becomes a set outer value with nothing inside, which clears the old error;
        // std::nullopt would keep it.
        post(true, std::optional<QString>());
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        post(false, std::optional<QString>());
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Cancelled (stopped, replaced, or refused by the policy): no error. The indicator
        // still stops, unless another load has taken over.
        post(false, std::nullopt);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        QString message = info.errorString();
        if (message.isEmpty())
            message = QStringLiteral("The page could not be loaded.");
        post(false, std::optional<QString>(message));
        break;
    }
    }
}

void PopupCoordinator::handleRenderProcessEnd()
{
    // Stops the indicator too, as a failed load does.
    post(false, std::optional<QString>(QString(kProcessEndedMessage)));
}

void PopupCoordinator::post(bool loading, std::optional<std::optional<QString>> error)
{
    QMetaObject::invokeMethod(
        this,
        [this, loading, error] {
            if (!m_state)
                return;
            QWebEngineView *view = m_state->webView();
            // Only a stop report comes without an error value, so only then is the page asked: if
            // load B has already replaced A, A's stop does not switch the indicator off.
            const bool stillLoading = loading || (!error && view && view->page() && view->page()->isLoading());
            const bool canGoBack = view && view->history()->canGoBack();
            m_state->apply(stillLoading, error ? *error : m_state->error(), canGoBack);
        },
        Qt::QueuedConnection);
}
