#include "sources/CustomSourceListAccess.h"

#include "platform/AtomicFile.h"
#include "sources/CustomSourceListFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

#include <deque>

#include <utility>

namespace {

// Waiting longer than this for another program's change of the list means it hangs.
constexpr int kLockWaitMs = 5000;

using Stamp = std::pair<qint64, qint64>;

// Size and time of the file; {-1, -1} when there is none.
Stamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {-1, -1};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

QString lockFailure(const QLockFile &lock)
{
    if (lock.error() == QLockFile::LockFailedError)
        return QStringLiteral("The list of custom sources is being changed by another program; try again.");
    return QStringLiteral("The lock file of the list of custom sources could not be created.");
}

// Nothing when the file cannot be read or does not hold a list.
std::optional<QList<CustomRepeaterSource>> readListFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped rather than read: a list holding a large source is a hundred megabytes.
    const qint64 size = file.size();
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        std::optional<QList<CustomRepeaterSource>> list = CustomSourceListFile::read(QByteArrayView(mapped, size));
        file.unmap(const_cast<uchar *>(mapped));
        return list;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return CustomSourceListFile::read(bytes);
}

} // namespace

// What the jobs share. The queue is guarded by its mutex; the rest is only ever used by one
// job at a time, as the one drainer runs them in order.
struct CustomSourceListAccess::State {
    QMutex queueMutex;
    std::deque<std::function<void(State &)>> queue;
    bool draining = false;

    QString listFile;
    QList<CustomRepeaterSource> entries;
    // Of the list file as this program last read or wrote it.
    Stamp knownStamp{-1, -1};
    // The file held a list that could not be read; it is kept aside before the next save.
    bool unreadable = false;

    Outcome load()
    {
        if (!QFileInfo::exists(listFile))
            return {};
        if (std::optional<QList<CustomRepeaterSource>> read = readListFile(listFile)) {
            entries = std::move(*read);
            knownStamp = stampOf(listFile);
        } else {
            unreadable = true;
        }
        return Outcome{entries, std::nullopt, false, std::nullopt};
    }

    // With the lock held: moves an unreadable list file aside (once) so a save cannot lose it.
    std::optional<QString> keepUnreadableFile(Outcome &outcome)
    {
        if (!unreadable)
            return std::nullopt;
        const QFileInfo info(listFile);
        const QString kept = info.fileName() + QStringLiteral(".unreadable-") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (info.exists() && !QFile::rename(listFile, info.dir().filePath(kept)))
            return QStringLiteral(
                       "The unreadable list of custom sources could not be kept as \"%1\"; it was not overwritten.")
                .arg(kept);
        unreadable = false;
        outcome.keptUnreadable =
            QStringLiteral("The list of custom sources could not be read; the old file was kept as %1.").arg(kept);
        return std::nullopt;
    }

    // Nothing, or why the change was not saved (outcome.refused tells a refusal).
    std::optional<QString> save(const Change &change, Outcome &outcome)
    {
        const QString folder = QFileInfo(listFile).absolutePath();
        if (!QDir().mkpath(folder))
            return QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder));
        QLockFile lock(lockFile(listFile));
        if (!lock.tryLock(kLockWaitMs))
            return lockFailure(lock);

        QList<CustomRepeaterSource> changed = entries;
        if (stampOf(listFile) != knownStamp && QFileInfo::exists(listFile)) {
            // Another program saved the list since this one last read or wrote it.
            if (std::optional<QList<CustomRepeaterSource>> current = readListFile(listFile))
                changed = std::move(*current);
            else
                unreadable = true;
        }
        if (std::optional<QString> refusal = change(changed)) {
            outcome.refused = true;
            return refusal;
        }
        if (std::optional<QString> failure = keepUnreadableFile(outcome))
            return failure;
        if (std::optional<QString> failure = AtomicFile::write(listFile, CustomSourceListFile::write(changed)))
            return failure;
        knownStamp = stampOf(listFile);
        entries = std::move(changed);
        return std::nullopt;
    }

    Outcome run(const Change &change, bool keptOnFailure)
    {
        Outcome outcome;
        outcome.failure = save(change, outcome);
        if (outcome.failure && !outcome.refused && keptOnFailure) {
            // Holds for this program all the same; the file keeps the old list until a later save.
            change(entries);
        }
        outcome.entries = entries;
        return outcome;
    }
};

CustomSourceListAccess::CustomSourceListAccess(QString listFile)
    : m_listFile(std::move(listFile))
    , m_state(std::make_shared<State>())
{
    m_state->listFile = m_listFile;
    m_load = enqueue([](State &state) { return state.load(); });
}

QFuture<CustomSourceListAccess::Outcome> CustomSourceListAccess::change(Change change, bool keptOnFailure)
{
    return enqueue(
        [change = std::move(change), keptOnFailure](State &state) { return state.run(change, keptOnFailure); });
}

QFuture<CustomSourceListAccess::Outcome> CustomSourceListAccess::enqueue(std::function<Outcome(State &)> job)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    m_last = QFuture<void>(future);
    const std::shared_ptr<State> state = m_state;
    {
        const QMutexLocker locker(&state->queueMutex);
        state->queue.push_back([promise, job = std::move(job)](State &state) {
            promise->start();
            promise->addResult(job(state));
            promise->finish();
        });
        if (state->draining)
            return future;
        state->draining = true;
    }
    // One drainer at a time runs the jobs in order; it ends when the queue is empty.
    QThreadPool::globalInstance()->start([state] {
        for (;;) {
            std::function<void(State &)> next;
            {
                const QMutexLocker locker(&state->queueMutex);
                if (state->queue.empty()) {
                    state->draining = false;
                    return;
                }
                next = std::move(state->queue.front());
                state->queue.pop_front();
            }
            next(*state);
        }
    });
    return future;
}

QString CustomSourceListAccess::lockFile(const QString &listFile)
{
    return listFile + QStringLiteral(".lock");
}
