/*
 * Builds the toolbar, error bar and page view of one popup and connects them through a shared
 * state object. Load events reach the state by way of the bridge's coordinator; its changed signal
 * runs updateFromState(), which sets the Back button, the indicator and the error bar. Back, Print
 * and Retry go the other way, straight to the view that the bridge registered with the state. The
 * state must exist before the bridge is made and must outlive it.
 */
#include "ui/web/WebPopup.h"

#include "ui/web/PopupWebView.h"
#include "ui/web/WebPopupState.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

// The style's own icon stands in where the icon theme has none by that name.
QIcon themeIcon(const QString &name, QStyle *style, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(name, style->standardIcon(fallback));
}

} // namespace

WebPopup::WebPopup(QString title, QUrl url, std::optional<QString> readAccess, std::optional<QString> script,
                   PopupCoordinator::DesktopOpener opener, QList<QSslCertificate> extraCa, QWidget *parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_url(std::move(url))
    , m_readAccess(std::move(readAccess))
    , m_state(new WebPopupState(this))
{
    setWindowTitle(m_title);
    setMinimumSize(600, 420);

    auto *toolbar = new QWidget(this);
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(10, 10, 10, 10);
    m_back = new QToolButton(toolbar);
    m_back->setText(QStringLiteral("Back"));
    m_back->setIcon(themeIcon(QStringLiteral("go-previous"), style(), QStyle::SP_ArrowBack));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setShortcut(QKeySequence::Back);
    m_back->setFocusPolicy(Qt::StrongFocus);
    m_progress = new QProgressBar(toolbar);
    // An empty range shows only that something is going on, not how far it is.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 8);
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    m_print = new QToolButton(toolbar);
    m_print->setText(QStringLiteral("Print"));
    m_print->setIcon(themeIcon(QStringLiteral("document-print"), style(), QStyle::SP_FileIcon));
    m_print->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_print->setAccessibleName(QStringLiteral("Print"));
    m_print->setShortcut(QKeySequence::Print);
    m_print->setFocusPolicy(Qt::StrongFocus);
    toolbarLayout->addWidget(m_back);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_progress);
    toolbarLayout->addWidget(m_print);

    m_errorBar = new QFrame(this);
    m_errorBar->setObjectName(QStringLiteral("errorBar"));
    m_errorBar->setStyleSheet(QStringLiteral("#errorBar { background-color: rgba(255, 0, 0, 26); }"));
    auto *errorLayout = new QHBoxLayout(m_errorBar);
    m_errorText = new QLabel(m_errorBar);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_errorBar);
    m_retry->setAccessibleName(QStringLiteral("Retry"));
    errorLayout->addWidget(m_errorText, 1);
    errorLayout->addWidget(m_retry);
    m_errorBar->hide();

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    // Starts the first load at once. The coordinator queues its reports, so none is applied before
    // the connections below are made. An empty opener is replaced by the desktop's.
    m_bridge = new PopupWebView(m_url, m_readAccess, script, m_state, opener ? std::move(opener) : desktopOpener(),
                                std::move(extraCa), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_errorBar);
    layout->addWidget(divider);
    layout->addWidget(m_bridge, 1);
    setFocusProxy(m_bridge);

    connect(m_back, &QToolButton::clicked, this, &WebPopup::goBack);
    connect(m_print, &QToolButton::clicked, this, &WebPopup::print);
    connect(m_retry, &QPushButton::clicked, this, &WebPopup::retry);
    connect(m_state, &WebPopupState::changed, this, &WebPopup::updateFromState);
    updateFromState();
}

// Child widgets otherwise go in ~QWidget, after the members, so deleting the bridge here also ends
// the view before m_printer, into which it may still be printing.
WebPopup::~WebPopup()
{
    // The bridge stops its view before the state it reports to goes.
    delete m_bridge;
}

PopupCoordinator::DesktopOpener WebPopup::desktopOpener()
{
    // Drops the success result, since this opener type returns nothing.
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void WebPopup::updateFromState()
{
    m_back->setEnabled(m_state->canGoBack());
    m_progress->setVisible(m_state->loading());
    const std::optional<QString> &error = m_state->error();
    m_errorText->setText(error.value_or(QString()));
    m_errorBar->setVisible(error.has_value());
}

void WebPopup::goBack()
{
    if (QWebEngineView *view = m_state->webView())
        view->back();
}

void WebPopup::retry()
{
    // Clears the message right away; the reload's own start report would do so only on a later
    // turn of the event loop.
    m_state->clearError();
    if (QWebEngineView *view = m_state->webView())
        view->reload();
}

void WebPopup::print()
{
    QWebEngineView *view = m_state->webView();
    // A held printer means a job is still running; replacing it would destroy the printer the view
    // is writing to.
    if (!view || m_printer)
        return;
    // Stays local until the dialog is accepted, so that cancelling leaves m_printer empty and
    // Print usable.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("Print"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_printer = std::move(printer);
    // Connected before printing starts, and for one signal only, so that handlers do not pile up
    // over several jobs. Freeing the printer, whether or not the job succeeded, lets print() run
    // again.
    connect(
        view, &QWebEngineView::printFinished, this, [this](bool) { m_printer.reset(); }, Qt::SingleShotConnection);
    view->print(m_printer.get());
}
