/*
 * Tests how RepeaterSearchScheduler delays, replaces, cancels and delivers searches. A case hands
 * schedule() a delay in nanoseconds, a work function that runs on the global thread pool, and an
 * apply function that receives the outcome on the main thread. The work functions record what
 * happened in a WorkLog shared with the pool thread, while Applied gathers outcomes on the main
 * thread. Since results arrive through the event loop, the cases spin it with QTRY macros and then
 * call drain() to show that nothing further turns up.
 */
#include "core/RepeaterSearchScheduler.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace {

constexpr quint64 kMillisecond = 1000000; // in nanoseconds

// The id is the marker by which a test tells which call produced an outcome; the other fields keep
// their defaults.
MacRepeaterList listNamed(const QString &id)
{
    MacRepeater r;
    r.id = id;
    return {r};
}

// What the work of one schedule() call did, shared with its background thread.
struct WorkLog {
    // Atomic because the pool thread writes it while the test thread polls it. One log may serve
    // several calls, and then this counts the runs of them all.
    std::atomic<int> runs = 0;
    std::atomic<bool> started = false;
    // Set when the work leaves its loop, so true means the work itself noticed the cancellation.
    std::atomic<bool> sawCancellation = false;
    QSemaphore release; // for work that waits to be let go
};

// Work that returns at once.
RepeaterSearchScheduler::Work quickWork(const std::shared_ptr<WorkLog> &log, const QString &id)
{
    // The lambda holds its own reference to the log, so the log stays valid even if the test
    // function has returned before the work ends.
    return [log, id](const CancellationCheck &) {
        ++log->runs;
        return listNamed(id);
    };
}

// Work that runs until it is cancelled (or 20 s have passed, so a fault cannot hang the run).
RepeaterSearchScheduler::Work workUntilCancelled(const std::shared_ptr<WorkLog> &log, const QString &id)
{
    return [log, id](const CancellationCheck &isCancelled) {
        ++log->runs;
        log->started = true;
        QElapsedTimer clock;
        clock.start();
        // Polling once a millisecond keeps the reaction to a cancellation short without using up a
        // core.
        while (!isCancelled() && clock.elapsed() < 20000)
            QThread::msleep(1);
        // Asks again instead of assuming a cancellation, so that leaving the loop through the time
        // limit is recorded as false and the waiting test fails.
        log->sawCancellation = isCancelled();
        return listNamed(id);
    };
}

// Work that ignores cancellation and ends only when the test releases it.
RepeaterSearchScheduler::Work workUntilReleased(const std::shared_ptr<WorkLog> &log, const QString &id)
{
    return [log, id](const CancellationCheck &) {
        ++log->runs;
        log->started = true;
        // A semaphore counts, so a release that comes before this line is not lost. After 20 s the
        // work goes on without one, and the pool cannot stay blocked for good.
        log->release.tryAcquire(1, 20000);
        return listNamed(id);
    };
}

// Collects every outcome handed to apply, in order.
struct Applied {
    // Has no lock: this relies on apply being called on the main thread, where the tests read the
    // list.
    QList<RepeaterSearchOutcome> outcomes;
    RepeaterSearchScheduler::Apply apply()
    {
        // Captures this, so the Applied object must stay alive and in place for as long as an
        // outcome can still be delivered.
        return [this](const RepeaterSearchOutcome &outcome) { outcomes.append(outcome); };
    }
    // Gives a null string when nothing has arrived or the last outcome holds no repeaters, as
    // after a failure, so a comparison fails instead of reading past an empty list.
    QString lastID() const
    {
        return outcomes.isEmpty() || outcomes.last().repeaters().isEmpty() ? QString()
                                                                           : outcomes.last().repeaters().first().id;
    }
};

