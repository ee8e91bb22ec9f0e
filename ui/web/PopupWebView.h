#pragma once

#include "ui/web/PopupCoordinator.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class LocalFileGuard;
class PopupPage;
class QWebEngineProfile;
class QWebEngineView;
class WebPopupState;

// The bridge between a popup and its web view: makes the view with a profile of its own
// (off the record, confined by a LocalFileGuard), the page with the coordinator, the
// injected scripts, and starts the first load. The state is observed, not owned.
class PopupWebView : public QWidget
{
    Q_OBJECT
public:
    PopupWebView(const QUrl &url, const std::optional<QString> &readAccess, const std::optional<QString> &script,
                 WebPopupState *state, PopupCoordinator::DesktopOpener opener, QList<QSslCertificate> extraCa = {},
                 QWidget *parent = nullptr);
    ~PopupWebView() override;

    QWebEngineView *view() const { return m_view; }
    PopupCoordinator *coordinator() const { return m_coordinator; }

private:
    void addScripts(const std::optional<QString> &script);
    bool trusts(const QList<QSslCertificate> &chain, const QString &host) const;

    QList<QSslCertificate> m_extraCa;

    QWebEngineProfile *m_profile = nullptr;
    LocalFileGuard *m_guard = nullptr;
    PopupCoordinator *m_coordinator = nullptr;
    PopupPage *m_page = nullptr;
    QWebEngineView *m_view = nullptr;
};
