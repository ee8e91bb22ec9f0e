#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace TestSupport {

namespace detail {
template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out, QPointer<QEventLoop> loop)
{
    *out = co_await task;
    if (loop)
        loop->quit();
}
} // namespace detail

// Runs the event loop until the task has finished; nothing when it takes longer than timeoutMs.
template <typename T> std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    auto out = std::make_shared<std::optional<T>>();
    QEventLoop loop;
    detail::storeResult(std::move(task), out, QPointer<QEventLoop>(&loop));
    if (!out->has_value()) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *out;
}

} // namespace TestSupport
