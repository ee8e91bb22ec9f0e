/*
 * Downloads the instruction archive, unpacks it into a new folder and publishes that folder as the
 * root; a stored copy of the last good archive stands in while there is no root. The refresh
 * coroutine drives these steps, and the unpacking and file work run as pool jobs on copied
 * arguments. The store may be destroyed during any wait of a refresh, so the coroutine checks its
 * weak pointer before it touches a member again, and a shared flag tells unpacking jobs to stop.
 */
#include "instructions/RadioInstructionStore.h"

#include "platform/AppFolders.h"
#include "platform/AtomicFile.h"
#include "platform/CancelToken.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using InstructionArchive::ExtractError;
using StopFlag = std::shared_ptr<std::atomic_bool>;

ExtractError cancelledError()
{
    return {ExtractError::Kind::cancelled, InstructionArchive::Check::archiveSize,
            QStringLiteral("The radio instructions were not unpacked because the program is closing.")};
}

// Runs on the store's pool with copies of everything it needs.
RadioInstructionStore::Installation unpack(const QByteArray &archive, const QString &folder, const StopFlag &stop)
{
    // The folder path is filled in even when unpacking fails, so callers must look at ok() before
    // using it.
    RadioInstructionStore::Installation result;
    result.folder = folder;
    std::optional<ExtractError> failure;
    // The flag is read before the folder is made, so a job still queued when the store goes away
    // creates nothing on disk.
    if (stop->load())
        failure = cancelledError();
    else if (!QDir().mkpath(folder))
        failure = ExtractError{
            ExtractError::Kind::fileSystem, InstructionArchive::Check::archiveSize,
            QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder))};
    else
        failure = InstructionArchive::extractArchive(archive, folder, [stop] { return stop->load(); });
    if (failure) {
        // A half-unpacked folder must never be shown; failing to remove it changes nothing.
        QDir(folder).removeRecursively();
        result.failure = std::move(failure);
    }
    return result;
}

std::optional<QByteArray> readArchiveFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Anything longer is refused by the archive reader; do not hold it in memory.
    if (file.size() > RadioInstructionStore::kMaxArchiveBytes)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a read error, so the error state decides whether
    // these bytes are complete.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

RadioInstructionStore::RadioInstructionStore(HttpDownload download, const AppConfig &config, QString offlineCopy,
                                             Console console, QObject *parent)
    : QObject(parent)
    , m_download(std::move(download))
    , m_endpoints(config.serviceHost)
    , m_offlineCopy(offlineCopy.isEmpty() ? AppFolders::applicationSupportFile(kOfflineCopyName)
                                          : std::move(offlineCopy))
    , m_console(std::move(console))
{
    // A single thread turns the pool into a queue: unpacking, reading and saving the offline copy
    // run one after another.
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
}

RadioInstructionStore::~RadioInstructionStore()
{
    // The flag must be raised before the members are destroyed: the pool's destructor waits for
    // its jobs, and a long unpacking would otherwise hold up the closing thread.
    m_destroyed->store(true);
    if (m_downloadCancel)
        m_downloadCancel->cancel();
}

QCoro::Task<> RadioInstructionStore::startInstructions()
{
    if (m_started)
        co_return;
    // Set before anything is awaited, so that concurrent first calls start one refresh.
    m_started = true;
    co_await refreshInstructions();
}

QCoro::Task<> RadioInstructionStore::refreshInstructions()
{
    if (m_loading)
        co_return;
    setLoading(true);
    setError(std::nullopt);

    QPointer<RadioInstructionStore> self(this);
    // Kept in this frame: the fetch may need its function object for as long as it runs.
    const HttpDownload download = m_download;
    HttpRequest request(m_endpoints.radioInstructions());
    request.cachePolicy = HttpRequest::CachePolicy::reloadIgnoringLocalAndRemoteCache;
    request.timeoutMs = kDownloadTimeoutMs;
    request.setHeader("Cache-Control", "no-cache");
    request.maxBodyBytes = kMaxArchiveBytes;
    m_downloadCancel = CancelToken::create();
    request.cancelToken = m_downloadCancel;

    HttpResult result = co_await download(std::move(request));
    if (!self)
        co_return;
    m_downloadCancel.reset();

    if (result.isSuccess()) {
        const QByteArray archive = std::exchange(result.response().body, {});
        const Installation installed = co_await installArchive(archive);
        if (!self)
            co_return;
        // Only an archive that unpacked is saved, so a broken download cannot replace a good
        // offline copy; it falls through to the code below instead.
        if (installed.ok()) {
            // The root is published before the save, so the instructions are available while the
            // copy is written and stay installed if writing fails.
            setRoot(installed.folder);
            const std::optional<QString> saveFailure = co_await saveOfflineCopy(archive);
            if (!self)
                co_return;
            if (saveFailure)
                setError(QString(kSaveFailedPrefix) + *saveFailure);
            setLoading(false);
            co_return;
        }
    }

    // The offline copy only stands in while nothing is installed.
    if (!m_root) {
        const std::optional<QByteArray> copy = co_await readOfflineCopy();
        if (!self)
            co_return;
        if (copy) {
            const Installation installed = co_await installArchive(*copy);
            if (!self)
                co_return;
            if (installed.ok())
                setRoot(installed.folder);
        }
    }
    // Reached after a failed download and after one that would not unpack, and written even when
    // the offline copy has just been installed. Loading ends last, so no new refresh overlaps this
    // one.
    m_console.writeLine(kDownloadFailedLine);
    setLoading(false);
}

QCoro::Task<RadioInstructionStore::Installation> RadioInstructionStore::installArchive(QByteArray archive)
{
    // A new UUID for each installation keeps unpacking away from the folder the root points to, so
    // removing a failed one leaves the installed pages alone.
    const QString folder =
        QDir(AppFolders::temporary())
            .filePath(QString(kFolderPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    co_return co_await QtConcurrent::run(&m_pool, unpack, std::move(archive), folder, m_destroyed);
}

QCoro::Task<std::optional<QByteArray>> RadioInstructionStore::readOfflineCopy()
{
    co_return co_await QtConcurrent::run(&m_pool, readArchiveFile, m_offlineCopy);
}

QCoro::Task<std::optional<QString>> RadioInstructionStore::saveOfflineCopy(QByteArray archive)
{
    co_return co_await QtConcurrent::run(&m_pool, AtomicFile::write, m_offlineCopy, std::move(archive));
}

void RadioInstructionStore::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged();
}

void RadioInstructionStore::setRoot(const std::optional<QString> &root)
{
    m_root = root;
    emit rootChanged();
}

void RadioInstructionStore::setError(const std::optional<QString> &error)
{
    m_error = error;
    emit errorChanged();
}
