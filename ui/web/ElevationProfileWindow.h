#pragma once

#include "core/TerrainRequest.h"
#include "ui/web/PopupCoordinator.h"

#include <QList>
#include <QSslCertificate>
#include <QWidget>

class ServiceEndpoints;
class WebPopup;

// The elevation profile between the user and a repeater: the service's SVG image of the
// terrain in a web popup, titled "Elevation Profile — " and the callsign.
class ElevationProfileWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{900, 600};

    ElevationProfileWindow(const TerrainRequest &request, const ServiceEndpoints &endpoints,
                           PopupCoordinator::DesktopOpener opener = {}, QList<QSslCertificate> extraCa = {},
                           QWidget *parent = nullptr);

    const TerrainRequest &request() const { return m_request; }
    WebPopup *popup() const { return m_popup; }

private:
    TerrainRequest m_request;
    WebPopup *m_popup = nullptr;
};
