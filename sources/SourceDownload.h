#pragma once

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <memory>

class CancelToken;

// The running download of one custom source, shared by everyone who asked for it: a second
// refresh of the same source gets this same object instead of a new download. Main thread only.
// Always finishes: after success, failure, cancellation, or when its list is gone.
// Owned through std::shared_ptr (std::make_shared): wait() keeps it alive while it waits.
class SourceDownload : public QObject, public std::enable_shared_from_this<SourceDownload>
{
    Q_OBJECT

public:
    explicit SourceDownload(const QUuid &sourceId);
    ~SourceDownload() override;

    const QUuid &sourceId() const { return m_sourceId; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const;
    // Stops the download; the source's repeaters and message stay as they were.
    void cancel();
    const std::shared_ptr<CancelToken> &cancelToken() const { return m_cancelToken; }

    // Completes once the download has finished (at once when it already has), always from the
    // event loop. Keeps the object alive while it waits.
    QCoro::Task<> wait();

    // Called once by the download itself when it is over.
    void markFinished();

Q_SIGNALS:
    void finished();

private:
    QUuid m_sourceId;
    std::shared_ptr<CancelToken> m_cancelToken;
    bool m_finished = false;
};
