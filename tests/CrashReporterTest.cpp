#include "platform/SignalCrashReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>

namespace {

const char kChildVariable[] = "VANTORO_CRASH_TEST_CHILD";
const char kChildEndpoint[] = "VANTORO_CRASH_TEST_ENDPOINT";
const char kChildReport[] = "VANTORO_CRASH_TEST_REPORT";

CrashReportOptions optionsFor(const QString &endpoint, const QString &reportFile)
{
    CrashReportOptions options;
    options.endpoint = QUrl(endpoint);
    options.reportFile = reportFile;
    options.version = QStringLiteral("9.8.7");
    options.platform = QStringLiteral("Test platform x86_64");
    options.debug = false;
    return options;
}

// The child: arms a reporter as the program does and dies of the requested signal.
[[noreturn]] void crashOnPurpose()
{
    const QString endpoint = qEnvironmentVariable(kChildEndpoint);
    const QString reportFile = qEnvironmentVariable(kChildReport);
    SignalCrashReporter reporter;
    reporter.start(optionsFor(endpoint, reportFile));
    const QByteArray how = qgetenv(kChildVariable);
    if (how == "abort")
        std::abort();
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    std::_Exit(0);
}

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The handlers of the fatal signals as they are now (the test framework installs its own).
QList<quintptr> fatalHandlers()
{
    QList<quintptr> handlers;
    for (const int signal : kFatalSignals) {
        struct sigaction current {
        };
        ::sigaction(signal, nullptr, &current);
        handlers.append(reinterpret_cast<quintptr>(current.sa_handler));
    }
    return handlers;
}

// A report left by an earlier run, in a fresh folder under the suite's data folder.
struct PendingReport {
    QTemporaryDir folder{qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/report-XXXXXX")};
    QString file = folder.filePath(QStringLiteral("crash-report.txt"));

    bool write(const QByteArray &report) const
    {
        QFile out(file);
        return folder.isValid() && out.open(QIODevice::WriteOnly) && out.write(report) == report.size();
    }
};

// A loopback endpoint that records every report posted to it.
struct ReportEndpoint {
    QHttpServer server;
    QList<QByteArray> bodies;
    QList<QByteArray> contentTypes;
    quint16 port = 0;
    int status = 200;

    ReportEndpoint()
    {
        server.route(
            QStringLiteral("/report"), QHttpServerRequest::Method::Post, [this](const QHttpServerRequest &request) {
                bodies.append(request.body());
                contentTypes.append(request.value("Content-Type"));
                return QHttpServerResponse(QByteArray("thanks"), static_cast<QHttpServerResponse::StatusCode>(status));
            });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/report").arg(port); }
};

} // namespace

class CrashReporterTest : public QObject
{
    Q_OBJECT

private slots:
    void crashWritesReport_data();
    void crashWritesReport();
    void nothingHappensWithoutEndpoint();
    void sendsPendingReportOnce_data();
    void sendsPendingReportOnce();
    void refusedEndpointStillDeletesReport();
};

void CrashReporterTest::crashWritesReport_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("reportExpected");
    QTest::addColumn<QByteArray>("signalLine");

    const QString endpoint = QStringLiteral("http://127.0.0.1:9/report");
    QTest::newRow("segmentation fault") << QByteArray("segv") << endpoint << true << QByteArray("signal: 11 (SIGSEGV)");
    QTest::newRow("abort") << QByteArray("abort") << endpoint << true << QByteArray("signal: 6 (SIGABRT)");
    QTest::newRow("no endpoint") << QByteArray("segv") << QString() << false << QByteArray();
    QTest::newRow("not a web address") << QByteArray("segv") << QStringLiteral("ftp://127.0.0.1/x") << false
                                       << QByteArray();
}

void CrashReporterTest::crashWritesReport()
{
    QFETCH(QByteArray, how);
    QFETCH(QString, endpoint);
    QFETCH(bool, reportExpected);
    QFETCH(QByteArray, signalLine);

    // Inside the suite's own data folder, one per case.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/crash-") + QTest::currentDataTag();
    QDir(folder).removeRecursively();
    const QString reportFile = folder + QStringLiteral("/Vantoro/crash-report.txt");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(how));
    environment.insert(QString::fromLatin1(kChildEndpoint), endpoint);
    environment.insert(QString::fromLatin1(kChildReport), reportFile);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(QFile::exists(reportFile), reportExpected);
    QVERIFY(!QFile::exists(reportFile + QStringLiteral(".partial")));
    if (!reportExpected) {
        QVERIFY(!QDir(folder).exists());
        return;
    }
    QFile file(reportFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() > 6);
    QCOMPARE(lines.at(0), QByteArray("Vantoro crash report"));
    QCOMPARE(lines.at(1), QByteArray("version: 9.8.7"));
    QCOMPARE(lines.at(2), QByteArray("platform: Test platform x86_64"));
    QCOMPARE(lines.at(3), signalLine);
    QCOMPARE(lines.at(4), QByteArray("backtrace:"));
    // The frames name this executable, where the crash happened.
    const QByteArray frames = lines.mid(5).join('\n');
    QVERIFY2(frames.contains(QFile::encodeName(QCoreApplication::applicationFilePath())), frames.constData());
}

