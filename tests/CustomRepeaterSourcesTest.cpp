#include "sources/CustomRepeaterSources.h"
#include "core/RepeaterCacheForm.h"
#include "platform/AppFolders.h"
#include "platform/HttpFailure.h"
#include "platform/NetworkHttpClient.h"
#include "sources/CustomSourceListFile.h"
#include "sources/SourceDownload.h"
#include "support/FullFileSystem.h"
#include "support/TestSupport.h"
#include "tools/FakeDovrelService.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>

namespace {

const QString kProjectPage = QStringLiteral("https://example.org/vantoro-project");
const QByteArray kUserAgent = "Vantoro-macOS/1.0 (+https://example.org/vantoro-project)";
const QString kStillShown = QStringLiteral(" The last downloaded repeaters are still shown.");

const QByteArray kTwoRepeaters = "Callsign,Latitude,Longitude,Frequency,Offset,Active\n"
                                 "WRAA123,40.01,-105.27,462.550,5,yes\n"
                                 "WRBB456,39.74,-104.99,462.600,5,no\n";
const QByteArray kOneRepeater = "latitude,longitude,frequency\n41.5,-106.1,462.675\n";

QString badServerResponse()
{
    return HttpFailure::badServerResponse().description;
}

QString invalidCsv()
{
    return sourceErrorMessage(SourceError::invalidCSV);
}

// A valid CSV of one repeater, padded with a long description to exactly `size` bytes.
QByteArray csvOfSize(qint64 size)
{
    const QByteArray head = "latitude,longitude,frequency,description\n40.5,-105.5,462.625,";
    QByteArray body = head;
    body.append(QByteArray(size - head.size() - 1, 'x'));
    body.append('\n');
    return body;
}

// An injected download: records each request and answers from a script after a turn of the
// event loop, as a real client does.
struct ScriptedDownload {
    QList<HttpRequest> requests;
    std::function<HttpResult(const HttpRequest &)> answer;
};

QCoro::Task<HttpResult> answerLater(std::shared_ptr<ScriptedDownload> script, HttpRequest request)
{
    script->requests.append(request);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return script->answer(request);
}

HttpDownload scripted(const std::shared_ptr<ScriptedDownload> &script)
{
    return [script](HttpRequest request) { return answerLater(script, std::move(request)); };
}

HttpResponse responseWith(int status, QByteArray body)
{
    HttpResponse response;
    response.statusCode = status;
    response.body = std::move(body);
    return response;
}

bool waitFinished(const std::shared_ptr<SourceDownload> &download, int timeoutMs = 30000)
{
    if (!download)
        return false;
    QSignalSpy finished(download.get(), &SourceDownload::finished);
    return download->isFinished() || finished.wait(timeoutMs);
}

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done, QPointer<QEventLoop> loop)
{
    co_await task;
    *done = true;
    if (loop)
        loop->quit();
}

// Runs the event loop until the task has finished; false when it took longer than timeoutMs.
bool runTask(QCoro::Task<> task, int timeoutMs = 30000)
{
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    markDone(std::move(task), done, QPointer<QEventLoop>(&loop));
    if (!*done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *done;
}

// One record in the offline-cache form.
QByteArray recordJson(const MacRepeater &repeater)
{
    QByteArray out;
    RepeaterCacheForm::appendRecord(out, repeater);
    return out;
}

CustomRepeaterSource sourceAt(const QUrl &url, MacRepeaterList repeaters = {}, std::optional<double> updated = {})
{
    return CustomRepeaterSource{QUuid::createUuid(), url, std::move(repeaters), updated};
}

MacRepeater someRepeater(const QString &id)
{
    MacRepeater repeater;
    repeater.id = id;
    repeater.callsign = QStringLiteral("WRZZ999");
    repeater.city = QStringLiteral("Laramie");
    repeater.frequency = 462725000;
    repeater.offset = 5000000;
    repeater.latitude = 41.3;
    repeater.longitude = -105.6;
    repeater.operational = true;
    repeater.mode = QStringLiteral("FM");
    repeater.encode = QStringLiteral("141.3");
    repeater.decode = QString();
    repeater.notes = QStringLiteral("Note with \"quotes\" and a / slash");
    repeater.isGMRS = true;
    repeater.pageURL = QStringLiteral("https://vantoro.test/GMRS");
    return repeater;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QUrl> urlsOf(const QList<CustomRepeaterSource> &entries)
{
    QList<QUrl> urls;
    for (const CustomRepeaterSource &entry : entries)
        urls.append(entry.url);
    return urls;
}

// addSource run to its end.
std::variant<QUuid, QString> add(CustomRepeaterSources &sources, const QString &text)
{
    return QCoro::waitFor(sources.addSource(text));
}

// Runs the event loop until the changes asked for so far are saved.
bool savesDone(CustomRepeaterSources &sources)
{
    return runTask(sources.waitForSaves());
}

} // namespace

class CustomRepeaterSourcesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void normalisesSourceURLs_data();
    void normalisesSourceURLs();
    void plainHttpOnTheServiceHostWithPortBecomesHttps();
    void rejectsDuplicates_data();
    void rejectsDuplicates();

    void addedSourceIsDownloadedAndSaved();
    void downloadRequestAsSent();
    void failedDownloadsGiveMessages_data();
    void failedDownloadsGiveMessages();
    void bodyOfExactlyTheLimitIsAccepted();
    void laterFailureKeepsTheRepeaters();
    void refreshingTwiceStartsOneDownload();
    void removingDuringADownloadCancelsIt();
    void downloadsOutliveTheirListQuietly();
    void refreshAllGoesOneAfterAnother();

    void loadsTheListFile_data();
    void loadsTheListFile();
    void listFileRoundTrip();
    void persistenceFailures();
    void refusesAddressesWithCredentials_data();
    void refusesAddressesWithCredentials();
    void unreadableListIsKeptBeforeTheFirstSave();
    void twoProgramsKeepBothChanges();
    void lockHeldElsewhereLeavesTheEventLoopRunning();
    void changesAreSavedInTheOrderAsked();
    void fullDiskKeepsTheList();

    void cliAddListRemove();

private:
    AppConfig config() const;
    std::unique_ptr<CustomRepeaterSources> sourcesWith(HttpDownload download);
    std::unique_ptr<CustomRepeaterSources> sourcesOnService();

    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_client;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_listFile;
};

