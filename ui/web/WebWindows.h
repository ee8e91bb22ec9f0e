#pragma once

#include "core/MacRepeater.h"
#include "core/ServiceEndpoints.h"
#include "core/TerrainRequest.h"
#include "ui/web/PopupCoordinator.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>

class ElevationProfileWindow;
class RadioInstructionStore;
class RadioInstructionsPopup;

// The windows opened by value: "terrain" with a TerrainRequest and "instructions" with a
// repeater. One window per distinct value; asking again for a value that has a window
// raises that window instead of making another. Windows are deleted when closed. The store
// must outlive the registry.
class WebWindows : public QObject
{
    Q_OBJECT
public:
    // `caFile`: one extra CA certificate (PEM) the elevation profile's service may use, as
    // the HTTP client is told with the same setting; empty for none.
    WebWindows(ServiceEndpoints endpoints, RadioInstructionStore &instructions, const QString &caFile = {},
               PopupCoordinator::DesktopOpener opener = {}, QObject *parent = nullptr);
    ~WebWindows() override;

    ElevationProfileWindow *showTerrain(const TerrainRequest &request);
    RadioInstructionsPopup *showInstructions(const MacRepeater &repeater);

    // The open windows, for tests and the menus.
    qsizetype terrainWindowCount() const;
    qsizetype instructionsWindowCount() const;

private:
    static void raise(QWidget *window);

    ServiceEndpoints m_endpoints;
    RadioInstructionStore &m_instructions;
    PopupCoordinator::DesktopOpener m_opener;
    QList<QSslCertificate> m_extraCa;
    QHash<TerrainRequest, QPointer<ElevationProfileWindow>> m_terrain;
    QHash<MacRepeater, QPointer<RadioInstructionsPopup>> m_instructionWindows;
};
