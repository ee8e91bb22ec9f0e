#pragma once

#include <QWebEnginePage>

class PopupCoordinator;

// A page that asks the popup's coordinator before every navigation. The coordinator must
// outlive the page.
class PopupPage : public QWebEnginePage
{
    Q_OBJECT
public:
    PopupPage(QWebEngineProfile *profile, PopupCoordinator &coordinator, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    PopupCoordinator &m_coordinator;
};