void CustomRepeaterSourcesTest::initTestCase()
{
    QCOMPARE(m_service.start(), QString());
    m_client = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
    QCOMPARE(m_client->trustError(), QString());
}

void CustomRepeaterSourcesTest::init()
{
    m_service.clearReplies();
    m_service.clearRequests();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_listFile = m_folder->filePath(QStringLiteral("Vantoro/custom-sources.json"));
}

void CustomRepeaterSourcesTest::cleanup()
{
    // Let downloads of the finished case end before the next one scripts the service.
    QTest::qWait(0);
    m_folder.reset();
}

AppConfig CustomRepeaterSourcesTest::config() const
{
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service.hostAndPort();
    config.projectPage = kProjectPage;
    return config;
}

std::unique_ptr<CustomRepeaterSources> CustomRepeaterSourcesTest::sourcesWith(HttpDownload download)
{
    auto sources = std::make_unique<CustomRepeaterSources>(std::move(download), config(), m_listFile);
    if (!runTask(sources->waitForLoad()))
        qWarning("the list file was not loaded");
    return sources;
}

std::unique_ptr<CustomRepeaterSources> CustomRepeaterSourcesTest::sourcesOnService()
{
    return sourcesWith(m_client->downloadFunction());
}

// ---- Addresses ------------------------------------------------------------------------------

void CustomRepeaterSourcesTest::normalisesSourceURLs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: invalidURL

    QTest::newRow("blanks, upper case, port 443, fragment")
        << " \t HTTPS://Example.COM:443/Lists/GMRS.csv?Region=West#Top \n"
        << "https://example.com/Lists/GMRS.csv?Region=West";
    QTest::newRow("http port 80 dropped") << "http://example.com:80/a.csv"
                                          << "http://example.com/a.csv";
    QTest::newRow("https port 80 kept") << "https://example.com:80/a.csv"
                                        << "https://example.com:80/a.csv";
    QTest::newRow("http port 443 kept") << "http://example.com:443/a.csv"
                                        << "http://example.com:443/a.csv";
    QTest::newRow("other port kept") << "https://example.com:8443/a.csv"
                                     << "https://example.com:8443/a.csv";
    QTest::newRow("empty fragment dropped") << "https://example.com/a.csv#"
                                            << "https://example.com/a.csv";
    QTest::newRow("plain http elsewhere stays") << "http://example.com/a.csv"
                                                << "http://example.com/a.csv";
    QTest::newRow("http on the service host") << "http://dovrel.test/gmrs/list.csv"
                                              << "https://dovrel.test/gmrs/list.csv";
    QTest::newRow("http on www. of the service host") << "HTTP://WWW.Dovrel.Test/list.csv"
                                                      << "https://www.dovrel.test/list.csv";
    QTest::newRow("http on the service host keeps another port") << "http://dovrel.test:8080/list.csv"
                                                                 << "https://dovrel.test:8080/list.csv";
    QTest::newRow("http on a sub-domain of the service host stays") << "http://api.dovrel.test/list.csv"
                                                                    << "http://api.dovrel.test/list.csv";

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "  \n\t "
                                 << "";
    QTest::newRow("ftp") << "ftp://example.com/a.csv"
                         << "";
    QTest::newRow("file") << "file:///home/user/a.csv"
                          << "";
    QTest::newRow("mailto") << "mailto:someone@example.com"
                            << "";
    QTest::newRow("no scheme") << "example.com/a.csv"
                               << "";
    QTest::newRow("no host") << "https:///a.csv"
                             << "";
    QTest::newRow("scheme only") << "http://"
                                 << "";
    QTest::newRow("blank inside the host") << "https://exa mple.com/a.csv"
                                           << "";
    QTest::newRow("blank inside the path") << "https://example.com/my list.csv"
                                           << "";
    QTest::newRow("tab inside the query") << "https://example.com/a.csv?x=1\ty=2"
                                          << "";
    QTest::newRow("bad port") << "https://example.com:port/a.csv"
                              << "";
}

void CustomRepeaterSourcesTest::normalisesSourceURLs()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const std::optional<QUrl> url = CustomRepeaterSources::normaliseSourceURL(text, QStringLiteral("dovrel.test"));
    if (!expected.isEmpty()) {
        QVERIFY(url);
        QCOMPARE(url->toString(QUrl::FullyEncoded), expected);
        return;
    }
    QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));

    // addSource refuses the text with the message the user sees, and keeps nothing.
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(200, kOneRepeater); };
    auto sources = sourcesWith(scripted(script));
    QCOMPARE(std::get<QString>(add(*sources, text)), sourceErrorMessage(SourceError::invalidURL));
    QVERIFY(sources->entries().isEmpty());
    QVERIFY(!QFile::exists(m_listFile));
}

void CustomRepeaterSourcesTest::plainHttpOnTheServiceHostWithPortBecomesHttps()
{
    // The fake service speaks only https: the download works only when the address was upgraded,
    // which needs the service host's name without its port.
    m_service.setReply(QStringLiteral("/gmrs/club.csv"), FakeReply::ok(kTwoRepeaters, "text/csv"));
    auto sources = sourcesOnService();

    const auto added = add(*sources, QStringLiteral("http://%1/gmrs/club.csv").arg(m_service.hostAndPort()));
    QVERIFY(std::holds_alternative<QUuid>(added));
    QCOMPARE(sources->entries().first().url, m_service.url(QStringLiteral("/gmrs/club.csv")));
    QVERIFY(waitFinished(sources->refreshSource(std::get<QUuid>(added))));
    QCOMPARE(sources->errors(), (QHash<QUuid, QString>{}));
    QCOMPARE(sources->entries().first().repeaters.size(), 2);
}

void CustomRepeaterSourcesTest::rejectsDuplicates_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("duplicate");

    QTest::newRow("same text") << "https://example.com/a.csv"
                               << "https://example.com/a.csv" << true;
    QTest::newRow("same after normalising") << "https://example.com/a.csv?q=1"
                                            << "  HTTPS://EXAMPLE.com:443/a.csv?q=1#rows " << true;
    QTest::newRow("www. is another host") << "https://dovrel.test/a.csv"
                                          << "http://www.dovrel.test/a.csv" << false;
    QTest::newRow("upgraded http on the service host") << "http://dovrel.test/a.csv"
                                                       << "https://dovrel.test/a.csv" << true;
    QTest::newRow("encoded and plain letters") << "https://example.com/r%C3%A9p.csv"
                                               << "https://example.com/rép.csv" << true;
    QTest::newRow("path case differs") << "https://example.com/A.csv"
                                       << "https://example.com/a.csv" << false;
    QTest::newRow("query differs") << "https://example.com/a.csv?q=1"
                                   << "https://example.com/a.csv?q=2" << false;
    QTest::newRow("http and https elsewhere") << "http://example.com/a.csv"
                                              << "https://example.com/a.csv" << false;
}

