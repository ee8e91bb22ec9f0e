#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TestSupport {

QString fixturePath(const QString &name);
QByteArray readFixture(const QString &name);

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built vantoro-cli with the arguments and the bytes on standard input.
CliResult runCli(const QStringList &arguments, const QByteArray &input = {}, int timeoutMs = 60000);
// The same while the calling thread's event loop keeps running, for a fake service that lives
// on this thread.
CliResult runCliServing(const QStringList &arguments, int timeoutMs = 60000);

} // namespace TestSupport
