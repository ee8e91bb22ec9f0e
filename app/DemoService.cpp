/*
 * Runs the service program twice: once to its end to write the demo data, then as a lasting child
 * that serves it. Each run is read through its output: the first gives the map's starting point,
 * the second the address and the CA file. start takes these steps in that order and fills the
 * config only after both succeed. The child belongs to this object, and the destructor ends it.
 */
#include "app/DemoService.h"

#include "app/DemoFolders.h"
#include "core/AppConfig.h"
#include "platform/UserSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QUrl>

namespace {

// Starts of the output lines that are read, with the trailing space, so cutting one off leaves
// just the value.
const QString kDenseAreaLine = QStringLiteral("Dense area: ");
const QString kServingLine = QStringLiteral("Serving ");
const QString kCaLine = QStringLiteral("CA certificate: ");

QString outputOf(QProcess &process)
{
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

} // namespace

// Asks the child to end and kills it only when five seconds were not enough; the second wait
// collects the killed process.
DemoService::~DemoService()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DemoService::besideProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vantoro-fake-service");
}

QString DemoService::start(const QString &program, const DemoFolders &folders, AppConfig &config)
{
    if (!QFileInfo(program).isExecutable()) {
        return QStringLiteral("The demo needs its local service program %1, which is missing: build it with "
                              "\"cmake --build build --target vantoro-fake-service\" or install it beside vantoro.")
            .arg(program);
    }
    if (const QString error = writeData(program, folders.serviceData()); !error.isEmpty())
        return error;
    if (const QString error = serve(program, folders.serviceData()); !error.isEmpty())
        return error;

    // With the service on port 40123, serviceHost ends in ":40123" and the geocoder path resolves
    // to the same host and port.
    const QUrl address(m_address);
    config.serviceHost = QStringLiteral("%1:%2").arg(address.host()).arg(address.port());
    config.caFile = m_caFile;
    config.geocoderUrl = address.resolved(QUrl(QStringLiteral("geocoder"))).toString();

    // The demo's settings, not the user's: DemoFolders moved the standard paths.
    UserSettings settings;
    settings.setMapCenter(m_denseArea);
    if (!settings.flush())
        return QStringLiteral("Could not write the demo's settings in %1.").arg(settings.fileName());
    return {};
}

QString DemoService::writeData(const QString &program, const QString &folder)
{
    QProcess writer;
    writer.start(program, {QStringLiteral("--demo-data"), folder});
    // The wait is false after a timeout and also when the program never started, so the exit
    // status and code matter only for a finished run.
    if (!writer.waitForFinished(kStartTimeoutMs) || writer.exitStatus() != QProcess::NormalExit ||
        writer.exitCode() != 0) {
        const QString reason = outputOf(writer);
        writer.kill();
        writer.waitForFinished();
        return QStringLiteral("The demo data could not be written: %1")
            .arg(reason.isEmpty() ? writer.errorString() : reason);
    }
    const QStringList lines = QString::fromLocal8Bit(writer.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        if (!line.startsWith(kDenseAreaLine))
            continue;
        // "Dense area: 39.5 -105.1" gives 39.5 and -105.1. When a number is absent, value returns
        // an empty string, its conversion fails and the loop tries the next line.
        const QStringList numbers = line.mid(kDenseAreaLine.size()).split(u' ', Qt::SkipEmptyParts);
        bool latitudeOk = false;
        bool longitudeOk = false;
        m_denseArea = GeoCoordinate{numbers.value(0).toDouble(&latitudeOk), numbers.value(1).toDouble(&longitudeOk)};
        if (latitudeOk && longitudeOk)
            return {};
    }
    return QStringLiteral("The demo's service program did not say where its data lies.");
}

QString DemoService::serve(const QString &program, const QString &folder)
{
    m_process.start(program, {QStringLiteral("--demo-pages"), QStringLiteral("--parent-pid"),
                              QString::number(QCoreApplication::applicationPid()), folder});
    // One deadline spans all the waits below; each wait gets only the time that remains.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (m_address.isEmpty() || m_caFile.isEmpty()) {
        // Buffered lines are used up before waiting: waitForReadyRead waits for new data, so of
        // two lines that came together the second would otherwise lie unread.
        if (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
            if (line.startsWith(kServingLine))
                m_address = line.mid(kServingLine.size());
            else if (line.startsWith(kCaLine))
                m_caFile = line.mid(kCaLine.size());
            continue;
        }
        if (deadline.hasExpired() || !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            const QString reason = outputOf(m_process);
            // Taken before kill, which would replace the error with that of a crash.
            const QString status = m_process.errorString();
            m_process.kill();
            m_process.waitForFinished();
            return QStringLiteral("The demo's local service did not start: %1").arg(reason.isEmpty() ? status : reason);
        }
    }
    const QUrl address(m_address);
    // port gives -1 when the address names none, so such an address is refused too.
    if (!address.isValid() || address.host() != QLatin1String("127.0.0.1") || address.port() <= 0)
        return QStringLiteral("The demo's local service gave an unusable address: %1").arg(m_address);
    return {};
}
