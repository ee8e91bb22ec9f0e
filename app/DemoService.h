#pragma once

#include "core/GridLocator.h"

#include <QProcess>
#include <QString>

struct AppConfig;
class DemoFolders;

// The fake Dovrel service of a demo run: `vantoro-fake-service` from the program's own
// folder writes the demo data set into the demo's folder, then serves it with the demo pages
// on 127.0.0.1 at a free port as a child process that stops with the program, also when the
// program is killed. Main thread only; make it after the application object.
class DemoService
{
public:
    static constexpr int kStartTimeoutMs = 30000;

    DemoService() = default;
    // Stops the service and waits for it.
    ~DemoService();

    DemoService(const DemoService &) = delete;
    DemoService &operator=(const DemoService &) = delete;

    // The service program beside this program.
    static QString besideProgram();

    // Writes the data, starts the service and points `config` at it (service host, CA file and
    // geocoder; the user's settings are not changed). The demo's own settings open the map on
    // the data's dense area. Empty text on success, else a message for the user.
    QString start(const QString &program, const DemoFolders &folders, AppConfig &config);

    // "https://127.0.0.1:PORT/" once started.
    const QString &address() const { return m_address; }

private:
    QString writeData(const QString &program, const QString &folder);
    QString serve(const QString &program, const QString &folder);

    QProcess m_process;
    QString m_address;
    QString m_caFile;
    GeoCoordinate m_denseArea;
};
