/*
 * Wraps one remote web popup in a window, taking both title and address from the request.
 */
#include "ui/web/ElevationProfileWindow.h"

#include "core/ServiceEndpoints.h"
#include "ui/web/WebPopup.h"

#include <QVBoxLayout>

ElevationProfileWindow::ElevationProfileWindow(const TerrainRequest &request, const ServiceEndpoints &endpoints,
                                               PopupCoordinator::DesktopOpener opener, QList<QSslCertificate> extraCa,
                                               QWidget *parent)
    : QWidget(parent)
    , m_request(request)
{
    // No folder and no script: the popup's guard then refuses every "file:" address. Being a
    // child, the popup goes with the window.
    m_popup = new WebPopup(request.windowTitle(), request.profileURL(endpoints), std::nullopt, std::nullopt,
                           std::move(opener), std::move(extraCa), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_popup);
    setWindowTitle(m_popup->title());
    setFocusProxy(m_popup);
    resize(kDefaultSize);
}
