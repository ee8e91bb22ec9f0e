#pragma once

#include "core/CancellationCheck.h"
#include "core/RepeaterSearchOutcome.h"
#include "core/RepeaterSelection.h"

#include <QObject>

#include <functional>
#include <memory>

// Runs one kind of search with a delay (debounce) on a background thread and hands only the
// newest search's outcome back. A new schedule() cancels the previous search, whether it is
// still waiting or already working; a result that arrives after a newer schedule() is
// dropped by the generation check even when the work ignored its cancellation.
//
// Lives on the main thread: schedule() and apply run there; work runs on the global thread
// pool and must only read what it captured by value. Pending work never keeps the scheduler
// alive: once it is destroyed, its running work is cancelled and nothing is applied.
class RepeaterSearchScheduler : public QObject
{
    Q_OBJECT
public:
    // isCancelled turns true once the search is superseded or the scheduler is gone; long work
    // asks it now and then and may return anything (or throw) once it does, as the result is
    // dropped. An exception thrown otherwise reaches apply as a failure with its message.
    using Work = std::function<RepeaterSelection(const CancellationCheck &isCancelled)>;
    using Apply = std::function<void(const RepeaterSearchOutcome &outcome)>;

    explicit RepeaterSearchScheduler(QObject *parent = nullptr);
    ~RepeaterSearchScheduler() override;

    // Returns at once. After delayNanoseconds (0: as soon as the main thread is free) work
    // starts on a background thread; apply gets its outcome on the main thread if this call
    // is still the newest by then. apply runs at most once per call.
    void schedule(quint64 delayNanoseconds, Work work, Apply apply);

    // Number of schedule() calls so far: the newest call's number.
    qint64 generation() const { return m_generation; }
    // A call is waiting for its delay or working and may still be applied.
    bool hasTask() const { return m_task != nullptr; }

private:
    struct Task;

    void startWork(qint64 generation);
    void finishWork(qint64 generation);
    void cancelTask();

    std::unique_ptr<Task> m_task;
    qint64 m_generation = 0;
};
