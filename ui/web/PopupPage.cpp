/*
 * Forwards every navigation check, whatever its type or frame, to the coordinator, which sees the
 * address alone.
 */
#include "ui/web/PopupPage.h"

#include "ui/web/PopupCoordinator.h"

PopupPage::PopupPage(QWebEngineProfile *profile, PopupCoordinator &coordinator, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_coordinator(coordinator)
{}

bool PopupPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool)
{
    return m_coordinator.allowsNavigation(url);
}