void CustomRepeaterSourcesTest::rejectsDuplicates()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, duplicate);

    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(404, {}); };
    AppConfig configuration = config();
    configuration.serviceHost = QStringLiteral("dovrel.test:8443");
    CustomRepeaterSources sources(scripted(script), configuration, m_listFile);
    QVERIFY(runTask(sources.waitForLoad()));

    QVERIFY(std::holds_alternative<QUuid>(add(sources, first)));
    const auto again = add(sources, second);
    if (duplicate) {
        QCOMPARE(std::get<QString>(again), sourceErrorMessage(SourceError::duplicate));
        QCOMPARE(sources.entries().size(), 1);
        QCOMPARE(CustomSourceListFile::read(readFile(m_listFile))->size(), 1);
    } else {
        QVERIFY(std::holds_alternative<QUuid>(again));
        QCOMPARE(sources.entries().size(), 2);
    }
}

// ---- Downloads ------------------------------------------------------------------------------

void CustomRepeaterSourcesTest::addedSourceIsDownloadedAndSaved()
{
    m_service.setReply(QStringLiteral("/lists/club.csv"), FakeReply::ok(kTwoRepeaters, "text/csv"));
    auto sources = sourcesOnService();
    QSignalSpy entriesChanged(sources.get(), &CustomRepeaterSources::entriesChanged);

    const double before = CustomSourceListFile::dateValue(QDateTime::currentDateTimeUtc());
    const auto added = add(*sources, m_service.url(QStringLiteral("/lists/club.csv")).toString());
    QVERIFY(std::holds_alternative<QUuid>(added));
    const QUuid id = std::get<QUuid>(added);
    // Saved at once, without repeaters; the download has started.
    QCOMPARE(CustomSourceListFile::read(readFile(m_listFile))->size(), 1);
    QVERIFY(sources->loading().contains(id));

    QVERIFY(waitFinished(sources->refreshSource(id)));
    const double after = CustomSourceListFile::dateValue(QDateTime::currentDateTimeUtc());
    QVERIFY(sources->loading().isEmpty());
    QVERIFY(sources->errors().isEmpty());
    QVERIFY(entriesChanged.size() >= 2);

    const CustomRepeaterSource entry = sources->entries().first();
    QCOMPARE(entry.repeaters.size(), 2);
    const QString key = QStringLiteral("custom-") + id.toString(QUuid::WithoutBraces).toUpper();
    QCOMPARE(CustomRepeaterSources::sourceKey(id), key);
    QCOMPARE(entry.repeaters[0].id, key + QStringLiteral("::0"));
    QCOMPARE(entry.repeaters[1].callsign, QStringLiteral("WRBB456"));
    QCOMPARE(entry.repeaters[0].frequency, 462550000.0);
    QVERIFY(entry.repeaters[0].isGMRS);
    QVERIFY(entry.updated);
    QVERIFY(*entry.updated >= before - 1 && *entry.updated <= after + 1);

    // The file holds what is shown, with the upper-case id.
    const QByteArray file = readFile(m_listFile);
    QVERIFY(file.contains(id.toString(QUuid::WithoutBraces).toUpper().toLatin1()));
    QCOMPARE(CustomSourceListFile::read(file), std::optional(sources->entries()));

    // Finished downloads are not joined: asking again downloads again.
    const auto next = sources->refreshSource(id);
    QVERIFY(next && !next->isFinished());
    QVERIFY(waitFinished(next));
    QCOMPARE(m_service.requestCount(QStringLiteral("/lists/club.csv")), 2);
}

void CustomRepeaterSourcesTest::downloadRequestAsSent()
{
    m_service.setReply(QStringLiteral("/wire.csv"), FakeReply::ok(kOneRepeater, "text/csv"));
    auto script = std::make_shared<ScriptedDownload>();
    const HttpDownload network = m_client->downloadFunction();
    auto sources = sourcesWith([script, network](HttpRequest request) {
        script->requests.append(request);
        return network(std::move(request));
    });

    const auto added = add(*sources, m_service.url(QStringLiteral("/wire.csv?Key=AbC")).toString());
    QVERIFY(waitFinished(sources->refreshSource(std::get<QUuid>(added))));
    QCOMPARE(sources->entries().first().repeaters.size(), 1);

    QCOMPARE(script->requests.size(), 1);
    const HttpRequest &request = script->requests.first();
    QCOMPARE(request.cachePolicy, HttpRequest::CachePolicy::reloadIgnoringLocalCache);
    QCOMPARE(request.timeoutMs, 45000);
    QCOMPARE(request.maxBodyBytes, std::optional<qint64>(20000000));
    QVERIFY(request.cancelToken);

    const QList<RecordedRequest> received = m_service.requests(QStringLiteral("/wire.csv"));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().method, QByteArray("GET"));
    QCOMPARE(received.first().url.query(), QStringLiteral("Key=AbC"));
    QCOMPARE(received.first().header("User-Agent"), kUserAgent);
    // Nothing asks for a cached copy.
    QVERIFY(!received.first().hasHeader("If-None-Match"));
    QVERIFY(!received.first().hasHeader("If-Modified-Since"));
}

