/*
 * Runs RadioInstructionStore, and the command-line program's instructions command, against a local
 * fake HTTP service, then checks the disk, the store's state and the console lines. init() gives
 * every test a fresh folder and clears the replies, requests and lines left by the one before. A
 * test then sets the reply for one path, makes a store and runs its coroutines to the end with
 * finishTask(). The archives are built in memory and carry a word in their start page, so an
 * installed folder shows which archive it came from. Stores install into the shared temporary
 * directory, which cleanup() empties of their folders.
 */
#include "instructions/RadioInstructionStore.h"
#include "platform/NetworkHttpClient.h"
#include "support/StoreFixture.h"
#include "support/ZipBuilder.h"
#include "tools/FakeDovrelService.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::finishTask;

namespace {

const QString kPath = QStringLiteral("/api/repeaters/v1/radios");
// Compared as a whole line, so a cause added to the console text would fail the tests.
const QString kFailedLine = QStringLiteral("Could not download radio instructions");
// Expected content of base.data.js. None of the archives here contains that file, so finding it
// shows that the installation itself wrote it.
const QByteArray kBaseData = "// Parameters supplied by Vantoro.\n";

// Instruction pages whose start page names `edition`, so tests can tell archives apart.
QByteArray instructionArchive(const QByteArray &edition)
{
    ZipBuilder zip;
    zip.addFile("index.html", "<html><body>" + edition + "</body></html>");
    // This archive has an entry for the folder itself, while archiveWithoutIndex() names a file in
    // radios/ without one.
    zip.addFolder("radios/");
    zip.addFile("radios/ft-60.html", "<p>Press and hold MONI.</p>", 0);
    zip.addFile("style.css", "body { font-family: sans-serif; }");
    return zip.build();
}

// Passes most checks and writes files before the reader finds no start page.
QByteArray archiveWithoutIndex()
{
    ZipBuilder zip;
    zip.addFile("start.html", "<html></html>");
    zip.addFile("radios/ft-60.html", "<p>no start page</p>");
    return zip.build();
}

// A missing or unreadable file gives an empty array, so a comparison with real content fails for
// it without a separate check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders first. A failed write ends the whole test program through
// qFatal(), so no test goes on with half of its setup.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The installation folders in the temporary folder `temporary`.
QStringList installationFolders(const QString &temporary = QDir::tempPath())
{
    // Returns bare folder names, sorted, so callers have to join them with the temporary folder
    // before opening anything.
    return QDir(temporary).entryList({QStringLiteral("RadioInstructions-*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// An answer that comes after `delayMs` whatever happened to the caller meanwhile.
QCoro::Task<HttpResult> lateReply(QByteArray body, int delayMs)
{
    // With a delay of 0 the coroutine runs to its end without suspending, so the caller has the
    // answer at once. The body is taken by value because a reference might not outlive the wait.
    if (delayMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    HttpResponse response;
    response.statusCode = 200;
    response.body = std::move(body);
    co_return response;
}

} // namespace

class RadioInstructionStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void goodDownloadInstallsAndKeepsOfflineCopy();
    void startRunsOnce();
    void refreshWhileLoadingIsIgnored();
    void loadingCoversTheRefresh();
    void failedDownloadWithoutOfflineCopy_data();
    void failedDownloadWithoutOfflineCopy();
    void failedDownloadFallsBackToOfflineCopy_data();
    void failedDownloadFallsBackToOfflineCopy();
    void rejectedOfflineCopyInstallsNothing();
    void failedRetryKeepsInstalledFolder_data();
    void failedRetryKeepsInstalledFolder();
    void newDownloadReplacesRootAndOfflineCopy();
    void unsavableOfflineCopyIsReported();
    void destroyedStoreChangesNothing_data();
    void destroyedStoreChangesNothing();

    void cliInstallsAndPrintsFolder();
    void cliFallsBackAndFails();
    void cliRejectsArguments();

private:
    // Every store made here talks to the fake service and appends its console lines to m_lines.
    std::unique_ptr<RadioInstructionStore> makeStore(const QString &offlineCopy);
    std::unique_ptr<RadioInstructionStore> makeStore() { return makeStore(m_offlineCopy); }
    QProcess *startCli(const QTemporaryDir &home, const QStringList &arguments = {QStringLiteral("instructions")});

    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_offlineCopy;
    // Shared with the console function of each store, which holds its own pointer. The list
    // therefore outlives any store or coroutine that may still write to it.
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
    // Owns the processes started by startCli() until cleanup(), so the raw pointers that it
    // returns stay valid for the whole test.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void RadioInstructionStoreTest::initTestCase()
{
    const QString problem = m_service.start();
    // If this fails, Qt Test runs none of the tests, which all rely on the service.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

void RadioInstructionStoreTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The folders in this path do not exist yet, so a store has to create them before it can save
    // the copy.
    m_offlineCopy = m_folder->filePath(QStringLiteral("support/Vantoro/radio-instructions.zip"));
    m_service.clearReplies();
    m_service.clearRequests();
    // Emptied in place and not replaced, as console functions may hold a pointer to this same
    // list.
    m_lines->clear();
}

// Qt Test calls this after each test, also after a failed one, so folders left by one test do not
// upset the folder counts of the next. The name pattern matches the folders of any process, so no
// other store should be using this temporary directory during a run.
void RadioInstructionStoreTest::cleanup()
{
    for (const QString &name : installationFolders())
        QDir(QDir::temp().filePath(name)).removeRecursively();
    // Only the test of the default location writes here. A copy left behind would be there as a
    // fallback for a later store that uses this location.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/Vantoro/radio-instructions.zip"));
    // Destroying a QProcess kills its program if it is still running.
    m_processes.clear();
}

std::unique_ptr<RadioInstructionStore> RadioInstructionStoreTest::makeStore(const QString &offlineCopy)
{
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service.hostAndPort();
    // The console function captures this pointer and not the test object, so it stays usable for
    // as long as the store keeps it.
    const std::shared_ptr<QStringList> lines = m_lines;
    return std::make_unique<RadioInstructionStore>(m_http->downloadFunction(), config, offlineCopy,
                                                   Console([lines](const QString &line) { lines->append(line); }));
}

// Covers the whole path of one good download: a single plain GET, the unpacked folder, the added
// data file and the byte-for-byte offline copy.
void RadioInstructionStoreTest::goodDownloadInstallsAndKeepsOfflineCopy()
{
    const QByteArray archive = instructionArchive("first");
    m_service.setReply(kPath, FakeReply::ok(archive, "application/zip"));
    // The program's own choice of offline copy: the data folder.
    const auto store = makeStore(QString());
    const QString defaultCopy =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Vantoro/radio-instructions.zip";
    QCOMPARE(store->offlineCopy(), defaultCopy);
    QVERIFY(!store->root());
    QVERIFY(m_service.requests().isEmpty()); // nothing happens before the start

    QVERIFY(finishTask(store->startInstructions()));

    QCOMPARE(m_service.requests().size(), 1);
    const RecordedRequest &request = m_service.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, kPath);
    QVERIFY(!request.url.hasQuery());
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));

    QVERIFY(store->root());
    const QFileInfo root(*store->root());
    // absolutePath() gives the parent, so this checks that the folder lies directly in the
    // temporary directory.
    QCOMPARE(root.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The name ends in a UUID in capitals and without braces, such as
    // RadioInstructions-0123ABCD-4567-89AB-CDEF-0123456789AB. Lower-case digits would not match.
    QVERIFY2(QRegularExpression(QStringLiteral("^RadioInstructions-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                 .match(root.fileName())
                 .hasMatch(),
             qPrintable(root.fileName()));
    QCOMPARE(readFile(root.filePath() + "/index.html"), QByteArray("<html><body>first</body></html>"));
    QCOMPARE(readFile(root.filePath() + "/radios/ft-60.html"), QByteArray("<p>Press and hold MONI.</p>"));
    QCOMPARE(readFile(root.filePath() + "/base.data.js"), kBaseData);
    QCOMPARE(readFile(defaultCopy), archive);
    QVERIFY(!store->error());
    QVERIFY(!store->loading());
    QVERIFY(m_lines->isEmpty());
}

void RadioInstructionStoreTest::startRunsOnce()
{
    FakeReply reply = FakeReply::ok(instructionArchive("once"));
    // Keeps the first refresh open long enough for the second start to come in the middle of it.
    reply.delayMs = 300;
    m_service.setReply(kPath, reply);
    const auto store = makeStore();

    // The shell and a window starting at the same moment share one refresh.
    QCoro::Task<> first = store->startInstructions();
    QVERIFY(store->started());
    QVERIFY(finishTask(store->startInstructions(), 1000));
    // Still loading here means that the second start returned without waiting for the first one.
    QVERIFY(store->loading());
    QVERIFY(finishTask(std::move(first)));
    QVERIFY(store->root());
    const QString root = *store->root();

    // A start after the first has finished does nothing either: the request count stays at 1 and
    // the folder is the same.
    QVERIFY(finishTask(store->startInstructions()));
    QCOMPARE(m_service.requestCount(kPath), 1);
    QCOMPARE(*store->root(), root);

    // A retry is not a start: it downloads again.
    QVERIFY(finishTask(store->refreshInstructions()));
    QCOMPARE(m_service.requestCount(kPath), 2);
}

// Unlike startInstructions(), a refresh may be repeated, but not while another one is running. The
// second call has to finish within its one-second limit without sending a request.
void RadioInstructionStoreTest::refreshWhileLoadingIsIgnored()
{
    FakeReply reply = FakeReply::ok(instructionArchive("slow"));
    reply.delayMs = 300;
    m_service.setReply(kPath, reply);
    const auto store = makeStore();
    QSignalSpy loadingSpy(store.get(), &RadioInstructionStore::loadingChanged);

    QCoro::Task<> running = store->refreshInstructions();
    QVERIFY(store->loading());
    QVERIFY(finishTask(store->refreshInstructions(), 1000));
    // The one signal so far is the running refresh switching loading on; it has not been switched
    // off yet.
    QCOMPARE(loadingSpy.size(), 1); // the ignored call touched nothing
    QVERIFY(finishTask(std::move(running)));
    QCOMPARE(m_service.requestCount(kPath), 1);
    QVERIFY(store->root());
}

void RadioInstructionStoreTest::loadingCoversTheRefresh()
{
    FakeReply reply = FakeReply::ok(instructionArchive("watched"));
    reply.delayMs = 200;
    m_service.setReply(kPath, reply);
    const auto store = makeStore();

    // What each change signal saw, in order.
    QStringList seen;
    connect(store.get(), &RadioInstructionStore::loadingChanged, this,
            [&] { seen << QStringLiteral("loading=%1").arg(store->loading()); });
    // A failed QVERIFY only leaves the lambda it stands in, but it still marks the test as failed.
    connect(store.get(), &RadioInstructionStore::rootChanged, this, [&] {
        seen << QStringLiteral("root");
        // The folder is complete before anyone is told about it.
        QVERIFY(QFile::exists(*store->root() + "/index.html"));
        // This file is not in the archive, so the check also covers the step that comes after
        // unpacking.
        QVERIFY(QFile::exists(*store->root() + "/base.data.js"));
    });
    connect(store.get(), &RadioInstructionStore::errorChanged, this,
            [&] { seen << QStringLiteral("error=%1").arg(store->error().value_or(QStringLiteral("none"))); });

    QVERIFY(finishTask(store->refreshInstructions()));
    // The error is cleared at the start of every refresh, and its signal fires even if there was
    // none before. The root has to come before loading goes off, so whoever waits for the end of
    // loading finds the new folder in place.
    QCOMPARE(seen, (QStringList{"loading=1", "error=none", "root", "loading=0"}));
    QCOMPARE(readFile(m_offlineCopy), instructionArchive("watched"));

    // A failed refresh toggles it as well.
    seen.clear();
    m_service.setReply(kPath, FakeReply::withStatus(503));
    QVERIFY(finishTask(store->refreshInstructions()));
    // Same order without the root, since a failed download must not announce a folder.
    QCOMPARE(seen, (QStringList{"loading=1", "error=none", "loading=0"}));
}

// The rows fail at different stages: by the status, during the transfer, or only when a complete
// answer is unpacked. The test expects the same result from all of them.
void RadioInstructionStoreTest::failedDownloadWithoutOfflineCopy_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("404") << FakeReply::withStatus(404, "Not Found");
    QTest::newRow("500") << FakeReply::withStatus(500, "Internal Server Error");
    QTest::newRow("304 is not a success") << FakeReply::withStatus(304);
    QTest::newRow("connection dropped") << FakeReply::dropped();
    // The reply is built by a lambda called on the spot, because the cut has to be set on an
    // object that ok() has already filled in.
    QTest::newRow("body cut short") << [] {
        FakeReply reply = FakeReply::ok(instructionArchive("cut"));
        reply.truncateBodyAt = 40;
        return reply;
    }();
    QTest::newRow("archive without index.html") << FakeReply::ok(archiveWithoutIndex());
    QTest::newRow("not an archive") << FakeReply::ok("<html>maintenance</html>", "text/html");
    QTest::newRow("empty body") << FakeReply::ok({});
}

void RadioInstructionStoreTest::failedDownloadWithoutOfflineCopy()
{
    QFETCH(FakeReply, reply);
    m_service.setReply(kPath, reply);
    const auto store = makeStore();

    QVERIFY(finishTask(store->startInstructions()));

    QVERIFY(!store->root());
    QVERIFY(!store->loading());
    // A failed download is reported on the console only; error() stays empty.
    QVERIFY(!store->error());
    QCOMPARE(*m_lines, QStringList{kFailedLine});
    // A rejected archive leaves no folder behind, and is never kept as the offline copy.
    QCOMPARE(installationFolders(), QStringList());
    QVERIFY(!QFile::exists(m_offlineCopy));
}

void RadioInstructionStoreTest::failedDownloadFallsBackToOfflineCopy_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("404") << FakeReply::withStatus(404);
    QTest::newRow("connection dropped") << FakeReply::dropped();
    QTest::newRow("archive without index.html") << FakeReply::ok(archiveWithoutIndex());
    // Starts with the signature of a zip entry, so a look at the first bytes alone would not
    // reject it. The space after \x04 is needed: a b directly behind it would be read as another
    // digit of the escape.
    QTest::newRow("not an archive") << FakeReply::ok("PK\x03\x04 broken");
}

void RadioInstructionStoreTest::failedDownloadFallsBackToOfflineCopy()
{
    QFETCH(FakeReply, reply);
    const QByteArray earlier = instructionArchive("from an earlier run");
    // Has to be written before the start, as the store turns to the copy in the same run in which
    // the download fails.
    writeFile(m_offlineCopy, earlier);
    m_service.setReply(kPath, reply);
    const auto store = makeStore();

    QVERIFY(finishTask(store->startInstructions()));

    QVERIFY(store->root());
    QCOMPARE(readFile(*store->root() + "/index.html"), QByteArray("<html><body>from an earlier run</body></html>"));
    QCOMPARE(readFile(*store->root() + "/base.data.js"), kBaseData);
    // Exactly one folder means that a rejected download has cleared away whatever it had already
    // unpacked.
    QCOMPARE(installationFolders(), QStringList{QFileInfo(*store->root()).fileName()});
    QVERIFY(!store->error());
    QVERIFY(!store->loading());
    QCOMPARE(*m_lines, QStringList{kFailedLine});
    // The copy that was just installed from must still be there unchanged for the next failure.
    QCOMPARE(readFile(m_offlineCopy), earlier);
}

// Both sources fail here, first the download and then the copy. The rejected copy adds no console
// line and no error, leaves no folder, and stays on the disk as it was.
void RadioInstructionStoreTest::rejectedOfflineCopyInstallsNothing()
{
    writeFile(m_offlineCopy, archiveWithoutIndex());
    m_service.setReply(kPath, FakeReply::withStatus(404));
    const auto store = makeStore();

    QVERIFY(finishTask(store->startInstructions()));

    QVERIFY(!store->root());
    QVERIFY(!store->error());
    QCOMPARE(*m_lines, QStringList{kFailedLine});
    QCOMPARE(installationFolders(), QStringList());
    QCOMPARE(readFile(m_offlineCopy), archiveWithoutIndex());
}

void RadioInstructionStoreTest::failedRetryKeepsInstalledFolder_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("500") << FakeReply::withStatus(500);
    QTest::newRow("archive without index.html") << FakeReply::ok(archiveWithoutIndex());
}

void RadioInstructionStoreTest::failedRetryKeepsInstalledFolder()
{
    QFETCH(FakeReply, reply);
    m_service.setReply(kPath, FakeReply::ok(instructionArchive("installed")));
    const auto store = makeStore();
    QVERIFY(finishTask(store->startInstructions()));
    QVERIFY(store->root());
    const QString root = *store->root();

    // While something is installed the offline copy is not even read: a different one on
    // disk must not replace what is shown.
    const QByteArray otherCopy = instructionArchive("other copy");
    // Overwrites the copy that the first download has just saved. If the store fell back to it,
    // the start page would say "other copy".
    writeFile(m_offlineCopy, otherCopy);
    m_service.setReply(kPath, reply);
    QSignalSpy rootSpy(store.get(), &RadioInstructionStore::rootChanged);
    QVERIFY(finishTask(store->refreshInstructions()));

    // Not even a signal with the same root is allowed, as listeners would take it for a new
    // folder.
    QCOMPARE(rootSpy.size(), 0);
    QCOMPARE(*store->root(), root);
    QCOMPARE(readFile(root + "/index.html"), QByteArray("<html><body>installed</body></html>"));
    QCOMPARE(installationFolders(), QStringList{QFileInfo(root).fileName()});
    QCOMPARE(readFile(m_offlineCopy), otherCopy);
    QVERIFY(!store->error());
    QCOMPARE(*m_lines, QStringList{kFailedLine});
}

void RadioInstructionStoreTest::newDownloadReplacesRootAndOfflineCopy()
{
    m_service.setReply(kPath, FakeReply::ok(instructionArchive("one")));
    const auto store = makeStore();
    QVERIFY(finishTask(store->refreshInstructions()));
    // Without a root this gives an empty string, which the next check reports as a failure;
    // dereferencing an empty optional would be undefined.
    const QString first = store->root().value_or(QString());
    QVERIFY(!first.isEmpty());

    const QByteArray second = instructionArchive("two");
    m_service.setReply(kPath, FakeReply::ok(second));
    QVERIFY(finishTask(store->refreshInstructions()));

    QVERIFY(store->root());
    QVERIFY(*store->root() != first);
    QCOMPARE(readFile(*store->root() + "/index.html"), QByteArray("<html><body>two</body></html>"));
    // The earlier folder stays: a window may still show its pages.
    QCOMPARE(readFile(first + "/index.html"), QByteArray("<html><body>one</body></html>"));
    QCOMPARE(readFile(m_offlineCopy), second);
    QVERIFY(m_lines->isEmpty());
}

// Saving the copy and installing the pages are separate: the pages are shown even though the copy
// fails, and the failure goes to error() and not to the console.
void RadioInstructionStoreTest::unsavableOfflineCopyIsReported()
{
    // A file where the copy's folder should be: the folder cannot be created.
    writeFile(m_folder->filePath("blocked"), "not a folder");
    const QString offlineCopy = m_folder->filePath(QStringLiteral("blocked/Vantoro/radio-instructions.zip"));
    m_service.setReply(kPath, FakeReply::ok(instructionArchive("shown anyway")));
    const auto store = makeStore(offlineCopy);

    QVERIFY(finishTask(store->startInstructions()));

    QVERIFY(store->root());
    QCOMPARE(readFile(*store->root() + "/index.html"), QByteArray("<html><body>shown anyway</body></html>"));
    QVERIFY(store->error());
    const QString prefix = QStringLiteral("Instructions downloaded, but the offline copy could not be saved: ");
    QVERIFY2(store->error()->startsWith(prefix), qPrintable(*store->error()));
    // The reason after the prefix depends on the system, so only its presence is checked.
    QVERIFY(store->error()->size() > prefix.size() + 5);
    QVERIFY(m_lines->isEmpty());

    // The message belongs to that refresh only.
    m_service.setReply(kPath, FakeReply::withStatus(404));
    // The pages stay installed and this download fails, so the empty error can only come from the
    // clearing at the start of the refresh.
    QVERIFY(finishTask(store->refreshInstructions()));
    QVERIFY(!store->error());
}

void RadioInstructionStoreTest::destroyedStoreChangesNothing_data()
{
    QTest::addColumn<int>("replyDelayMs");
    // The download is still waiting when the store is destroyed.
    QTest::newRow("during the download") << 100;
    // lateReply() does not suspend without a delay, so the store already has the archive when
    // startInstructions() first gives control back.
    QTest::newRow("during the unpacking") << 0;
}

void RadioInstructionStoreTest::destroyedStoreChangesNothing()
{
    QFETCH(int, replyDelayMs);
    // A download that ignores cancellation and answers even after the store is gone; many
    // entries keep the unpacking busy for a while.
    ZipBuilder zip;
    zip.addFile("index.html", "<html></html>");
    // 1500 pages of 2000 bytes make about 3 MB to write.
    for (int i = 0; i < 1500; ++i)
        zip.addFile(QByteArray("pages/page-") + QByteArray::number(i) + ".html", QByteArray(2000, 'x'));
    const QByteArray archive = zip.build();
    // Stands in for the HTTP client, which lets the answer arrive whether or not anyone still
    // wants it.
    const HttpDownload download = [archive, replyDelayMs](HttpRequest) { return lateReply(archive, replyDelayMs); };
    const std::shared_ptr<QStringList> lines = m_lines;
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service.hostAndPort();
    auto store = std::make_unique<RadioInstructionStore>(
        download, config, m_offlineCopy, Console([lines](const QString &line) { lines->append(line); }));
    bool rootSet = false;
    connect(store.get(), &RadioInstructionStore::rootChanged, this, [&] { rootSet = true; });

    // The task outlives the store on purpose. After store.reset() the coroutine still has to run
    // to its end, without using the store's members, setting a root, printing a line or saving a
    // copy.
    QCoro::Task<> running = store->startInstructions();
    store.reset();
    QVERIFY(finishTask(std::move(running)));

    QVERIFY(!rootSet);
    QVERIFY(m_lines->isEmpty());
    QVERIFY(!QFile::exists(m_offlineCopy));
    // An unpacking cut short by the closing store leaves no half-written folder.
    QCOMPARE(installationFolders(), QStringList());
}

// Starts the command-line program against the fake service with its files kept inside `home`.
// XDG_DATA_HOME moves the offline copy and TMPDIR the installation folders, so neither the user's
// own data nor the folders counted by other tests are touched.
QProcess *RadioInstructionStoreTest::startCli(const QTemporaryDir &home, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    process->setProcessEnvironment(environment);
    // The temporary folder has to exist before the program creates its installation folder in it.
    // The data folder is not created here, as that is up to the program.
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    // The options for the service go in front of the command, whose own arguments come last.
    process->start(QStringLiteral(VANTORO_CLI_PATH),
                   QStringList{QStringLiteral("--service-host"), m_service.hostAndPort(), QStringLiteral("--ca-file"),
                               m_service.caCertificatePath()} +
                       arguments);
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

void RadioInstructionStoreTest::cliInstallsAndPrintsFolder()
{
    QTemporaryDir home;
    const QByteArray archive = instructionArchive("cli");
    m_service.setReply(kPath, FakeReply::ok(archive));

    QProcess *process = startCli(home);
    QVERIFY(process->waitForStarted());
    // The fake service answers from this thread's event loop while the program runs.
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 60000);
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 0);
    QCOMPARE(process->readAllStandardError(), QByteArray());

    const QString out = QString::fromUtf8(process->readAllStandardOutput());
    const QStringList folders = installationFolders(home.filePath(QStringLiteral("tmp")));
    QCOMPARE(folders.size(), 1);
    const QString root = QDir(home.filePath(QStringLiteral("tmp"))).filePath(folders.first());
    // The whole output has to be the path and one newline, so any extra line on standard output
    // fails the test.
    QCOMPARE(out, root + u'\n');
    QCOMPARE(readFile(root + "/index.html"), QByteArray("<html><body>cli</body></html>"));
    QCOMPARE(readFile(home.filePath(QStringLiteral("data/Vantoro/radio-instructions.zip"))), archive);
    QCOMPARE(m_service.requests(kPath).size(), 1);
    QCOMPARE(m_service.requests(kPath).first().header("Cache-Control"), QByteArray("no-cache"));
}

// Two runs share one `home`: the first finds no offline copy, the second finds the one written in
// between.
void RadioInstructionStoreTest::cliFallsBackAndFails()
{
    QTemporaryDir home;
    m_service.setReply(kPath, FakeReply::withStatus(404));

    // Nothing to fall back on.
    QProcess *process = startCli(home);
    QVERIFY(process->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 60000);
    QCOMPARE(process->exitCode(), 1);
    // The line about the failed download goes to standard output, while the final message goes to
    // standard error.
    QCOMPARE(process->readAllStandardOutput(), (kFailedLine + u'\n').toUtf8());
    QCOMPARE(process->readAllStandardError(), QByteArray("No radio instructions are installed.\n"));
    QCOMPARE(installationFolders(home.filePath(QStringLiteral("tmp"))), QStringList());

    // The offline copy of an earlier run stands in.
    writeFile(home.filePath(QStringLiteral("data/Vantoro/radio-instructions.zip")), instructionArchive("kept"));
    process = startCli(home);
    QVERIFY(process->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 60000);
    QCOMPARE(process->exitCode(), 0);
    const QStringList lines = QString::fromUtf8(process->readAllStandardOutput()).split(u'\n');
    // The output is the failed line and then the path, each with a newline. Splitting
    // "line\npath\n" gives three parts, the last of them empty.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], kFailedLine);
    QCOMPARE(readFile(lines[1] + "/index.html"), QByteArray("<html><body>kept</body></html>"));
    QCOMPARE(lines[2], QString());
}

void RadioInstructionStoreTest::cliRejectsArguments()
{
    QTemporaryDir home;
    QProcess *process = startCli(home, {QStringLiteral("instructions"), QStringLiteral("extra")});
    QVERIFY(process->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(process->state(), QProcess::NotRunning, 60000);
    // Differs from the 1 that cliFallsBackAndFails() expects when nothing is installed, so a
    // caller can tell the two cases apart.
    QCOMPARE(process->exitCode(), 64);
    // The arguments are judged before anything is downloaded.
    QCOMPARE(m_service.requestCount(kPath), 0);
}

// Provides a QCoreApplication without a display; its event loop drives the fake service, the
// coroutines and the polling in these tests.
QTEST_GUILESS_MAIN(RadioInstructionStoreTest)
#include "RadioInstructionStoreTest.moc"
