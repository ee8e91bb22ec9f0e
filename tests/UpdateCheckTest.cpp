/*
 * Checks the update check at three depths: decoding the reply's JSON, a store handling replies
 * from a fake service in this process, and the output of the command-line program. One service and
 * one client last for the whole run, while each test or table row gets a new store fixture and a
 * service without replies or recorded requests. A test sets the reply for the update path, writes
 * a cache unless it wants a first run, and only then makes the store or starts the program. What
 * it looks at afterwards are the requests received, the data, the flag and the printed lines.
 */
#include "core/UpdateData.h"
#include "platform/NetworkHttpClient.h"
#include "store/MacRepeaterStore.h"
#include "support/StoreFixture.h"
#include "tools/FakeDovrelService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::finishTask;
using TestSupport::StoreFixture;

// Lets a table column hold this type. The macro specialises a Qt template, so it has to stand
// outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(std::optional<UpdateData>)

namespace {

const QString kUpdatePath = QStringLiteral("/api/updatecheck/mac");
// The closing ": " matters: replies() takes an expected line with that ending as a start to match,
// not as the whole line.
const QString kDecodePrefix = QStringLiteral("Could not decode the version information: ");
const QDateTime kCacheDate = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

UpdateData updateData(std::optional<QString> version, std::optional<QString> message = std::nullopt,
                      std::optional<QString> link = std::nullopt)
{
    return UpdateData{std::move(version), std::move(message), std::move(link)};
}

} // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decoding_data();
    void decoding();
    void replies_data();
    void replies();
    void firstRunAsksNothing();
    void flagIsNeverLoweredByTheStore();
    void cli_data();
    void cli();

private:
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<StoreFixture> m_fixture;
};

void UpdateCheckTest::initTestCase()
{
    QCOMPARE(m_service.start(), QString());
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

void UpdateCheckTest::init()
{
    // Runs before every table row as well, so request counts start from zero and no reply set by
    // an earlier row is left over. The exact counts in cli() depend on this.
    m_service.clearReplies();
    m_service.clearRequests();
    m_fixture = std::make_unique<StoreFixture>(m_service, *m_http);
}

void UpdateCheckTest::cleanup()
{
    m_fixture.reset();
}

void UpdateCheckTest::decoding_data()
{
    QTest::addColumn<QByteArray>("json");
    // An empty optional means that decoding must fail. A filled one with three empty fields means
    // that it must succeed without finding any text.
    QTest::addColumn<std::optional<UpdateData>>("expected");

    QTest::newRow("all three") << QByteArray(R"({"version":"2.1","message":"New!","link":"https://x.test/get"})")
                               << std::optional(updateData("2.1", "New!", "https://x.test/get"));
    QTest::newRow("empty object") << QByteArray("{}") << std::optional(updateData(std::nullopt));
    QTest::newRow("nulls") << QByteArray(R"({"version":null,"message":null,"link":null})")
                           << std::optional(updateData(std::nullopt));
    QTest::newRow("other keys ignored") << QByteArray(R"({"version":"1.0","build":17,"notes":[1]})")
                                        << std::optional(updateData("1.0"));
    QTest::newRow("empty texts kept") << QByteArray(R"({"version":"","link":""})")
                                      << std::optional(updateData("", std::nullopt, ""));
    // A number is not turned into text, and one field of the wrong type rejects the whole object:
    // the next row has a usable version and still expects nothing.
    QTest::newRow("version a number") << QByteArray(R"({"version":1.0})") << std::optional<UpdateData>();
    QTest::newRow("message a boolean") << QByteArray(R"({"version":"1.0","message":true})")
                                       << std::optional<UpdateData>();
    QTest::newRow("link an object") << QByteArray(R"({"link":{}})") << std::optional<UpdateData>();
    QTest::newRow("array") << QByteArray(R"([{"version":"1.0"}])") << std::optional<UpdateData>();
    QTest::newRow("not JSON") << QByteArray("version=1.0") << std::optional<UpdateData>();
    QTest::newRow("empty body") << QByteArray() << std::optional<UpdateData>();
}

void UpdateCheckTest::decoding()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<UpdateData>, expected);
    const auto decoded = UpdateData::fromJson(json);
    QCOMPARE(decoded.ok(), expected.has_value());
    if (expected)
        QVERIFY(decoded.value() == *expected);
    else
        QVERIFY(!decoded.error().isEmpty());
}