// Lets every background task end and delivers what they posted to the main thread.
void drain()
{
    // Waiting has to come first: a task still running could otherwise post its result after the
    // events had been processed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class RepeaterSearchSchedulerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The limit is only ever raised, so a machine with more cores keeps its larger pool.
    void initTestCase()
    {
        // Some cases hold two works running at once; a one-core machine would queue the second.
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(2, QThreadPool::globalInstance()->maxThreadCount()));
    }
    // Runs after each test function and data row, so work left over from one case cannot occupy
    // the pool or post events during the next.
    void cleanup() { drain(); }

    // The first call is due at 350 ms but is replaced at about 100 ms, so the second should run at
    // about 450 ms, a full delay after it was made.
    void debounceReplacesThePendingCall()
    {
        RepeaterSearchScheduler scheduler;
        Applied applied;
        auto first = std::make_shared<WorkLog>();
        auto second = std::make_shared<WorkLog>();
        QElapsedTimer sinceSecond;
        scheduler.schedule(350 * kMillisecond, quickWork(first, QStringLiteral("first")), applied.apply());
        // With the scheduler as context object, the timer is dropped if the scheduler dies first,
        // so the captured references are not used after an early return.
        QTimer::singleShot(100, &scheduler, [&] {
            sinceSecond.start();
            scheduler.schedule(350 * kMillisecond, quickWork(second, QStringLiteral("second")), applied.apply());
        });
        QTRY_COMPARE_WITH_TIMEOUT(applied.outcomes.size(), 1, 10000);
        // Measured from the second call. Had it inherited the first call's deadline, only about
        // 250 ms would have passed here.
        QVERIFY2(sinceSecond.elapsed() >= 350, qPrintable(QString::number(sinceSecond.elapsed())));
        QCOMPARE(applied.lastID(), QStringLiteral("second"));
        QVERIFY(applied.outcomes.first().succeeded());
        // The replaced call must not have run at all; dropping its result would not be enough.
        QCOMPARE(first->runs.load(), 0);
        QCOMPARE(second->runs.load(), 1);
        // The generation goes up by one for each schedule() call, including calls that are
        // replaced before they run.
        QCOMPARE(scheduler.generation(), 2);
        QVERIFY(!scheduler.hasTask());
        // Gives a late second outcome the chance to arrive before the count is checked again.
        drain();
        QCOMPARE(applied.outcomes.size(), 1);
    }

    void zeroDelayWaitsForTheMainThread()
    {
        RepeaterSearchScheduler scheduler;
        Applied applied;
        auto log = std::make_shared<WorkLog>();
        scheduler.schedule(0, quickWork(log, QStringLiteral("now")), applied.apply());
        // schedule() returned without starting anything; the event loop starts the work.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(log->runs.load(), 0);
        // A call that is still waiting counts as a task, even though no work has begun.
        QVERIFY(scheduler.hasTask());
        QTRY_COMPARE(applied.outcomes.size(), 1);
        QCOMPARE(applied.lastID(), QStringLiteral("now"));
        QCOMPARE(log->runs.load(), 1);
    }

    void aNewCallCancelsRunningWork()
    {
        RepeaterSearchScheduler scheduler;
        Applied applied;
        auto running = std::make_shared<WorkLog>();
        auto newer = std::make_shared<WorkLog>();
        scheduler.schedule(0, workUntilCancelled(running, QStringLiteral("stale")), applied.apply());
        // The work must be running before the next call is made. Otherwise that call would replace
        // it while it waits, and sawCancellation would never become true.
        QTRY_VERIFY(running->started.load());
        scheduler.schedule(0, quickWork(newer, QStringLiteral("fresh")), applied.apply());
        QTRY_VERIFY(running->sawCancellation.load());
        QTRY_COMPARE(applied.outcomes.size(), 1);
        QCOMPARE(applied.lastID(), QStringLiteral("fresh"));
        // The cancelled work still returns its "stale" list; the count must stay at one after that
        // has been delivered.
        drain();
        QCOMPARE(applied.outcomes.size(), 1);
    }

    void resultOfSupersededWorkIsDropped_data()
    {
        QTest::addColumn<bool>("staleFinishesFirst");
        QTest::newRow("stale work ends before the newer one") << true;
        QTest::newRow("stale work ends after the newer one") << false;
    }
    // Both works are held by semaphores, so the test decides which ends first. This needs two pool
    // threads, which initTestCase() provides.
    void resultOfSupersededWorkIsDropped()
    {
        QFETCH(bool, staleFinishesFirst);
        RepeaterSearchScheduler scheduler;
        Applied applied;
        auto stale = std::make_shared<WorkLog>();
        auto newer = std::make_shared<WorkLog>();
        // Neither work looks at its cancellation.
        scheduler.schedule(0, workUntilReleased(stale, QStringLiteral("stale")), applied.apply());
        QTRY_VERIFY(stale->started.load());
        scheduler.schedule(0, workUntilReleased(newer, QStringLiteral("fresh")), applied.apply());
        QTRY_VERIFY(newer->started.load());

        (staleFinishesFirst ? stale : newer)->release.release();
        // Wait for the first to end (the pool then has only the other one left).
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 1);
        // Both works were running, so an active count of 1 means the released one has ended. A
        // stale result must leave the list empty once events are processed; a fresh one must
        // arrive while the stale work is still held.
        if (staleFinishesFirst) {
            QCoreApplication::processEvents();
            QVERIFY(applied.outcomes.isEmpty());
        } else {
            QTRY_COMPARE(applied.outcomes.size(), 1);
        }

        (staleFinishesFirst ? newer : stale)->release.release();
        // The other work was released just before this; without that, drain() would block until
        // the 20 s limit of tryAcquire().
        drain();
        QTRY_COMPARE(applied.outcomes.size(), 1);
        QCOMPARE(applied.lastID(), QStringLiteral("fresh"));
    }

    // An exception thrown on the pool thread must not escape there. It becomes an outcome whose
    // error() is the text of what() and whose list is empty.
    void failureOfTheNewestCallReachesApply()
    {
        RepeaterSearchScheduler scheduler;
        Applied applied;
        scheduler.schedule(
            0, [](const CancellationCheck &) -> MacRepeaterList { throw std::runtime_error("index unreadable"); },
            applied.apply());
        QTRY_COMPARE(applied.outcomes.size(), 1);
        QVERIFY(!applied.outcomes.first().succeeded());
        QCOMPARE(applied.outcomes.first().error(), QStringLiteral("index unreadable"));
        QVERIFY(applied.outcomes.first().repeaters().isEmpty());

        // A failure of a superseded call is dropped like its result.
        auto log = std::make_shared<WorkLog>();
        scheduler.schedule(
            0,
            [log](const CancellationCheck &isCancelled) -> MacRepeaterList {
                log->started = true;
                // Leaves the loop through cancellation, which the next schedule() call brings
                // about, so the exception is thrown by work already superseded.
                while (!isCancelled())
                    QThread::msleep(1);
                throw std::runtime_error("cancelled");
            },
            applied.apply());
        QTRY_VERIFY(log->started.load());
        scheduler.schedule(0, quickWork(std::make_shared<WorkLog>(), QStringLiteral("fresh")), applied.apply());
        // The two are the first failure and "fresh"; a superseded failure that got through would
        // make three.
        QTRY_COMPARE(applied.outcomes.size(), 2);
        drain();
        QCOMPARE(applied.outcomes.size(), 2);
        QVERIFY(applied.outcomes.last().succeeded());
        QCOMPARE(applied.lastID(), QStringLiteral("fresh"));
    }

    void destroyedWhileWorkRuns()
    {
        Applied applied;
        auto log = std::make_shared<WorkLog>();
        auto *scheduler = new RepeaterSearchScheduler;
        scheduler->schedule(0, workUntilCancelled(log, QStringLiteral("orphan")), applied.apply());
        // Deleting before the work has started would test the waiting state instead, which
        // destroyedWhileWaiting() covers.
        QTRY_VERIFY(log->started.load());
        delete scheduler;
        // Its work is told to stop, and what it returns goes nowhere.
        QTRY_VERIFY(log->sawCancellation.load());
        drain();
        QVERIFY(applied.outcomes.isEmpty());
    }

    void destroyedWhileWaiting()
    {
        Applied applied;
        auto log = std::make_shared<WorkLog>();
        auto *scheduler = new RepeaterSearchScheduler;
        scheduler->schedule(50 * kMillisecond, quickWork(log, QStringLiteral("orphan")), applied.apply());
        // The event loop has not run since schedule(), so the delay is certainly still pending
        // here.
        delete scheduler;
        // A witness with the same delay, scheduled later: once it has applied, the destroyed
        // scheduler's delay has long run out.
        RepeaterSearchScheduler witness;
        Applied witnessed;
        witness.schedule(50 * kMillisecond, quickWork(std::make_shared<WorkLog>(), QStringLiteral("w")),
                         witnessed.apply());
        QTRY_COMPARE(witnessed.outcomes.size(), 1);
        drain();
        // The work must not even have started, which is stricter than having its result dropped.
        QCOMPARE(log->runs.load(), 0);
        QVERIFY(applied.outcomes.isEmpty());
    }

    // The loop never returns to the event loop, so each call replaces one that is still waiting.
    // Of 1000 calls sharing one log, the last alone runs, giving one run and the id "1000".
    void manyCallsInQuickSuccession()
    {
        RepeaterSearchScheduler scheduler;
        Applied applied;
        auto log = std::make_shared<WorkLog>();
        for (int i = 1; i <= 1000; ++i)
            scheduler.schedule(0, quickWork(log, QString::number(i)), applied.apply());
        QCOMPARE(scheduler.generation(), 1000);
        QTRY_COMPARE(applied.outcomes.size(), 1);
        drain();
        QCOMPARE(applied.outcomes.size(), 1);
        QCOMPARE(applied.lastID(), QStringLiteral("1000"));
        QCOMPARE(log->runs.load(), 1);
    }

    // The first apply schedules from inside itself and the second deletes the scheduler that is
    // calling it, so the scheduler must not touch its own members after apply returns.
    void applyMayScheduleAgainOrDestroyTheScheduler()
    {
        // QPointer turns null when the object is deleted, which gives the test something to wait
        // for without touching a dangling pointer.
        QPointer<RepeaterSearchScheduler> scheduler = new RepeaterSearchScheduler;
        QStringList seen;
        scheduler->schedule(0, quickWork(std::make_shared<WorkLog>(), QStringLiteral("one")),
                            [&](const RepeaterSearchOutcome &outcome) {
                                seen << outcome.repeaters().first().id;
                                scheduler->schedule(0, quickWork(std::make_shared<WorkLog>(), QStringLiteral("two")),
                                                    [&](const RepeaterSearchOutcome &again) {
                                                        seen << again.repeaters().first().id;
                                                        delete scheduler.data();
                                                    });
                            });
        QTRY_VERIFY(scheduler.isNull());
        QCOMPARE(seen, (QStringList{"one", "two"}));
    }
};

QTEST_GUILESS_MAIN(RepeaterSearchSchedulerTest)
#include "RepeaterSearchSchedulerTest.moc"
