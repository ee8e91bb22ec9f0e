/*
 * Opens a store session for a command and turns the store's coroutine tasks into blocking calls.
 * The cached data has finished loading by the time a caller gets the store, so it can be queried
 * at once.
 */
#include "cli/CliStore.h"

#include "cli/CliContext.h"
#include "store/RepeaterData.h"

#include <QEventLoop>

#include <functional>

namespace {

QCoro::Task<> awaitThen(QCoro::Task<> task, std::function<void()> done)
{
    co_await task;
    done();
}

} // namespace

std::unique_ptr<CliStore> CliStore::create(const CliContext &context)
{
    QString error;
    std::unique_ptr<StoreSession> session = StoreSession::create(context.config(), &error);
    if (!session) {
        context.error(error);
        return nullptr;
    }
    // Commands work on the cached data, as the program's windows do once it has landed.
    wait(session->store().data().waitForLoad());
    return std::unique_ptr<CliStore>(new CliStore(std::move(session)));
}

void CliStore::wait(QCoro::Task<> task)
{
    QEventLoop loop;
    bool finished = false;
    std::function<void()> done = [&] {
        finished = true;
        loop.quit();
    };
    auto waiter = awaitThen(std::move(task), done);
    // A task that never suspends has already run done by now. Its quit() came before exec() and
    // has no effect on it, so entering the loop then would wait forever.
    if (!finished)
        loop.exec();
}