void CustomRepeaterSourcesTest::failedDownloadsGiveMessages_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("message");

    QTest::newRow("404") << FakeReply::withStatus(404, kTwoRepeaters) << badServerResponse();
    QTest::newRow("500") << FakeReply::withStatus(500) << badServerResponse();
    QTest::newRow("one byte over the limit") << FakeReply::ok(csvOfSize(20000001), "text/csv") << badServerResponse();
    FakeReply overWithoutLength = FakeReply::ok(csvOfSize(20000001), "text/csv");
    overWithoutLength.closeDelimited = true;
    QTest::newRow("one byte over the limit, no length") << overWithoutLength << badServerResponse();
    QTest::newRow("header only") << FakeReply::ok("Latitude,Longitude,Frequency,Active\n") << invalidCsv();
    QTest::newRow("no acceptable row") << FakeReply::ok("latitude,longitude,frequency\n91,-105,462.55\n40,-105,0\n")
                                       << invalidCsv();
    QTest::newRow("no header") << FakeReply::ok("Latitude,Longitude,Frequency (MHz)\n40,-105,462.55\n") << invalidCsv();
    QTest::newRow("empty body") << FakeReply::ok(QByteArray()) << invalidCsv();
    QTest::newRow("not UTF-8") << FakeReply::ok("latitude,longitude,frequency,city\n40,-105,462.55,Caf\xe9\n")
                               << invalidCsv();
    QTest::newRow("connection dropped") << FakeReply::dropped()
                                        << HttpFailure::describe(HttpFailure::Kind::connectionLost);
}

void CustomRepeaterSourcesTest::failedDownloadsGiveMessages()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, message);
    m_service.setReply(QStringLiteral("/bad.csv"), reply);
    auto sources = sourcesOnService();

    const auto added = add(*sources, m_service.url(QStringLiteral("/bad.csv")).toString());
    const QUuid id = std::get<QUuid>(added);
    // The 20 MB bodies take a while on a busy machine; the wait is a bound, not a target.
    QVERIFY(waitFinished(sources->refreshSource(id), 120000));

    // A first failure has nothing older to show: the description alone.
    QCOMPARE(sources->errors().value(id), message);
    QVERIFY(sources->loading().isEmpty());
    QVERIFY(sources->entries().first().repeaters.isEmpty());
    QVERIFY(!sources->entries().first().updated);
    QVERIFY(!sources->persistenceError());
}

void CustomRepeaterSourcesTest::bodyOfExactlyTheLimitIsAccepted()
{
    const QByteArray body = csvOfSize(20000000);
    QCOMPARE(body.size(), 20000000);
    m_service.setReply(QStringLiteral("/big.csv"), FakeReply::ok(body, "text/csv"));
    auto sources = sourcesOnService();

    const QUuid id = std::get<QUuid>(add(*sources, m_service.url(QStringLiteral("/big.csv")).toString()));
    QVERIFY(waitFinished(sources->refreshSource(id), 60000));
    QCOMPARE(sources->errors().value(id), QString());
    QCOMPARE(sources->entries().first().repeaters.size(), 1);
    QCOMPARE(sources->entries().first().repeaters.first().notes.size(), 20000000 - 62);

    // A client that hands over a longer body anyway is still refused.
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(200, csvOfSize(20000001)); };
    QVERIFY(QFile::remove(m_listFile));
    auto lenient = sourcesWith(scripted(script));
    const QUuid other = std::get<QUuid>(add(*lenient, QStringLiteral("https://example.com/big.csv")));
    QVERIFY(waitFinished(lenient->refreshSource(other)));
    QCOMPARE(lenient->errors().value(other), badServerResponse());
}

void CustomRepeaterSourcesTest::laterFailureKeepsTheRepeaters()
{
    int served = 0;
    m_service.setHandler(QStringLiteral("/flaky.csv"), [&served](const RecordedRequest &) {
        ++served;
        if (served == 1)
            return FakeReply::ok(kTwoRepeaters, "text/csv");
        if (served == 2)
            return FakeReply::withStatus(404);
        if (served == 3)
            return FakeReply::ok("latitude,longitude,frequency\n");
        return FakeReply::ok(kOneRepeater, "text/csv");
    });
    auto sources = sourcesOnService();
    const QUuid id = std::get<QUuid>(add(*sources, m_service.url(QStringLiteral("/flaky.csv")).toString()));
    QVERIFY(waitFinished(sources->refreshSource(id)));
    const CustomRepeaterSource good = sources->entries().first();
    QCOMPARE(good.repeaters.size(), 2);

    QVERIFY(waitFinished(sources->refreshSource(id)));
    QCOMPARE(sources->errors().value(id), badServerResponse() + kStillShown);
    QCOMPARE(sources->entries().first(), good);
    QCOMPARE(CustomSourceListFile::read(readFile(m_listFile))->first(), good);

    // The message goes when the next download starts, and comes back for its failure.
    const auto third = sources->refreshSource(id);
    QVERIFY(!sources->errors().contains(id));
    QVERIFY(waitFinished(third));
    QCOMPARE(sources->errors().value(id), invalidCsv() + kStillShown);
    QCOMPARE(sources->entries().first(), good);

    QVERIFY(waitFinished(sources->refreshSource(id)));
    QVERIFY(!sources->errors().contains(id));
    QCOMPARE(sources->entries().first().repeaters.size(), 1);
}

void CustomRepeaterSourcesTest::refreshingTwiceStartsOneDownload()
{
    FakeReply slow = FakeReply::ok(kTwoRepeaters, "text/csv");
    slow.delayMs = 300;
    m_service.setReply(QStringLiteral("/slow.csv"), slow);
    const CustomRepeaterSource stored = sourceAt(m_service.url(QStringLiteral("/slow.csv")));
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write({stored})));
    auto sources = sourcesOnService();
    QCOMPARE(sources->entries().size(), 1);

    const auto first = sources->refreshSource(stored.id);
    const auto second = sources->refreshSource(stored.id);
    QVERIFY(first);
    QCOMPARE(second, first);
    QVERIFY(runTask(second->wait()));
    QVERIFY(first->isFinished());
    QCOMPARE(m_service.requestCount(QStringLiteral("/slow.csv")), 1);
    QCOMPARE(sources->entries().first().repeaters.size(), 2);

    QVERIFY(!sources->refreshSource(QUuid::createUuid()));
}