void CrashReporterTest::nothingHappensWithoutEndpoint()
{
    ReportEndpoint endpoint;
    QVERIFY(endpoint.port != 0);
    const PendingReport pending;
    QVERIFY(pending.write("left by an earlier run with reporting on\n"));
    const QString reportFile = pending.file;

    const QList<quintptr> handlersBefore = fatalHandlers();
    SignalCrashReporter reporter;
    QSignalSpy handled(&reporter, &SignalCrashReporter::pendingReportHandled);
    reporter.start(optionsFor(QString(), reportFile));
    QVERIFY(!reporter.isArmed());
    QCOMPARE(fatalHandlers(), handlersBefore);
    reporter.sendPendingReport();
    QTest::qWait(200); // nothing is expected to come, so there is no signal to await
    QCOMPARE(handled.count(), 0);
    QVERIFY(endpoint.bodies.isEmpty());
    QVERIFY(QFile::exists(reportFile));
}

void CrashReporterTest::sendsPendingReportOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    QTest::newRow("accepted") << 200 << true;
    QTest::newRow("server error") << 500 << false;
}

void CrashReporterTest::sendsPendingReportOnce()
{
    QFETCH(int, status);
    QFETCH(bool, sent);

    ReportEndpoint endpoint;
    endpoint.status = status;
    QVERIFY(endpoint.port != 0);
    const QByteArray report = "Vantoro crash report\nversion: 9.8.7\nsignal: 11 (SIGSEGV)\n";
    const PendingReport pending;
    QVERIFY(pending.write(report));
    const QString reportFile = pending.file;

    SignalCrashReporter reporter;
    QSignalSpy handled(&reporter, &SignalCrashReporter::pendingReportHandled);
    reporter.start(optionsFor(endpoint.url(), reportFile));
    reporter.sendPendingReport();
    QVERIFY(handled.wait(30000));
    QCOMPARE(handled.takeFirst().at(0).toBool(), sent);
    QCOMPARE(endpoint.bodies, QList<QByteArray>{report});
    QVERIFY(endpoint.contentTypes.at(0).startsWith("text/plain"));
    QVERIFY(!QFile::exists(reportFile));

    // The report went once; a second start finds nothing to send.
    SignalCrashReporter nextStart;
    QSignalSpy nextHandled(&nextStart, &SignalCrashReporter::pendingReportHandled);
    nextStart.start(optionsFor(endpoint.url(), reportFile));
    nextStart.sendPendingReport();
    QCOMPARE(nextHandled.count(), 0);
    QCOMPARE(endpoint.bodies.size(), 1);
}

void CrashReporterTest::refusedEndpointStillDeletesReport()
{
    // A port nobody listens on: bind one, note it, close it.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const PendingReport pending;
    QVERIFY(pending.write("report\n"));
    const QString reportFile = pending.file;
    SignalCrashReporter reporter;
    QSignalSpy handled(&reporter, &SignalCrashReporter::pendingReportHandled);
    reporter.start(optionsFor(QStringLiteral("http://127.0.0.1:%1/report").arg(closedPort), reportFile));
    reporter.sendPendingReport();
    QVERIFY(handled.wait(30000));
    QCOMPARE(handled.takeFirst().at(0).toBool(), false);
    QVERIFY(!QFile::exists(reportFile));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        crashOnPurpose();
    QCoreApplication app(argc, argv);
    CrashReporterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CrashReporterTest.moc"
