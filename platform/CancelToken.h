#pragma once

#include <QObject>

#include <memory>

// A flag shared between whoever starts an asynchronous operation and whoever may want to stop
// it. Main thread only. Hold it in a std::shared_ptr (see CancelToken::create) so both sides
// can keep it alive for as long as they need it; cancel() is idempotent.
class CancelToken : public QObject
{
    Q_OBJECT

public:
    static std::shared_ptr<CancelToken> create();

    bool isCancelled() const { return m_cancelled; }

    // Sets the flag and emits cancelled() the first time only.
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