void CustomRepeaterSourcesTest::removingDuringADownloadCancelsIt()
{
    FakeReply stalled = FakeReply::ok(kTwoRepeaters, "text/csv");
    stalled.delayMs = 20000;
    m_service.setReply(QStringLiteral("/stalled.csv"), stalled);
    const CustomRepeaterSource kept = sourceAt(QUrl(QStringLiteral("https://example.com/kept.csv")));
    const CustomRepeaterSource removed =
        sourceAt(m_service.url(QStringLiteral("/stalled.csv")), {someRepeater(QStringLiteral("custom-X::0"))}, 1000.5);
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write({kept, removed})));
    auto sources = sourcesOnService();

    QSignalSpy received(&m_service, &FakeDovrelService::requestReceived);
    const auto download = sources->refreshSource(removed.id);
    QVERIFY(received.wait(10000));
    QSignalSpy errorsChanged(sources.get(), &CustomRepeaterSources::errorsChanged);

    sources->removeSource(removed.id);
    QVERIFY(!sources->loading().contains(removed.id));
    QCOMPARE(urlsOf(sources->entries()), QList<QUrl>{kept.url});
    // The request is stopped, well before the service would have answered.
    QVERIFY(waitFinished(download, 5000));
    QVERIFY(download->isCancelled());
    QVERIFY(sources->errors().isEmpty());
    QVERIFY(sources->loading().isEmpty());
    QVERIFY(savesDone(*sources));
    QVERIFY(!sources->persistenceError());
    QCOMPARE(urlsOf(*CustomSourceListFile::read(readFile(m_listFile))), QList<QUrl>{kept.url});
    // Its id is gone for good: nothing starts again.
    QVERIFY(!sources->refreshSource(removed.id));
}

void CustomRepeaterSourcesTest::downloadsOutliveTheirListQuietly()
{
    FakeReply slow = FakeReply::ok(kTwoRepeaters, "text/csv");
    slow.delayMs = 200;
    m_service.setReply(QStringLiteral("/orphan.csv"), slow);
    auto script = std::make_shared<ScriptedDownload>();
    const CustomRepeaterSource stored = sourceAt(m_service.url(QStringLiteral("/orphan.csv")));
    const QByteArray file = CustomSourceListFile::write({stored});
    QVERIFY(writeFile(m_listFile, file));

    // Gone while downloading (it cancels) and gone while a download it did not cancel ends.
    auto sources = sourcesOnService();
    const auto download = sources->refreshSource(stored.id);
    sources.reset();
    QVERIFY(waitFinished(download));

    script->answer = [](const HttpRequest &) { return responseWith(200, kTwoRepeaters); };
    auto scriptedSources = sourcesWith(scripted(script));
    const auto scriptedDownload = scriptedSources->refreshSource(stored.id);
    scriptedSources.reset();
    QVERIFY(waitFinished(scriptedDownload));
    QCOMPARE(readFile(m_listFile), file);
}

void CustomRepeaterSourcesTest::refreshAllGoesOneAfterAnother()
{
    QStringList names{QStringLiteral("running"), QStringLiteral("a"), QStringLiteral("removed"), QStringLiteral("b")};
    QList<CustomRepeaterSource> stored;
    for (const QString &name : names) {
        FakeReply reply = FakeReply::ok(kOneRepeater, "text/csv");
        reply.delayMs = 150;
        m_service.setReply(u'/' + name + QStringLiteral(".csv"), reply);
        stored.append(sourceAt(m_service.url(u'/' + name + QStringLiteral(".csv"))));
    }
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write(stored)));
    auto sources = sourcesOnService();

    // What is downloading whenever a request arrives.
    QList<QPair<QString, int>> seen;
    connect(&m_service, &FakeDovrelService::requestReceived, sources.get(), [&](const RecordedRequest &request) {
        seen.append({request.path, int(sources->loading().size())});
    });

    const auto running = sources->refreshSource(stored[0].id);
    QCoro::Task<> all = sources->refreshAll();
    sources->removeSource(stored[2].id);
    QVERIFY(runTask(std::move(all)));
    QVERIFY(running->isFinished());

    const QList<QPair<QString, int>> expected{
        {QStringLiteral("/running.csv"), 1}, {QStringLiteral("/a.csv"), 1}, {QStringLiteral("/b.csv"), 1}};
    QCOMPARE(seen, expected);
    QCOMPARE(sources->entries().size(), 3);
    for (const CustomRepeaterSource &entry : sources->entries())
        QCOMPARE(entry.repeaters.size(), 1);
    QVERIFY(sources->loading().isEmpty());
}

// ---- The list file --------------------------------------------------------------------------

