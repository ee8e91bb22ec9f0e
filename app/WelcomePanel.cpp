/*
 * Builds a dark overlay panel as a child of the content widget, outside any layout of it, so the
 * panel has to place itself. An event filter on the content and the panel's own show event both
 * lead to centre(), which works out size and position. Showing the panel also borrows the window's
 * title, and hiding or destroying it returns the title through restoreTitle(). The button only
 * emits getStarted(); the panel does not hide itself.
 */
#include "app/WelcomePanel.h"
#include "ui/icons/AppIcons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These colours have more than one use: kDivider is also the button face and the base of the bevel
// shades, kHeader the dark bevel shade, and kAntenna the selection highlight.
const QColor kPanel(17, 22, 34);
const QColor kHeader(26, 31, 46);
const QColor kDivider(45, 53, 80);
const QColor kAntenna(74, 158, 255);

// Dark colours for the panel and everything in it, whatever the desktop's scheme.
QPalette darkPalette(const QColor &background)
{
    // Roles not set below keep the application's default palette.
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase})
        palette.setColor(role, background);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Button, kDivider);
    palette.setColor(QPalette::Highlight, kAntenna);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Shades around the button colour, for styles that draw raised edges from the palette.
    palette.setColor(QPalette::Light, kDivider.lighter(140));
    palette.setColor(QPalette::Midlight, kDivider.lighter(120));
    palette.setColor(QPalette::Mid, kDivider);
    palette.setColor(QPalette::Dark, kHeader);
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

} // namespace

WelcomePanel::WelcomePanel(const QString &serviceHost, QWidget *content)
    : QWidget(content)
{
    setObjectName(QStringLiteral("welcomePanel"));
    setFixedWidth(kWidth);
    setPalette(darkPalette(kPanel));
    // A child widget does not paint its background by default; without this the content behind
    // would show through. The header and the divider need it for the same reason.
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QWidget(this);
    header->setPalette(darkPalette(kHeader));
    header->setAutoFillBackground(true);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 24, 24, 24);
    headerRow->setSpacing(12);
    auto *antenna = new QLabel(header);
    // Drawn for the screen's pixel ratio, so that the icon stays sharp on high-density displays.
    antenna->setPixmap(AppIcons::tinted(AppIcon::antenna, kAntenna, QSize(28, 28), devicePixelRatioF()));
    headerRow->addWidget(antenna);
    m_title = new QLabel(QStringLiteral("Welcome!"), header);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(22);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    column->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    // The line is simply a filled widget one point high; its background colour is what shows.
    divider->setPalette(darkPalette(kDivider));
    divider->setAutoFillBackground(true);
    column->addWidget(divider);

    auto *body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 24, 24, 24);
    bodyColumn->setSpacing(16);
    m_body = new QLabel(welcomeText(serviceHost), body);
    m_body->setTextFormat(Qt::PlainText);
    // Wrapping makes the label's height depend on its width, which is why centre() asks for
    // heightForWidth().
    m_body->setWordWrap(true);
    bodyColumn->addWidget(m_body);
    m_getStarted = new QPushButton(QStringLiteral("Get Started!"), body);
    m_getStarted->setDefault(true);
    bodyColumn->addWidget(m_getStarted, 0, Qt::AlignLeft);
    column->addWidget(body);

    connect(m_getStarted, &QPushButton::clicked, this, &WelcomePanel::getStarted);
    content->installEventFilter(this);
    // Comes last, since the height depends on the finished layout.
    centre();
}

// When the base class hides a panel being destroyed, this class's hideEvent() is no longer
// reached, so the title has to be restored here.
WelcomePanel::~WelcomePanel()
{
    restoreTitle();
}

// The host is put directly before the path: localhost:8080 gives "localhost:8080/terms".
QString WelcomePanel::welcomeText(const QString &serviceHost)
{
    return QStringLiteral(
               "Welcome! Vantoro is an app for licensed radio amateurs.\nThis app will try to update the latest "
               "repeaters from the Dovrel listing.\nWhen offline, the list will be loaded from storage.\nAll "
               "repeaters load in the list by distance from the center of the map. \n\nChoose a repeater to center "
               "its position on the topo map.\nImportant: All repeaters are community sourced and sourced from data "
               "from Dovrel. No guarantees as to current data or relevant data to your particular area.\nFor more "
               "details please see ") +
           serviceHost + QStringLiteral("/terms");
}

// Only watches: the resize goes on to the content, which lays itself out as usual.
bool WelcomePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        centre();
    return QWidget::eventFilter(watched, event);
}

void WelcomePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    centre();
    // Puts the panel above siblings added to the content after it.
    raise();
    QWidget *top = window();
    // The title is taken only once per showing. Without the second test, another show event would
    // save "Welcome" as the old title and the real one would be lost.
    if (top != this && !m_titledWindow) {
        m_titledWindow = top;
        m_savedTitle = top->windowTitle();
        top->setWindowTitle(QStringLiteral("Welcome"));
    }
}

void WelcomePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    restoreTitle();
}

void WelcomePanel::centre()
{
    const QWidget *content = parentWidget();
    if (!content)
        return;
    // Takes the height the wrapped text needs, or the size hint if the layout gives none, but no
    // more than the content's height and at least 1.
    const int height = std::min(heightForWidth(kWidth) > 0 ? heightForWidth(kWidth) : sizeHint().height(),
                                std::max(content->height(), 1));
    resize(kWidth, height);
    // In a content of 1000 by 700, a panel 500 high lands at (180, 100). Content narrower than 640
    // gives a negative x, so the panel is cut off equally on both sides.
    move((content->width() - kWidth) / 2, (content->height() - height) / 2);
}

// May run twice, on hiding and again on destruction; clearing the pointer makes the second call do
// nothing. The guarded pointer is also null if the window has gone first.
void WelcomePanel::restoreTitle()
{
    if (m_titledWindow)
        m_titledWindow->setWindowTitle(m_savedTitle);
    m_titledWindow.clear();
}
