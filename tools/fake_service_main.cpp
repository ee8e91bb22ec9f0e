// vantoro-fake-service: the fake Dovrel service as a program, serving the files of a folder
// on 127.0.0.1 until interrupted. Prints its address and the CA certificate to trust. With
// --demo-data it writes the demo's data set into a folder instead.

#include "tools/DemoDataSet.h"
#include "tools/FakeDovrelService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Set by requestStop and read by the stopCheck timer in main. Nothing sets it back to false, so a
// signal that comes before the event loop runs is still seen at the first tick.
std::atomic<bool> g_stopRequested = false;

// A signal can interrupt the program in the middle of any call, so the handler does no more than
// store the flag. QCoreApplication::quit() is not async-signal-safe and is left to the timer in
// main.
void requestStop(int)
{
    g_stopRequested = true;
}

void printLine(const QString &line, FILE *stream)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // When the stream is a pipe, stdio holds text back until its buffer is full. The flush lets a
    // program that started this one read the address while the service keeps running.
    std::fflush(stream);
}

// Writes the demo data set into `folder`, made when missing; a folder with anything in it is
// refused, so nothing of the user's is ever overwritten.
int writeDemoData(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        printLine(QStringLiteral("vantoro-fake-service: %1 is not a folder.").arg(folder), stderr);
        return 1;
    }
    // Hidden and system entries count too, so a folder holding just a .git directory is refused.
    if (info.exists() && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        printLine(QStringLiteral("vantoro-fake-service: %1 is not empty; give a new or empty folder for the demo data.")
                      .arg(folder),
                  stderr);
        return 1;
    }
    // mkpath also makes missing parent folders, and it succeeds for a folder that already exists,
    // so an empty existing folder passes through here as well.
    if (!QDir().mkpath(folder)) {
        printLine(QStringLiteral("vantoro-fake-service: could not create the folder %1.").arg(folder), stderr);
        return 1;
    }
    const DemoDataSet data;
    if (const QString error = data.writeTo(folder); !error.isEmpty()) {
        printLine(QStringLiteral("vantoro-fake-service: ") + error, stderr);
        return 1;
    }
    // One arg() call fills both %1 markers. The absolute path keeps the printed command right from
    // another working directory.
    printLine(QStringLiteral("Wrote the demo data to %1; serve it with: vantoro-fake-service --demo-pages %1")
                  .arg(QDir(folder).absolutePath()),
              stdout);
    printLine(QStringLiteral("Dense area: %1 %2")
                  .arg(DemoDataSet::kDenseLatitude, 0, 'f', 4)
                  .arg(DemoDataSet::kDenseLongitude, 0, 'f', 4),
              stdout);
    return 0;
}

// Asks the kernel for SIGTERM when the parent ends, so a killed program never leaves its
// service behind. False when the parent is already gone.
bool stopWithParent(qint64 parentPid)
{
    // main installs its handlers before it calls this, so the SIGTERM sent at the parent's end
    // lands in requestStop and stops the service the same way as Ctrl+C.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return false;
    // The parent may have ended before the request took effect.
    return getppid() == parentPid;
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
    const QCommandLineOption demoDataOption(
        QStringLiteral("demo-data"),
        QStringLiteral("Write the demo data set into FOLDER (new or empty) and exit, instead of serving."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption parentOption(QStringLiteral("parent-pid"),
                                          QStringLiteral("Stop when the process PID (the parent) ends."),
                                          QStringLiteral("PID"));
    parser.addOptions({portOption, httpOption, demoOption, demoDataOption, parentOption});
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Folder whose files are served by path."));
    // process() prints the help or reports an unknown option and ends the program by itself, so
    // the code below sees only options declared above.
    parser.process(application);

    if (parser.isSet(demoDataOption)) {
        // main returns 2 for arguments it cannot use and 1 when the work itself fails;
        // writeDemoData gives 1 for each of its refusals.
        if (!parser.positionalArguments().isEmpty()) {
            printLine(
                QStringLiteral("vantoro-fake-service: --demo-data takes its folder alone; serve it in a second run."),
                stderr);
            return 2;
        }
        return writeDemoData(parser.value(demoDataOption));
    }
    // Leave through the event loop so the temporary certificate folder is removed.
    std::signal(SIGINT, requestStop);
    // The handlers are set after the --demo-data branch, so writing the demo data keeps the
    // default action and Ctrl+C ends it at once.
    std::signal(SIGTERM, requestStop);
    if (parser.isSet(parentOption)) {
        bool pidOk = false;
        const qint64 parentPid = parser.value(parentOption).toLongLong(&pidOk);
        // Process 1 usually adopts orphans, so accepting it would let stopWithParent take an
        // orphaned service for one whose parent still runs. Zero and negative numbers name no
        // single process.
        if (!pidOk || parentPid <= 1) {
            printLine(QStringLiteral("vantoro-fake-service: --parent-pid needs a process id."), stderr);
            return 2;
        }
        if (!stopWithParent(parentPid)) {
            printLine(QStringLiteral("vantoro-fake-service: the parent process has already ended."), stderr);
            return 1;
        }
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || !QFileInfo(positional.first()).isDir()) {
        printLine(QStringLiteral("vantoro-fake-service: give exactly one existing folder to serve."), stderr);
        return 2;
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // toUInt already fails for text and negative numbers. The upper bound protects the cast to
    // quint16 below: 65536 would wrap to 0 and quietly mean any free port.
    if (!portOk || port > 65535) {
        printLine(QStringLiteral("vantoro-fake-service: the port must be a number from 0 to 65535."), stderr);
        return 2;
    }

    FakeDovrelService service(parser.isSet(httpOption) ? FakeDovrelService::Transport::http
                                                       : FakeDovrelService::Transport::https);
    // What to serve is set before start(), so it is in place when the first request can arrive.
    service.serveFolder(positional.first());
    if (parser.isSet(demoOption))
        service.serveDemoPages();
    // An empty string means success. The address is printed after this call because with port 0
    // the system picks the real port only when listening begins.
    const QString error = service.start(static_cast<quint16>(port));
    if (!error.isEmpty()) {
        printLine(QStringLiteral("vantoro-fake-service: ") + error, stderr);
        return 1;
    }
    printLine(QStringLiteral("Serving %1").arg(service.url(QStringLiteral("/")).toString()), stdout);
    if (!service.caCertificatePath().isEmpty())
        printLine(QStringLiteral("CA certificate: %1").arg(service.caCertificatePath()), stdout);

    QTimer stopCheck;
    // This runs in the main thread's event loop, where quit() is allowed. exec() then returns and
    // main's locals are destroyed in reverse order, the service before the application.
    QObject::connect(&stopCheck, &QTimer::timeout, &application, [] {
        if (g_stopRequested)
            QCoreApplication::quit();
    });
    // A stop is noticed up to about 200 ms after the signal.
    stopCheck.start(200);
    return QCoreApplication::exec();
}