// The flag follows from comparing texts, not from ordering numbers. Against the store's own
// version, 1.0, the replies 1.1, 0.9 and 1.0.0 all raise it, and so does a reply with no version.
// Among the replies that decode, just the exact text 1.0 leaves it down.
void UpdateCheckTest::replies_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<std::optional<UpdateData>>("expectedData");
    QTest::addColumn<bool>("expectedFlag");
    QTest::addColumn<QString>("expectedLine"); // the whole line, or the start of it ending in ": "

    QTest::newRow("same version") << FakeReply::ok(R"({"version":"1.0"})") << std::optional(updateData("1.0")) << false
                                  << QString();
    QTest::newRow("newer version") << FakeReply::ok(
                                          R"({"version":"1.1","message":"Get it","link":"https://dovrel.test/get"})")
                                   << std::optional(updateData("1.1", "Get it", "https://dovrel.test/get")) << true
                                   << QString();
    QTest::newRow("older version") << FakeReply::ok(R"({"version":"0.9"})") << std::optional(updateData("0.9")) << true
                                   << QString();
    QTest::newRow("longer text of the same number")
        << FakeReply::ok(R"({"version":"1.0.0"})") << std::optional(updateData("1.0.0")) << true << QString();
    QTest::newRow("no version") << FakeReply::ok("{}") << std::optional(updateData(std::nullopt)) << true << QString();
    QTest::newRow("version a number") << FakeReply::ok(R"({"version":1.0})") << std::optional<UpdateData>() << false
                                      << kDecodePrefix;
    QTest::newRow("not JSON") << FakeReply::ok("<html></html>") << std::optional<UpdateData>() << false
                              << kDecodePrefix;
    // The body would decode, so this row shows that the status is judged first and that version 9
    // does not reach the store's data.
    QTest::newRow("server error") << FakeReply::withStatus(500, R"({"version":"9"})") << std::optional<UpdateData>()
                                  << false << QStringLiteral("Could not check version.");
    QTest::newRow("connection dropped") << FakeReply::dropped() << std::optional<UpdateData>() << false
                                        << QStringLiteral("Could not check version.");
}

void UpdateCheckTest::replies()
{
    QFETCH(FakeReply, reply);
    QFETCH(std::optional<UpdateData>, expectedData);
    QFETCH(bool, expectedFlag);
    QFETCH(QString, expectedLine);
    // The cache has to exist before the store is made; without one the store takes this for a
    // first run and sends no request.
    m_fixture->writeCache(kCacheDate, {});
    m_service.setReply(kUpdatePath, reply);

    auto store = m_fixture->makeStore();
    QVERIFY(!store->firstRun());
    QSignalSpy data(store.get(), &MacRepeaterStore::updateDataChanged);
    QVERIFY(finishTask(store->checkForUpdate()));

    // The HTTP layer may retry once when the connection drops.
    QVERIFY(m_service.requestCount(kUpdatePath) >= 1);
    QCOMPARE(m_service.requests(kUpdatePath).first().header("User-Agent"), QByteArray("Vantoro-macOS/1.0"));
    QVERIFY(store->updateData() == expectedData);
    QCOMPARE(data.size(), expectedData ? 1 : 0);
    QCOMPARE(store->showUpdateMsg(), expectedFlag);
    const QStringList lines = m_fixture->consoleLines();
    // An empty expectation means that nothing at all may be printed. For a start ending in ": "
    // the size test also asks for some detail after it, whose wording is left open.
    if (expectedLine.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else if (expectedLine.endsWith(QStringLiteral(": "))) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(expectedLine) && lines.first().size() > expectedLine.size(),
                 qPrintable(lines.first()));
    } else {
        QCOMPARE(lines, QStringList{expectedLine});
    }
}

