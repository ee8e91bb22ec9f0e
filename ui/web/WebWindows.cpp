/*
 * Looks up each request in a hash of weak pointers, then raises the window found or creates,
 * registers and shows a new one. Closing a window deletes it, and its destroyed signal removes the
 * entry, so the next request for that value builds afresh. The destructor deletes the windows
 * still open.
 */
#include "ui/web/WebWindows.h"

#include "ui/web/ElevationProfileWindow.h"
#include "ui/web/RadioInstructionsPopup.h"

WebWindows::WebWindows(ServiceEndpoints endpoints, RadioInstructionStore &instructions, const QString &caFile,
                       PopupCoordinator::DesktopOpener opener, QObject *parent)
    : QObject(parent)
    , m_endpoints(std::move(endpoints))
    , m_instructions(instructions)
    , m_opener(std::move(opener))
    , m_extraCa(caFile.isEmpty() ? QList<QSslCertificate>() : QSslCertificate::fromPath(caFile, QSsl::Pem))
{}

WebWindows::~WebWindows()
{
    // Taken out first: each deletion reports back into the hashes.
    const auto terrain = std::exchange(m_terrain, {});
    const auto instructions = std::exchange(m_instructionWindows, {});
    // Deleting a null pointer does nothing, so an entry whose window is already gone is harmless.
    for (const QPointer<ElevationProfileWindow> &window : terrain)
        delete window.data();
    for (const QPointer<RadioInstructionsPopup> &window : instructions)
        delete window.data();
}

void WebWindows::raise(QWidget *window)
{
    window->show();
    // Clears only the minimized bit, so a maximized window comes back maximized.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

ElevationProfileWindow *WebWindows::showTerrain(const TerrainRequest &request)
{
    // An absent key and a window already destroyed both give null here, and both lead to a new
    // window.
    if (ElevationProfileWindow *window = m_terrain.value(request)) {
        raise(window);
        return window;
    }
    auto *window = new ElevationProfileWindow(request, m_endpoints, m_opener, m_extraCa);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_terrain.insert(request, window);
    // The request is captured by copy because the caller's reference may not last until the window
    // closes.
    connect(window, &QObject::destroyed, this, [this, request] { m_terrain.remove(request); });
    raise(window);
    return window;
}

RadioInstructionsPopup *WebWindows::showInstructions(const MacRepeater &repeater)
{
    if (RadioInstructionsPopup *window = m_instructionWindows.value(repeater)) {
        raise(window);
        return window;
    }
    auto *window = new RadioInstructionsPopup(repeater, m_instructions, m_opener);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_instructionWindows.insert(repeater, window);
    connect(window, &QObject::destroyed, this, [this, repeater] { m_instructionWindows.remove(repeater); });
    raise(window);
    return window;
}

qsizetype WebWindows::terrainWindowCount() const
{
    return m_terrain.size();
}

qsizetype WebWindows::instructionsWindowCount() const
{
    return m_instructionWindows.size();
}
