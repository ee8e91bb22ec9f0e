/*
 * Shows a store's downloaded pages for one repeater and keeps in step with the store. The store's
 * signals all lead to update(), which reads error, loading and root afresh and picks the progress
 * page, the notice or the popup, so the order of the signals does not matter. The first show
 * starts the store, and the retry button asks it to refresh. The popup is rebuilt only when the
 * folder changes; other signals leave the page and its history alone.
 */
#include "ui/web/RadioInstructionsPopup.h"

#include "core/ParameterScript.h"
#include "instructions/RadioInstructionStore.h"
#include "ui/web/WebPopup.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("Radio Instructions");

} // namespace

// The opener and the script are kept as members because each new folder needs a fresh popup built
// from them.
RadioInstructionsPopup::RadioInstructionsPopup(const MacRepeater &repeater, RadioInstructionStore &instructions,
                                               PopupCoordinator::DesktopOpener opener, QWidget *parent)
    : QWidget(parent)
    , m_repeater(repeater)
    , m_instructions(instructions)
    , m_opener(opener ? std::move(opener) : WebPopup::desktopOpener())
    , m_script(parameterScript(repeater))
{
    setWindowTitle(kTitle);
    setMinimumSize(600, 420);

    m_errorBar = new QFrame(this);
    m_errorBar->setObjectName(QStringLiteral("instructionsErrorBar"));
    m_errorBar->setStyleSheet(QStringLiteral("#instructionsErrorBar { background-color: rgba(255, 165, 0, 26); }"));
    auto *errorLayout = new QHBoxLayout(m_errorBar);
    m_errorText = new QLabel(m_errorBar);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(QStringLiteral("Retry Download"), m_errorBar);
    m_retry->setAccessibleName(QStringLiteral("Retry Download"));
    errorLayout->addWidget(m_errorText, 1);
    errorLayout->addWidget(m_retry);

    m_downloading = new QWidget(this);
    auto *downloadingLayout = new QVBoxLayout(m_downloading);
    auto *busy = new QProgressBar(m_downloading);
    // An empty range makes the bar run without end, as no percentage is known here.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(240);
    auto *downloadingText = new QLabel(kDownloadingText.toString(), m_downloading);
    busy->setAccessibleName(downloadingText->text());
    downloadingLayout->addStretch(1);
    downloadingLayout->addWidget(busy, 0, Qt::AlignHCenter);
    downloadingLayout->addWidget(downloadingText, 0, Qt::AlignHCenter);
    downloadingLayout->addStretch(1);

    m_notice = new QWidget(this);
    auto *noticeLayout = new QVBoxLayout(m_notice);
    auto *noticeText = new QLabel(QString(kNotDownloadedText), m_notice);
    noticeText->setWordWrap(true);
    noticeText->setAlignment(Qt::AlignCenter);
    noticeText->setForegroundRole(QPalette::PlaceholderText);
    noticeLayout->addStretch(1);
    noticeLayout->setContentsMargins(48, 24, 48, 24);
    noticeLayout->addWidget(noticeText);
    noticeLayout->addStretch(1);

    auto *mainArea = new QWidget(this);
    m_main = new QStackedLayout(mainArea);
    m_main->addWidget(m_downloading);
    m_main->addWidget(m_notice);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_errorBar);
    layout->addWidget(mainArea, 1);

    connect(m_retry, &QPushButton::clicked, this, [this] {
        // Runs on by itself; the store outlives the window.
        QCoro::Task<> refreshing = m_instructions.refreshInstructions();
    });
    connect(&m_instructions, &RadioInstructionStore::rootChanged, this, &RadioInstructionsPopup::update);
    connect(&m_instructions, &RadioInstructionStore::loadingChanged, this, &RadioInstructionsPopup::update);
    connect(&m_instructions, &RadioInstructionStore::errorChanged, this, &RadioInstructionsPopup::update);
    // The store may already hold a folder or an error from before this window, for which no signal
    // will come.
    update();
    resize(kDefaultSize);
}

void RadioInstructionsPopup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again after the window was hidden; the flag keeps later ones from calling
    // the store.
    if (m_started)
        return;
    m_started = true;
    // Only the first start in the process downloads; the application's start calls it too.
    QCoro::Task<> starting = m_instructions.startInstructions();
}

// Hides QWidget::update(): a plain update() in this class re-reads the store instead of scheduling
// a repaint.
void RadioInstructionsPopup::update()
{
    const std::optional<QString> &error = m_instructions.error();
    m_errorText->setText(error.value_or(QString()));
    // Independent of the page below, so a failed refresh can be reported above a popup that stays
    // usable.
    m_errorBar->setVisible(error.has_value());
    m_retry->setEnabled(!m_instructions.loading());

    const std::optional<QString> &root = m_instructions.root();
    // Both are needed: without a script the popup is not built, whatever the folder.
    if (root && m_script) {
        if (!m_popup || m_popupFolder != *root) {
            // A new folder is a new page: the old popup and its history go.
            delete m_popup;
            m_popupFolder = *root;
            // For the root "/data/x" the page is "/data/x/index.html", and passing the root as
            // read access limits its file reads to that folder.
            m_popup = new WebPopup(kTitle + QStringLiteral(" \u2014 ") + m_repeater.callsign,
                                   QUrl::fromLocalFile(QDir(*root).filePath(QStringLiteral("index.html"))), *root,
                                   m_script, m_opener, {}, this);
            m_main->addWidget(m_popup);
        }
        m_main->setCurrentWidget(m_popup);
        setWindowTitle(m_popup->title());
        return;
    }
    // A popup already built stays in the stack while there is no root; if the same folder comes
    // back, it is shown again without being rebuilt.
    m_main->setCurrentWidget(m_instructions.loading() ? m_downloading : m_notice);
    setWindowTitle(kTitle);
}
