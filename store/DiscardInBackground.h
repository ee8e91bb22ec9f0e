#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

// Freeing a hundred thousand records or sites takes long enough to be seen; the thread pool
// does it instead. Shared texts and lists count their references atomically, so the last
// release may happen on any thread.
template <typename T> void discardInBackground(T value)
{
    const QFuture<void> disposal = QtConcurrent::run([discarded = std::move(value)] { Q_UNUSED(discarded); });
    Q_UNUSED(disposal);
}
