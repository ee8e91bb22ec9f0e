/*
 * Lets several waiters share the end of one download: cancel() only sets the token, while
 * markFinished() releases those suspended in wait().
 */
#include "sources/SourceDownload.h"

#include "platform/CancelToken.h"

#include <QCoroSignal>
#include <QCoroTimer>

#include <chrono>

SourceDownload::SourceDownload(const QUuid &sourceId)
    : m_sourceId(sourceId)
    , m_cancelToken(CancelToken::create())
{}

SourceDownload::~SourceDownload() = default;

bool SourceDownload::isCancelled() const
{
    return m_cancelToken->isCancelled();
}

void SourceDownload::cancel()
{
    m_cancelToken->cancel();
}

QCoro::Task<> SourceDownload::wait()
{
    // Held in the coroutine's frame, so the object outlives its other owners until the wait ends.
    const std::shared_ptr<SourceDownload> keepAlive = shared_from_this();
    if (m_finished) {
        // Waiters always resume from the event loop, never inside their own call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return;
    }
    co_await qCoro(this, &SourceDownload::finished);
}

void SourceDownload::markFinished()
{
    if (m_finished)
        return;
    // Set before the signal, so a wait() begun by a handler sees the finished state.
    m_finished = true;
    Q_EMIT finished();
}
