/*
 * Wraps the settings pane in a scroll area inside a separate top-level window of fixed width. The
 * constructor builds the scroll area and content, then sizes the window; present() sizes it again
 * on each call, since the content or the screen may have changed in between.
 */
#include "app/SettingsWindow.h"
#include "app/RepeaterSettings.h"
#include "core/ServiceEndpoints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

SettingsWindow::SettingsWindow(SettingsStore &settings, CustomRepeaterSources &sources,
                               const ServiceEndpoints &endpoints, std::function<void()> searchAgain, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content follows the viewport's width, which is why no horizontal bar is needed.
    m_scroll->setWidgetResizable(true);
    m_content = new RepeaterSettings(settings, sources, endpoints.urlText(u"/gmrs/repeaters.csv"),
                                     std::move(searchAgain), m_scroll);
    m_scroll->setWidget(m_content);
    layout->addWidget(m_scroll);
    // Room for the scroll bar, so that the content keeps its 540 points when the bar shows.
    setFixedWidth(RepeaterSettings::kWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    fitToScreen();
}

// show() does nothing to a window that is already visible, so raise() and activateWindow() are
// what bring an open one forward.
void SettingsWindow::present()
{
    fitToScreen();
    show();
    raise();
    activateWindow();
}

// The height is the content's, limited to the screen less 40 and never under 200. Content of 700
// on a screen with 600 available gives 560, and the rest scrolls.
void SettingsWindow::fitToScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int wanted = m_content->sizeHint().height();
    const int available = screen ? screen->availableGeometry().height() : wanted;
    // Leaves the window manager room for a title bar.
    resize(width(), std::max(200, std::min(wanted, available - 40)));
    setMaximumHeight(std::max(wanted, 200));
}
