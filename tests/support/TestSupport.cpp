/*
 * Finds and reads fixture files and runs the command-line program as a child process, collecting
 * its exit code and both output streams. One runner blocks the calling thread while it waits, the
 * other runs an event loop on it. In both, an exit code of -1 covers a program that did not start,
 * ran out of time or crashed.
 */
#include "support/TestSupport.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace TestSupport {

QString fixturePath(const QString &name)
{
    return QStringLiteral(VANTORO_FIXTURES_DIR) + u'/' + name;
}

QByteArray readFixture(const QString &name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

CliResult runCli(const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral(VANTORO_CLI_PATH), arguments);
    CliResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    process.write(input);
    // Gives the program its end of input; one that reads to the end would otherwise wait until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

CliResult runCliServing(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral(VANTORO_CLI_PATH), arguments);
    CliResult result;
    if (!process.waitForStarted(timeoutMs))
        return result;
    process.closeWriteChannel();
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // A quit sent before exec() has no effect, so entering the loop after the process has ended
    // would last until the timer fires.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace TestSupport
