/*
 * Checks CancelToken across threads: a cancel reaches a receiver on another thread, a polling
 * worker sees the flag, and racing cancels emit the signal once. Waits for threads end after ten
 * seconds, so a broken token fails the test instead of hanging it.
 */
#include "platform/CancelToken.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

class CancelTokenTest : public QObject
{
    Q_OBJECT

private slots:
    void aCancelOnAnotherThreadReachesThisThread();
    void anotherThreadSeesACancelFromThisThread();
    void racingCancelsSignalOnce();
};

void CancelTokenTest::aCancelOnAnotherThreadReachesThisThread()
{
    const std::shared_ptr<CancelToken> token = CancelToken::create();
    QObject receiver;
    int deliveries = 0;
    QThread *deliveredOn = nullptr;
    // The receiver lives on the test thread, so a signal emitted elsewhere is queued and the plain
    // int is touched by this thread alone.
    connect(token.get(), &CancelToken::cancelled, &receiver, [&] {
        ++deliveries;
        deliveredOn = QThread::currentThread();
    });

    std::unique_ptr<QThread> canceller(QThread::create([token] { token->cancel(); }));
    canceller->start();
    QVERIFY(canceller->wait(10000));
    QVERIFY(token->isCancelled());
    // Delivery needs the event loop, which QTRY_COMPARE runs while it waits.
    QTRY_COMPARE(deliveries, 1);
    QCOMPARE(deliveredOn, QThread::currentThread());
}

void CancelTokenTest::anotherThreadSeesACancelFromThisThread()
{
    const std::shared_ptr<CancelToken> token = CancelToken::create();
    std::atomic_bool started = false;
    // Polls the flag the way long work on a pool thread does.
    std::unique_ptr<QThread> worker(QThread::create([token, &started] {
        started = true;
        while (!token->isCancelled()) {
        }
    }));
    worker->start();
    // Cancel only once the worker runs, so that the change happens during its polling.
    QTRY_VERIFY(started.load());
    token->cancel();
    const bool stopped = worker->wait(10000);
    // Destroying a QThread that still runs aborts the program.
    if (!stopped)
        worker->terminate();
    QVERIFY2(stopped, "the worker never saw the cancel");
}

void CancelTokenTest::racingCancelsSignalOnce()
{
    for (int round = 0; round < 100; ++round) {
        const std::shared_ptr<CancelToken> token = CancelToken::create();
        std::atomic_int emitted = 0;
        // Direct calls run on whichever thread emits, hence the atomic counter.
        connect(
            token.get(), &CancelToken::cancelled, token.get(), [&emitted] { ++emitted; }, Qt::DirectConnection);
        std::atomic_bool go = false;
        const auto cancelWhenTold = [&] {
            // Holds both threads back so that three cancels start close together.
            while (!go) {
            }
            token->cancel();
        };
        std::unique_ptr<QThread> first(QThread::create(cancelWhenTold));
        std::unique_ptr<QThread> second(QThread::create(cancelWhenTold));
        first->start();
        second->start();
        go = true;
        token->cancel();
        QVERIFY(first->wait(10000));
        QVERIFY(second->wait(10000));
        QCOMPARE(emitted.load(), 1);
    }
}

QTEST_GUILESS_MAIN(CancelTokenTest)
#include "CancelTokenTest.moc"
