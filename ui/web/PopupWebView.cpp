#include "ui/web/PopupWebView.h"

#include "ui/web/LocalFileGuard.h"
#include "ui/web/PopupPage.h"
#include "ui/web/WebPopupState.h"

#include <QNetworkRequest>
#include <QSslError>

#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>

namespace {

// Runs apart from the page's own scripts. A click on a web or mail link (by the user or by
// a script's click()) is turned into a new-window request, which the coordinator hands to
// the desktop; the engine reports script navigations as link clicks as well, so the
// navigation check alone cannot tell them apart.
constexpr QLatin1StringView kLinkScript{R"JS(
window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0)
        return;
    var node = event.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a'))
        node = node.parentNode;
    if (!node)
        return;
    var href = node.getAttribute('href') || node.getAttribute('xlink:href');
    if (!href)
        return;
    var url;
    try {
        url = new URL(href, document.baseURI);
    } catch (e) {
        return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:' && url.protocol !== 'mailto:')
        return;
    event.preventDefault();
    window.open(url.href);
}, false);
)JS"};

} // namespace

PopupWebView::PopupWebView(const QUrl &url, const std::optional<QString> &readAccess,
                           const std::optional<QString> &script, WebPopupState *state,
                           PopupCoordinator::DesktopOpener opener, QList<QSslCertificate> extraCa, QWidget *parent)
    : QWidget(parent)
    , m_extraCa(std::move(extraCa))
{
    // Off the record: nothing of the popup's pages is written to the disk.
    m_profile = new QWebEngineProfile(this);
    m_guard = new LocalFileGuard(readAccess, this);
    m_profile->setUrlRequestInterceptor(m_guard);
    m_coordinator = new PopupCoordinator(state, m_guard->folder(), std::move(opener), this);

    m_page = new PopupPage(m_profile, *m_coordinator, this);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Local pages read the files of their folder; the guard keeps them there.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, readAccess.has_value());
    addScripts(script);

    connect(m_page, &QWebEnginePage::loadingChanged, m_coordinator, &PopupCoordinator::handleLoading);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, m_coordinator,
            [coordinator = m_coordinator] { coordinator->handleRenderProcessEnd(); });
    connect(m_page, &QWebEnginePage::newWindowRequested, m_coordinator,
            [coordinator = m_coordinator](QWebEngineNewWindowRequest &request) {
                coordinator->handleNewWindow(request.requestedUrl());
            });

    // The one extra CA of the tests and the demo (never set by default) is trusted here as
    // it is by the program's HTTP client.
    connect(m_page, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        if (trusts(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });

    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setAccessibleName(QStringLiteral("Page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    if (state)
        state->setWebView(m_view);

    if (readAccess) {
        m_page->load(url);
    } else {
        QWebEngineHttpRequest request(url);
        m_page->load(request);
    }
}

PopupWebView::~PopupWebView()
{
    m_page->triggerAction(QWebEnginePage::Stop);
    disconnect(m_page, nullptr, m_coordinator, nullptr);
    // The page must go before its profile.
    delete m_view;
    delete m_page;
}

bool PopupWebView::trusts(const QList<QSslCertificate> &chain, const QString &host) const
{
    if (m_extraCa.isEmpty() || chain.isEmpty())
        return false;
    const QList<QSslError> errors = QSslCertificate::verify(chain + m_extraCa, host);
    return std::all_of(errors.cbegin(), errors.cend(), [](const QSslError &error) {
        // Our own CA is self-signed by nature; anything else is a real fault.
        return error.error() == QSslError::SelfSignedCertificateInChain;
    });
}

void PopupWebView::addScripts(const std::optional<QString> &script)
{
    QWebEngineScriptCollection &scripts = m_page->scripts();
    if (script) {
        QWebEngineScript parameters;
        parameters.setName(QStringLiteral("popup-parameters"));
        parameters.setSourceCode(*script);
        parameters.setInjectionPoint(QWebEngineScript::DocumentCreation);
        parameters.setWorldId(QWebEngineScript::MainWorld);
        parameters.setRunsOnSubFrames(false);
        scripts.insert(parameters);
    }
    QWebEngineScript links;
    links.setName(QStringLiteral("popup-links"));
    links.setSourceCode(kLinkScript);
    links.setInjectionPoint(QWebEngineScript::DocumentCreation);
    links.setWorldId(QWebEngineScript::ApplicationWorld);
    links.setRunsOnSubFrames(true);
    scripts.insert(links);
}