void UpdateCheckTest::firstRunAsksNothing()
{
    // A reply that would fill the data and raise the flag stands ready, so a request sent by
    // mistake would show in the checks below.
    m_service.setReply(kUpdatePath, FakeReply::ok(R"({"version":"5.0"})"));
    auto store = m_fixture->makeStore();
    QVERIFY(store->firstRun());
    // Ends without waiting for anything: no request was started.
    QVERIFY(store->checkForUpdate().isReady());
    QCOMPARE(m_service.requests().size(), 0);
    QVERIFY(!store->updateData());
    QVERIFY(!store->showUpdateMsg());
    QVERIFY(m_fixture->consoleLines().isEmpty());
}

void UpdateCheckTest::flagIsNeverLoweredByTheStore()
{
    m_fixture->writeCache(kCacheDate, {});
    m_service.setReply(kUpdatePath, FakeReply::ok(R"({"version":"1.0"})"));
    auto store = m_fixture->makeStore();
    // The reply names the running version, so the check itself gives no cause to raise the flag:
    // it can be up at the end only because it was raised here and left alone.
    store->setShowUpdateMsg(true);
    QVERIFY(finishTask(store->checkForUpdate()));
    QVERIFY(store->updateData());
    QVERIFY(store->showUpdateMsg());
}

void UpdateCheckTest::cli_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<FakeReply>("reply");
    // Compared byte for byte, so it fixes the order of the keys, null for a missing text and the
    // closing newline. The line about a failed check comes before the JSON on the same output.
    QTest::addColumn<QByteArray>("expectedOutput");
    QTest::addColumn<int>("expectedRequests");

    QTest::newRow("other version")
        << true << FakeReply::ok(R"({"version":"2.0","message":"Hello"})")
        << QByteArray(R"({"showUpdateMsg":true,"updateData":{"link":null,"message":"Hello","version":"2.0"}})"
                      "\n")
        << 1;
    QTest::newRow("same version") << true << FakeReply::ok(R"({"version":"1.0"})")
                                  << QByteArray(R"({"showUpdateMsg":false,"updateData":{"link":null,"message":null,)"
                                                R"("version":"1.0"}})"
                                                "\n")
                                  << 1;
    QTest::newRow("failed check") << true << FakeReply::withStatus(404)
                                  << QByteArray("Could not check version.\n"
                                                R"({"showUpdateMsg":false,"updateData":null})"
                                                "\n")
                                  << 1;
    QTest::newRow("first run") << false << FakeReply::ok(R"({"version":"2.0"})")
                               << QByteArray(R"({"showUpdateMsg":false,"updateData":null})"
                                             "\n")
                               << 0;
}

void UpdateCheckTest::cli()
{
    QFETCH(bool, cached);
    QFETCH(FakeReply, reply);
    QFETCH(QByteArray, expectedOutput);
    QFETCH(int, expectedRequests);
    QTemporaryDir home;
    if (cached) {
        // Points the fixture at the place where the program will look: the data folder set as
        // XDG_DATA_HOME below, then Vantoro/repeaters.json. Without a cache the program treats
        // this as a first run.
        m_fixture->cacheFile = home.filePath(QStringLiteral("data/Vantoro/repeaters.json"));
        m_fixture->writeCache(kCacheDate, {});
    }
    m_service.setReply(kUpdatePath, reply);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both folders lie in the temporary home, which keeps the program away from the settings and
    // cache of whoever runs the tests.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VANTORO_CLI_PATH),
                  {QStringLiteral("--service-host"), m_service.hostAndPort(), QStringLiteral("--ca-file"),
                   m_service.caCertificatePath(), QStringLiteral("update-check")});
    QVERIFY(process.waitForStarted());
    // The fake service answers from this thread's event loop while the program runs.
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 60000);
    // A failed check is still a normal end of the program: the 404 row expects exit code 0 too.
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), expectedOutput);
    QCOMPARE(m_service.requestCount(kUpdatePath), expectedRequests);
}

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
