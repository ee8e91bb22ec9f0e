// vantoro-fake-service: the fake Dovrel service as a program, serving the files of a folder
// on 127.0.0.1 until interrupted. Prints its address and the CA certificate to trust.

#include "tools/FakeDovrelService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_stopRequested = false;

void requestStop(int)
{
    g_stopRequested = true;
}

void printLine(const QString &line, FILE *stream)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantoro-fake-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the files of a folder as a local Dovrel service."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Listen on PORT (default: any free)."),
                                        QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption httpOption(QStringLiteral("http"), QStringLiteral("Serve plain HTTP instead of HTTPS."));
    const QCommandLineOption demoOption(
        QStringLiteral("demo-pages"), QStringLiteral("Also draw elevation profiles and serve the demo instructions."));
    parser.addOptions({portOption, httpOption, demoOption});
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Folder whose files are served by path."));
    parser.process(application);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || !QFileInfo(positional.first()).isDir()) {
        printLine(QStringLiteral("vantoro-fake-service: give exactly one existing folder to serve."), stderr);
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        printLine(QStringLiteral("vantoro-fake-service: the port must be a number from 0 to 65535."), stderr);
        return 2;
    }

    FakeDovrelService service(parser.isSet(httpOption) ? FakeDovrelService::Transport::http
                                                       : FakeDovrelService::Transport::https);
    service.serveFolder(positional.first());
    if (parser.isSet(demoOption))
        service.serveDemoPages();
    const QString error = service.start(static_cast<quint16>(port));
    if (!error.isEmpty()) {
        printLine(QStringLiteral("vantoro-fake-service: ") + error, stderr);
        return 1;
    }
    printLine(QStringLiteral("Serving %1").arg(service.url(QStringLiteral("/")).toString()), stdout);
    if (!service.caCertificatePath().isEmpty())
        printLine(QStringLiteral("CA certificate: %1").arg(service.caCertificatePath()), stdout);

    // Leave through the event loop so the temporary certificate folder is removed.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &application, [] {
        if (g_stopRequested)
            QCoreApplication::quit();
    });
    stopCheck.start(200);
    return QCoreApplication::exec();
}
