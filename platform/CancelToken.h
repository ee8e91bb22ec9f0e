#pragma once

#include <QObject>

#include <atomic>
#include <memory>

// A flag shared between whoever starts an asynchronous operation and whoever may want to stop
// it, possibly on different threads: isCancelled() and cancel() may be called from any thread.
// Hold it in a std::shared_ptr (see CancelToken::create) so both sides can keep it alive for
// as long as they need it; cancel() is idempotent.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    static std::shared_ptr<CancelToken> create();

    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Sets the flag and emits cancelled() the first time only, even when threads race.
    void cancel();

signals:
    // Emitted on the thread that cancelled first; receivers living on other threads get it
    // through their event loop (the default connection type).
    void cancelled();

private:
    std::atomic_bool m_cancelled{false};
};
