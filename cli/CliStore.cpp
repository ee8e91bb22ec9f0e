#include "cli/CliStore.h"

#include "cli/CliContext.h"

#include <QEventLoop>

#include <functional>

namespace {

QCoro::Task<> awaitThen(QCoro::Task<> task, std::function<void()> done)
{
    co_await task;
    done();
}

} // namespace

CliStore::CliStore(const AppConfig &config)
    : m_http(config.caFile)
{
    m_store = std::make_unique<MacRepeaterStore>(m_http, m_settings, config);
}

std::unique_ptr<CliStore> CliStore::create(const CliContext &context)
{
    std::unique_ptr<CliStore> session(new CliStore(context.config()));
    if (!session->m_http.trustError().isEmpty()) {
        context.error(session->m_http.trustError());
        return nullptr;
    }
    return session;
}

void CliStore::wait(QCoro::Task<> task)
{
    QEventLoop loop;
    bool finished = false;
    // Named, not a temporary: GCC 12 may destroy a temporary coroutine argument twice.
    std::function<void()> done = [&] {
        finished = true;
        loop.quit();
    };
    auto waiter = awaitThen(std::move(task), done);
    if (!finished)
        loop.exec();
}
