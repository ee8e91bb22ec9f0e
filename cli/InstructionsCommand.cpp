/*
 * Runs the instruction store's start-up once inside a local event loop, then prints the store's
 * root. An error from the store is printed but does not decide the exit code: if a root is present
 * the command still returns 0.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "instructions/RadioInstructionStore.h"
#include "platform/NetworkHttpClient.h"

#include <QEventLoop>

#include <functional>

namespace {

QCoro::Task<> runThen(RadioInstructionStore &store, std::function<void()> done)
{
    co_await store.startInstructions();
    done();
}

} // namespace

int Commands::instructions(CliContext &context, const QStringList &arguments)
{
    if (!arguments.isEmpty()) {
        context.error(QStringLiteral("Usage: vantoro-cli instructions"));
        return CliContext::kUsage;
    }
    NetworkHttpClient http(context.config().caFile);
    if (!http.trustError().isEmpty()) {
        context.error(http.trustError());
        return CliContext::kUsage;
    }
    // Set up as the program sets it up: default offline copy, console lines on standard output.
    RadioInstructionStore store(http.downloadFunction(), context.config());

    QEventLoop loop;
    bool finished = false;
    const std::function<void()> done = [&] {
        finished = true;
        loop.quit();
    };
    auto run = runThen(store, done);
    // The start may finish without suspending, and then quit() has already run with no loop to
    // stop. Entering exec() after that would wait forever, hence the flag.
    if (!finished)
        loop.exec();

    if (store.error())
        context.error(*store.error());
    if (!store.root()) {
        context.error(QStringLiteral("No radio instructions are installed."));
        return CliContext::kRejected;
    }
    context.print(*store.root());
    return 0;
}