void CustomRepeaterSourcesTest::loadsTheListFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");

    const QByteArray record =
        recordJson(someRepeater(QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF::0")));
    const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","url":"https://example.com/a.csv",)"
                            R"("repeaters":[)" +
                            record + R"(],"updated":752000000.25})";
    const QByteArray neverLoaded = R"({"url":"https:\/\/example.com\/b.csv","repeaters":[],)"
                                   R"("id":"7a1b2c3d-0000-4000-8000-000000000001","extra":{"x":[1,2]}})";

    QTest::newRow("two entries") << "[" + good + "," + neverLoaded + "]" << 2;
    QTest::newRow("null date") << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                                             R"("url":"https://example.com/a.csv","repeaters":[],"updated":null}])")
                               << 1;
    QTest::newRow("empty list") << QByteArray("[]") << 0;
    QTest::newRow("entry lacking repeaters")
        << "[" + good + R"(,{"id":"7A1B2C3D-0000-4000-8000-000000000001","url":"https://example.com/b.csv"}])" << 0;
    QTest::newRow("entry lacking an id") << QByteArray(R"([{"url":"https://example.com/a.csv","repeaters":[]}])") << 0;
    QTest::newRow("id not a UUID") << QByteArray(R"([{"id":"source-1","url":"https://e.com/a.csv","repeaters":[]}])")
                                   << 0;
    QTest::newRow("id of wrong type") << QByteArray(R"([{"id":7,"url":"https://e.com/a.csv","repeaters":[]}])") << 0;
    QTest::newRow("relative url") << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                                                R"("url":"a.csv","repeaters":[]}])")
                                  << 0;
    QTest::newRow("date as text") << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                                                R"("url":"https://e.com/a.csv","repeaters":[],"updated":"today"}])")
                                  << 0;
    QTest::newRow("record lacking a field")
        << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","url":"https://e.com/a.csv",)"
                      R"("repeaters":[{"id":"x"}]}])")
        << 0;
    QTest::newRow("object instead of list") << "{\"sources\":[" + good + "]}" << 0;
    QTest::newRow("blanks after the list") << "[" + good + "]\n \n" << 1;
    QTest::newRow("garbage after the list") << "[" + good + "]x" << 0;
    QTest::newRow("broken JSON in an unknown key")
        << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","url":"https://e.com/a.csv",)"
                      R"("extra":[1,,2],"repeaters":[]}])")
        << 0;
    QTest::newRow("not JSON") << QByteArray("id,url\n1,https://example.com/a.csv\n") << 0;
    QTest::newRow("empty file") << QByteArray() << 0;
}

void CustomRepeaterSourcesTest::loadsTheListFile()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    QVERIFY(writeFile(m_listFile, file));
    auto script = std::make_shared<ScriptedDownload>();

    // The file is read on a worker: the entries come with `loaded`, never inside the constructor.
    auto sources = std::make_unique<CustomRepeaterSources>(scripted(script), config(), m_listFile);
    QSignalSpy loaded(sources.get(), &CustomRepeaterSources::loaded);
    QSignalSpy entriesChanged(sources.get(), &CustomRepeaterSources::entriesChanged);
    QVERIFY(!sources->isLoaded());
    QVERIFY(sources->entries().isEmpty());
    QVERIFY(loaded.wait(10000));
    QVERIFY(sources->isLoaded());
    QCOMPARE(entriesChanged.size(), count > 0 ? 1 : 0);
    QCOMPARE(sources->entries().size(), count);
    QVERIFY(sources->errors().isEmpty());
    QVERIFY(!sources->persistenceError());
    // Loading starts no download and leaves the file as it was.
    QTest::qWait(20);
    QVERIFY(script->requests.isEmpty());
    QVERIFY(sources->loading().isEmpty());
    QCOMPARE(readFile(m_listFile), file);

    if (count == 2) {
        const CustomRepeaterSource &first = sources->entries()[0];
        QCOMPARE(first.id, QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
        QCOMPARE(first.repeaters.size(), 1);
        QCOMPARE(first.updated, std::optional(752000000.25));
        QCOMPARE(sources->entries()[1].url, QUrl(QStringLiteral("https://example.com/b.csv")));
        QVERIFY(!sources->entries()[1].updated);
    }
}

void CustomRepeaterSourcesTest::listFileRoundTrip()
{
    QVERIFY(!QFile::exists(m_listFile));
    auto sources = sourcesWith(m_client->downloadFunction());
    QVERIFY(sources->entries().isEmpty());

    const QList<CustomRepeaterSource> entries{
        sourceAt(QUrl(QStringLiteral("https://example.com/r%C3%A9p.csv?a=B&c=%2F")),
                 {someRepeater(QStringLiteral("custom-A::0")), someRepeater(QStringLiteral("custom-A:7:1"))},
                 752000123.456789),
        sourceAt(QUrl(QStringLiteral("http://[::1]:8080/x.csv")))};
    const QByteArray bytes = CustomSourceListFile::write(entries);
    QVERIFY(QJsonDocument::fromJson(bytes).isArray());
    QCOMPARE(QJsonDocument::fromJson(bytes).array().at(0).toObject().value(QStringLiteral("id")).toString(),
             entries[0].id.toString(QUuid::WithoutBraces).toUpper());
    QVERIFY(!QJsonDocument::fromJson(bytes).array().at(1).toObject().contains(QStringLiteral("updated")));
    QCOMPARE(CustomSourceListFile::read(bytes), std::optional(entries));
}

void CustomRepeaterSourcesTest::persistenceFailures()
{
    // A folder that cannot be made: a regular file stands where it should be.
    const QString blocker = m_folder->filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "not a folder"));
    m_listFile = blocker + QStringLiteral("/custom-sources.json");
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(200, kOneRepeater); };

    {
        auto sources = sourcesWith(scripted(script));
        const auto added = add(*sources, QStringLiteral("https://example.com/a.csv"));
        QVERIFY(std::holds_alternative<QString>(added));
        QVERIFY(!std::get<QString>(added).isEmpty());
        QVERIFY(sources->entries().isEmpty());
        QVERIFY(!sources->persistenceError());
        QTest::qWait(20);
        QVERIFY(script->requests.isEmpty());
    }

    // Sources loaded from a good file whose folder then disappears under a file.
    const QString folder = m_folder->filePath(QStringLiteral("moving"));
    m_listFile = folder + QStringLiteral("/custom-sources.json");
    const CustomRepeaterSource first = sourceAt(QUrl(QStringLiteral("https://example.com/1.csv")));
    const CustomRepeaterSource second = sourceAt(QUrl(QStringLiteral("https://example.com/2.csv")));
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write({first, second})));
    auto sources = sourcesWith(scripted(script));
    QCOMPARE(sources->entries().size(), 2);
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(writeFile(folder, "in the way"));

    QVERIFY(waitFinished(sources->refreshSource(first.id)));
    QCOMPARE(sources->entries().first().repeaters.size(), 1);
    QVERIFY(sources->errors().isEmpty());
    QVERIFY(sources->persistenceError());
    const QString loadedPrefix = QStringLiteral("Repeaters loaded, but their offline cache could not be saved: ");
    QVERIFY2(sources->persistenceError()->startsWith(loadedPrefix), qPrintable(*sources->persistenceError()));
    QVERIFY(sources->persistenceError()->size() > loadedPrefix.size());

    QSignalSpy persistenceChanged(sources.get(), &CustomRepeaterSources::persistenceErrorChanged);
    sources->removeSource(second.id);
    QCOMPARE(urlsOf(sources->entries()), QList<QUrl>{first.url});
    QVERIFY(savesDone(*sources));
    QCOMPARE(urlsOf(sources->entries()), QList<QUrl>{first.url});
    const QString savePrefix = QStringLiteral("Could not save the source list: ");
    QVERIFY2(sources->persistenceError()->startsWith(savePrefix), qPrintable(*sources->persistenceError()));
    QCOMPARE(sources->persistenceError()->mid(savePrefix.size()),
             QCoro::waitFor(sources->saveSources()).value_or(QStringLiteral("saved")));
    QCOMPARE(persistenceChanged.size(), 1);

    // A later good save leaves the message until it is cleared.
    QVERIFY(QFile::remove(folder));
    QVERIFY(!QCoro::waitFor(sources->saveSources()));
    sources->removeSource(first.id);
    QVERIFY(savesDone(*sources));
    QVERIFY(sources->persistenceError()->startsWith(savePrefix));
    QVERIFY(CustomSourceListFile::read(readFile(m_listFile))->isEmpty());
    sources->clearPersistenceError();
    QVERIFY(!sources->persistenceError());
}

