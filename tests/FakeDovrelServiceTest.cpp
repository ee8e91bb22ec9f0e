/*
 * Runs a fake HTTPS service over a temporary folder and checks what a client gets back.
 * initTestCase fills the folder, starts the service and then builds the client, which needs the
 * service's CA certificate path; the test slots share all three. One slot walks a table of paths
 * and statuses, and another puts a scripted reply over a file and takes it off again. The last
 * starts the standalone program on the same folder and reads its address and certificate path from
 * standard output.
 */
#include "tools/FakeDovrelService.h"
#include "platform/NetworkHttpClient.h"
#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::awaitTask;

namespace {

// A failed check returns from this helper alone; the lines after the call in initTestCase still
// run, with the failure already recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Folder serving is what the demo runs on; scripted replies are covered by the client's tests.
class FakeDovrelServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void servesFilesByPath_data();
    void servesFilesByPath();
    void scriptedRepliesComeBeforeFiles();
    void programServesAFolder();

private:
    std::optional<HttpResult> fetch(const QString &pathAndQuery);

    QTemporaryDir m_root;
    // A sibling of m_root, so that a link to a file in here really leads out of the served folder.
    QTemporaryDir m_outside;
    FakeDovrelService m_service;
    // Created late, because the certificate path it takes is read from the service after start().
    std::unique_ptr<NetworkHttpClient> m_client;
};

void FakeDovrelServiceTest::initTestCase()
{
    QVERIFY(m_root.isValid() && m_outside.isValid());
    writeFile(m_root.filePath(QStringLiteral("api/repeaters/v1/index.json")), "[{\"callsign\":\"X0DEMO\"}]");
    writeFile(m_root.filePath(QStringLiteral("api/repeaters/v1/repo/index.json")),
              "{\"Demo\":\"{{SERVICE_URL}}/gmrs/demo.csv\"}");
    writeFile(m_root.filePath(QStringLiteral("gmrs/demo.csv")), "callsign,latitude\n");
    writeFile(m_root.filePath(QStringLiteral("api/repeaters/v1/radios")), "PK\x03\x04");
    writeFile(m_outside.filePath(QStringLiteral("secret.txt")), "secret");
    QVERIFY(QFile::link(m_outside.filePath(QStringLiteral("secret.txt")), m_root.filePath(QStringLiteral("leak.txt"))));

    m_service.serveFolder(m_root.path());
    // An empty string means the service started; otherwise the comparison prints the text start()
    // returned.
    QCOMPARE(m_service.start(), QString());
    m_client = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

std::optional<HttpResult> FakeDovrelServiceTest::fetch(const QString &pathAndQuery)
{
    HttpRequest request(m_service.url(pathAndQuery));
    request.timeoutMs = 10000;
    return awaitTask(m_client->get(request));
}

void FakeDovrelServiceTest::servesFilesByPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // Compared for status 200 alone, so the 404 rows leave it empty.
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("folder answers with its index")
        << QStringLiteral("/api/repeaters/v1") << 200 << QByteArray("application/json");
    QTest::newRow("nested index") << QStringLiteral("/api/repeaters/v1/repo") << 200 << QByteArray("application/json");
    QTest::newRow("query ignored") << QStringLiteral("/gmrs/demo.csv?v=2") << 200
                                   << QByteArray("text/csv; charset=utf-8");
    QTest::newRow("no suffix") << QStringLiteral("/api/repeaters/v1/radios") << 200
                               << QByteArray("application/octet-stream");
    QTest::newRow("missing") << QStringLiteral("/api/updatecheck/mac") << 404 << QByteArray();
    // %2E%2E is an encoded "..", so the path climbs from gmrs past the served folder. Encoding it
    // keeps the dots from being resolved before the request is sent.
    QTest::newRow("dot-dot") << QStringLiteral("/gmrs/%2E%2E/%2E%2E/etc/passwd") << 404 << QByteArray();
    QTest::newRow("link out of the folder") << QStringLiteral("/leak.txt") << 404 << QByteArray();
    // The folder exists but holds just demo.csv, with no index.json to answer with.
    QTest::newRow("folder without index") << QStringLiteral("/gmrs") << 404 << QByteArray();
}

void FakeDovrelServiceTest::servesFilesByPath()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    const auto result = fetch(path);
    QVERIFY(result && result->hasResponse());
    QCOMPARE(result->response().statusCode, status);
    // Checked for all rows, whatever the status: the text stands in the file that leak.txt links
    // to.
    QVERIFY(!result->response().body.contains("secret"));
    if (status == 200)
        QCOMPARE(result->response().header("Content-Type"), contentType);
}

void FakeDovrelServiceTest::scriptedRepliesComeBeforeFiles()
{
    const auto index = fetch(QStringLiteral("/api/repeaters/v1/repo"));
    QVERIFY(index && index->isSuccess());
    // The data names files on the service itself, whatever port it got.
    QCOMPARE(index->response().body,
             QStringLiteral("{\"Demo\":\"https://%1/gmrs/demo.csv\"}").arg(m_service.hostAndPort()).toUtf8());

    // The path also has a file behind it, so 503 shows that the scripted reply wins, and the
    // success after removeReply shows that the file was merely hidden.
    m_service.setReply(QStringLiteral("/api/repeaters/v1"), FakeReply::withStatus(503));
    const auto scripted = fetch(QStringLiteral("/api/repeaters/v1"));
    QVERIFY(scripted && scripted->hasResponse());
    QCOMPARE(scripted->response().statusCode, 503);
    m_service.removeReply(QStringLiteral("/api/repeaters/v1"));
    const auto file = fetch(QStringLiteral("/api/repeaters/v1"));
    QVERIFY(file && file->isSuccess());
}

void FakeDovrelServiceTest::programServesAFolder()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../vantoro-fake-service");
    QVERIFY2(QFileInfo(program).isExecutable(), "build the vantoro-fake-service target first");

    QProcess process;
    process.start(program, {m_root.path()});
    QVERIFY(process.waitForStarted());
    QByteArray output;
    // The condition runs again on each try, so it collects the output piece by piece until both
    // lines are complete, for at most 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).count('\n') >= 2, 15000);
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QVERIFY2(lines.value(0).startsWith("Serving https://127.0.0.1:"), output.constData());
    QVERIFY2(lines.value(1).startsWith("CA certificate: "), output.constData());
    // Cutting off "Serving " leaves the base URL, with the port the program got, for resolving
    // request paths.
    const QUrl base(QString::fromUtf8(lines.value(0).mid(qstrlen("Serving "))));
    const QString caPath = QString::fromUtf8(lines.value(1).mid(qstrlen("CA certificate: ")));

    NetworkHttpClient client(caPath);
    HttpRequest request(base.resolved(QUrl(QStringLiteral("/api/repeaters/v1"))));
    const auto result = awaitTask(client.get(request));
    QVERIFY(result && result->isSuccess());
    QCOMPARE(result->response().body, QByteArray("[{\"callsign\":\"X0DEMO\"}]"));

    // Stops cleanly on a termination request and takes its certificates with it.
    process.terminate();
    // The exit status and code mean something only once the process has ended, and the certificate
    // file is looked for after that too.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(caPath));
}

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(FakeDovrelServiceTest)
#include "FakeDovrelServiceTest.moc"
