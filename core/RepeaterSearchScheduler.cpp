#include "core/RepeaterSearchScheduler.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <exception>

struct RepeaterSearchScheduler::Task {
    qint64 generation = 0;
    Work work;
    Apply apply;
    QTimer *timer = nullptr;                                  // while waiting
    QFutureWatcher<RepeaterSearchOutcome> *watcher = nullptr; // while working
    QFuture<RepeaterSearchOutcome> future;
};

namespace {

// Timers count whole milliseconds; rounding up keeps the wait at least as long as asked.
int delayMilliseconds(quint64 nanoseconds)
{
    const quint64 milliseconds = nanoseconds / 1000000 + (nanoseconds % 1000000 != 0 ? 1 : 0);
    return milliseconds > quint64(INT_MAX) ? INT_MAX : static_cast<int>(milliseconds);
}

} // namespace

RepeaterSearchScheduler::RepeaterSearchScheduler(QObject *parent)
    : QObject(parent)
{}

RepeaterSearchScheduler::~RepeaterSearchScheduler()
{
    cancelTask();
}

void RepeaterSearchScheduler::schedule(quint64 delayNanoseconds, Work work, Apply apply)
{
    cancelTask();
    const qint64 generation = ++m_generation;

    auto task = std::make_unique<Task>();
    task->generation = generation;
    task->work = std::move(work);
    task->apply = std::move(apply);
    // A zero delay still goes through the event loop, so schedule() returns before any work
    // starts and a call right after it supersedes it.
    task->timer = new QTimer;
    task->timer->setSingleShot(true);
    task->timer->setTimerType(Qt::PreciseTimer);
    connect(task->timer, &QTimer::timeout, this, [this, generation] { startWork(generation); });
    task->timer->start(delayMilliseconds(delayNanoseconds));
    m_task = std::move(task);
}

void RepeaterSearchScheduler::startWork(qint64 generation)
{
    if (!m_task || m_task->generation != generation)
        return;
    Task &task = *m_task;
    task.timer->deleteLater();
    task.timer = nullptr;

    task.future = QtConcurrent::run([work = std::move(task.work)](QPromise<RepeaterSearchOutcome> &promise) {
        const CancellationCheck isCancelled = [&promise] { return promise.isCanceled(); };
        try {
            promise.addResult(RepeaterSearchOutcome::success(work(isCancelled)));
        } catch (const std::exception &error) {
            promise.addResult(RepeaterSearchOutcome::failure(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            promise.addResult(RepeaterSearchOutcome::failure(QStringLiteral("The search failed.")));
        }
    });
    task.watcher = new QFutureWatcher<RepeaterSearchOutcome>;
    connect(task.watcher, &QFutureWatcherBase::finished, this, [this, generation] { finishWork(generation); });
    task.watcher->setFuture(task.future);
}

void RepeaterSearchScheduler::finishWork(qint64 generation)
{
    if (!m_task || m_task->generation != generation || m_generation != generation)
        return;
    const std::unique_ptr<Task> task = std::move(m_task);
    task->watcher->deleteLater(); // we are inside its signal
    if (task->future.isCanceled())
        return;
    const RepeaterSearchOutcome outcome = task->future.resultCount() > 0
                                              ? task->future.result()
                                              : RepeaterSearchOutcome::failure(QStringLiteral("The search failed."));
    // Last: apply may schedule again or even destroy this scheduler.
    const Apply apply = std::move(task->apply);
    apply(outcome);
}

void RepeaterSearchScheduler::cancelTask()
{
    if (!m_task)
        return;
    const std::unique_ptr<Task> task = std::move(m_task);
    if (task->timer) {
        task->timer->stop();
        task->timer->deleteLater();
    }
    if (task->watcher) {
        disconnect(task->watcher, nullptr, this, nullptr);
        task->watcher->deleteLater();
    }
    // Tells running work to stop early; whatever it still delivers is never looked at.
    task->future.cancel();
}