// ---- Command line ---------------------------------------------------------------------------

void CustomRepeaterSourcesTest::refusesAddressesWithCredentials_data()
{
    QTest::addColumn<QString>("address");

    QTest::newRow("user and password") << "https://user:secret@example.com/a.csv";
    QTest::newRow("user only") << "https://user@example.com/a.csv";
    QTest::newRow("password only, plain http") << "http://:secret@example.com/a.csv";
    QTest::newRow("blanks around") << "  HTTPS://user:secret@EXAMPLE.com/a.csv ";
}

void CustomRepeaterSourcesTest::refusesAddressesWithCredentials()
{
    QFETCH(QString, address);
    auto script = std::make_shared<ScriptedDownload>();
    auto sources = sourcesWith(scripted(script));

    const auto added = add(*sources, address);
    QCOMPARE(std::get<QString>(added), QStringLiteral("Addresses with a user name or password are not supported."));
    QVERIFY(sources->entries().isEmpty());
    QVERIFY(!QFile::exists(m_listFile));
    QTest::qWait(20);
    QVERIFY(script->requests.isEmpty());
}

void CustomRepeaterSourcesTest::unreadableListIsKeptBeforeTheFirstSave()
{
    // One source whose list lost its closing bracket.
    const QByteArray broken = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","url":"https://example.com/a.csv",)"
                              R"("repeaters":[]})";
    QVERIFY(writeFile(m_listFile, broken));
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(404, {}); };
    auto sources = sourcesWith(scripted(script));
    QVERIFY(sources->entries().isEmpty());
    QVERIFY(!sources->persistenceError());

    QVERIFY(std::holds_alternative<QUuid>(add(*sources, QStringLiteral("https://example.com/b.csv"))));
    const QStringList kept =
        QDir(QFileInfo(m_listFile).path()).entryList({QStringLiteral("custom-sources.json.unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readFile(QFileInfo(m_listFile).dir().filePath(kept.first())), broken);
    QCOMPARE(sources->persistenceError(),
             std::optional(QStringLiteral("The list of custom sources could not be read; the old file was kept as %1.")
                               .arg(kept.first())));
    QCOMPARE(CustomSourceListFile::read(readFile(m_listFile))->size(), 1);

    // Reported once: the next save neither keeps another copy nor repeats the message.
    sources->clearPersistenceError();
    QVERIFY(std::holds_alternative<QUuid>(add(*sources, QStringLiteral("https://example.com/c.csv"))));
    QVERIFY(!sources->persistenceError());
    QCOMPARE(QDir(QFileInfo(m_listFile).path())
                 .entryList({QStringLiteral("custom-sources.json.unreadable-*")}, QDir::Files)
                 .size(),
             1);
}

void CustomRepeaterSourcesTest::twoProgramsKeepBothChanges()
{
    // The window and the command line, each with the list as it was when it started.
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(404, {}); };
    auto window = sourcesWith(scripted(script));
    auto commandLine = sourcesWith(scripted(script));

    QVERIFY(std::holds_alternative<QUuid>(add(*window, QStringLiteral("https://example.com/a.csv"))));
    QVERIFY(std::holds_alternative<QUuid>(add(*commandLine, QStringLiteral("https://example.com/b.csv"))));
    const QList<QUrl> both{QUrl(QStringLiteral("https://example.com/a.csv")),
                           QUrl(QStringLiteral("https://example.com/b.csv"))};
    QCOMPARE(urlsOf(*CustomSourceListFile::read(readFile(m_listFile))), both);
    QCOMPARE(urlsOf(commandLine->entries()), both);
    // A duplicate is recognised against the other program's addition too.
    QCOMPARE(std::get<QString>(add(*commandLine, QStringLiteral("https://example.com/a.csv"))),
             sourceErrorMessage(SourceError::duplicate));

    // The window removes its source without bringing back what it never saw removed.
    window->removeSource(window->entries().first().id);
    QVERIFY(savesDone(*window));
    QVERIFY(!window->persistenceError());
    QCOMPARE(urlsOf(*CustomSourceListFile::read(readFile(m_listFile))), QList<QUrl>{both.last()});
    QVERIFY(!QFile::exists(CustomRepeaterSources::lockFile(m_listFile)));
}

void CustomRepeaterSourcesTest::lockHeldElsewhereLeavesTheEventLoopRunning()
{
    const QList<CustomRepeaterSource> stored{sourceAt(QUrl(QStringLiteral("https://example.com/a.csv"))),
                                             sourceAt(QUrl(QStringLiteral("https://example.com/b.csv")))};
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write(stored)));
    auto sources = sourcesWith(scripted(std::make_shared<ScriptedDownload>()));

    // Another program holds the list; it lets go from this thread's event loop, which only
    // runs when the save waits for the lock somewhere else.
    QLockFile other(CustomRepeaterSources::lockFile(m_listFile));
    QVERIFY(other.tryLock(0));
    QTimer::singleShot(300, this, [&other] { other.unlock(); });
    sources->removeSource(stored.first().id);
    QCOMPARE(urlsOf(sources->entries()), QList<QUrl>{stored.last().url});
    QVERIFY(savesDone(*sources));
    QVERIFY2(!sources->persistenceError(), qPrintable(sources->persistenceError().value_or(QString())));
    QCOMPARE(urlsOf(*CustomSourceListFile::read(readFile(m_listFile))), QList<QUrl>{stored.last().url});
}

void CustomRepeaterSourcesTest::changesAreSavedInTheOrderAsked()
{
    QList<CustomRepeaterSource> stored;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        stored.append(sourceAt(QUrl(QStringLiteral("https://example.com/%1.csv").arg(name))));
    QVERIFY(writeFile(m_listFile, CustomSourceListFile::write(stored)));
    auto script = std::make_shared<ScriptedDownload>();
    script->answer = [](const HttpRequest &) { return responseWith(404, {}); };

    // Changes asked before the file is read, and one after another without waiting: each
    // applies to the list the one before left, and the window never shows a removed source again.
    auto sources = std::make_unique<CustomRepeaterSources>(scripted(script), config(), m_listFile);
    QList<QList<QUrl>> shown;
    connect(sources.get(), &CustomRepeaterSources::entriesChanged, this,
            [&] { shown.append(urlsOf(sources->entries())); });
    sources->removeSource(stored[0].id);
    QCoro::Task<std::variant<QUuid, QString>> adding = sources->addSource(QStringLiteral("https://example.com/d.csv"));
    sources->removeSource(stored[1].id);
    const auto added = QCoro::waitFor(adding);
    QVERIFY(std::holds_alternative<QUuid>(added));
    QVERIFY(savesDone(*sources));

    const QList<QUrl> expected{stored[2].url, QUrl(QStringLiteral("https://example.com/d.csv"))};
    QCOMPARE(urlsOf(sources->entries()), expected);
    QCOMPARE(urlsOf(*CustomSourceListFile::read(readFile(m_listFile))), expected);
    QVERIFY(!shown.isEmpty());
    for (const QList<QUrl> &urls : std::as_const(shown)) {
        QVERIFY(!urls.contains(stored[0].url));
        QVERIFY(!urls.contains(stored[1].url) || !urls.contains(expected.last()));
    }
}

void CustomRepeaterSourcesTest::fullDiskKeepsTheList()
{
    FullFileSystem disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    const QList<CustomRepeaterSource> entries{sourceAt(QUrl(QStringLiteral("https://example.com/a.csv")),
                                                       {someRepeater(QStringLiteral("custom-A::0"))}, 752000000),
                                              sourceAt(QUrl(QStringLiteral("https://example.com/b.csv")))};
    const QByteArray saved = CustomSourceListFile::write(entries);
    QVERIFY(disk.put(QStringLiteral("custom-sources.json"), saved));
    auto script = std::make_shared<ScriptedDownload>();
    CustomRepeaterSources sources(scripted(script), config(), disk.filePath(QStringLiteral("custom-sources.json")));
    QVERIFY(runTask(sources.waitForLoad()));
    QCOMPARE(sources.entries().size(), 2);
    QVERIFY(disk.fill());

    sources.removeSource(entries.last().id);
    QVERIFY(savesDone(sources));
    QVERIFY2(sources.persistenceError(), "a save to a full disk was reported as done");
    QVERIFY(sources.persistenceError()->startsWith(QStringLiteral("Could not save the source list: ")));
    QCOMPARE(readFile(disk.filePath(QStringLiteral("custom-sources.json"))), saved);
    QCOMPARE(sources.entries().size(), 1);
}

void CustomRepeaterSourcesTest::cliAddListRemove()
{
    // The command line works on the suite's own data folder.
    const QString listFile = AppFolders::applicationSupportFile(QStringLiteral("custom-sources.json"));
    QFile::remove(listFile);
    m_service.setReply(QStringLiteral("/cli/club.csv"), FakeReply::ok(kTwoRepeaters, "text/csv"));
    const QStringList global{QStringLiteral("--service-host"), m_service.hostAndPort(), QStringLiteral("--ca-file"),
                             m_service.caCertificatePath(), QStringLiteral("sources")};
    const QString url = m_service.url(QStringLiteral("/cli/club.csv")).toString();

    TestSupport::CliResult run = TestSupport::runCliServing(global + QStringList{QStringLiteral("add"), url});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QUuid id = QUuid::fromString(QString::fromLatin1(lines[0]));
    QVERIFY(!id.isNull());
    QCOMPARE(lines[0], id.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    QCOMPARE(lines[1], QByteArray("ok 2 repeaters"));
    QCOMPARE(m_service.requests(QStringLiteral("/cli/club.csv")).first().header("User-Agent").left(18),
             QByteArray("Vantoro-macOS/1.0 "));

    run = TestSupport::runCliServing(
        global + QStringList{QStringLiteral("add"), QStringLiteral(" HTTPS") + url.mid(5) + QStringLiteral("#rows ")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err, sourceErrorMessage(SourceError::duplicate).toUtf8() + '\n');

    run = TestSupport::runCliServing(global +
                                     QStringList{QStringLiteral("add"), QStringLiteral("ftp://example.com/a.csv")});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, sourceErrorMessage(SourceError::invalidURL).toUtf8() + '\n');

    run = TestSupport::runCliServing(
        global + QStringList{QStringLiteral("add"), m_service.url(QStringLiteral("/cli/gone.csv")).toString()});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out.trimmed().split('\n').value(1), badServerResponse().toUtf8());
    const QUuid gone = QUuid::fromString(QString::fromLatin1(run.out.split('\n').first()));
    QVERIFY(!gone.isNull());

    run = TestSupport::runCliServing(global + QStringList{QStringLiteral("list")});
    QCOMPARE(run.exitCode, 0);
    QJsonArray list = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(list.size(), 2);
    QJsonObject first = list.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("id")).toString(), QString::fromLatin1(lines[0]));
    QCOMPARE(first.value(QStringLiteral("url")).toString(), url);
    QCOMPARE(first.value(QStringLiteral("repeaters")).toInt(), 2);
    QVERIFY(first.value(QStringLiteral("updated")).toDouble() > 700000000);
    QVERIFY(first.value(QStringLiteral("error")).isNull());
    QVERIFY(list.at(1).toObject().value(QStringLiteral("updated")).isNull());

    run = TestSupport::runCliServing(global + QStringList{QStringLiteral("refresh")});
    QCOMPARE(run.exitCode, 0);
    list = QJsonDocument::fromJson(run.out).array();
    QCOMPARE(list.size(), 2);
    QVERIFY(list.at(0).toObject().value(QStringLiteral("error")).isNull());
    QCOMPARE(list.at(1).toObject().value(QStringLiteral("error")).toString(), badServerResponse());
    QCOMPARE(m_service.requestCount(QStringLiteral("/cli/club.csv")), 2);

    run =
        TestSupport::runCliServing(global + QStringList{QStringLiteral("remove"), gone.toString(QUuid::WithoutBraces)});
    QCOMPARE(run.exitCode, 0);
    run = TestSupport::runCliServing(global + QStringList{QStringLiteral("remove"), QUuid::createUuid().toString()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!run.err.isEmpty());

    const auto stored = CustomSourceListFile::read(readFile(listFile));
    QVERIFY(stored);
    QCOMPARE(stored->size(), 1);
    QCOMPARE(stored->first().id, id);
    QCOMPARE(stored->first().repeaters.size(), 2);
}

QTEST_GUILESS_MAIN(CustomRepeaterSourcesTest)
#include "CustomRepeaterSourcesTest.moc"
