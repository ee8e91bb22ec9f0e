/*
 * Lists, adds, removes or refreshes custom repeater sources, one action per run. The asynchronous
 * work of the source list is made synchronous here: runToEnd holds a local event loop open until a
 * task is done. The list is loaded before the action starts, and download and saving errors are
 * read from it after the wait.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "platform/NetworkHttpClient.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/CustomSourceListFile.h"
#include "sources/SourceDownload.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>

namespace {

// The source was added (or refreshed) but its download or its saving failed.
constexpr int kDownloadFailed = 2;

const QString kUsage = QStringLiteral("Usage: vantoro-cli sources list | add URL | remove ID | refresh");

// Errors are kept apart from the entries and joined here by id. A source with no error, or with no
// update time, gets null so that each object has the same keys.
QByteArray listJson(const CustomRepeaterSources &sources)
{
    QJsonArray list;
    for (const CustomRepeaterSource &entry : sources.entries()) {
        QJsonObject object;
        object.insert(QStringLiteral("id"), CustomSourceListFile::idText(entry.id));
        object.insert(QStringLiteral("url"), entry.url.toString(QUrl::FullyEncoded));
        object.insert(QStringLiteral("repeaters"), entry.repeaters.size());
        object.insert(QStringLiteral("updated"), entry.updated ? QJsonValue(*entry.updated) : QJsonValue());
        const auto error = sources.errors().constFind(entry.id);
        object.insert(QStringLiteral("error"), error != sources.errors().cend() ? QJsonValue(*error) : QJsonValue());
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

// Takes the task by value so that the coroutine keeps it across the wait. done is needed besides
// quit(), because a task that ends at once does so before runToEnd enters its loop.
QCoro::Task<> quitWhenDone(QCoro::Task<> task, std::shared_ptr<bool> done, QEventLoop *loop)
{
    co_await task;
    *done = true;
    loop->quit();
}

// Runs the event loop until the task has finished.
void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    auto done = std::make_shared<bool>(false);
    quitWhenDone(std::move(task), done, &loop);
    if (!*done)
        loop.exec();
}

// The coroutine holds the shared pointer, so the download lives until its wait ends. A null
// pointer counts as already finished.
QCoro::Task<> waitFor(std::shared_ptr<SourceDownload> download)
{
    if (!download)
        co_return;
    QCoro::Task<> waiting = download->wait();
    co_await waiting;
}

int listSources(CliContext &context, CustomRepeaterSources &sources)
{
    context.printRaw(listJson(sources));
    return 0;
}

int addSource(CliContext &context, CustomRepeaterSources &sources, const QString &urlText)
{
    const std::variant<QUuid, QString> added = QCoro::waitFor(sources.addSource(urlText));
    if (const QString *failure = std::get_if<QString>(&added)) {
        context.error(*failure);
        return CliContext::kRejected;
    }
    const QUuid id = std::get<QUuid>(added);
    // Printed before the download, so the id is known even if the steps below fail.
    context.print(CustomSourceListFile::idText(id));
    runToEnd(waitFor(sources.refreshSource(id)));

    const auto error = sources.errors().constFind(id);
    if (error != sources.errors().cend()) {
        context.print(*error);
        return kDownloadFailed;
    }
    for (const CustomRepeaterSource &entry : sources.entries()) {
        if (entry.id == id)
            context.print(QStringLiteral("ok %1 repeaters").arg(entry.repeaters.size()));
    }
    // Saving is checked last, so an "ok" line can be followed by a failure code.
    if (sources.persistenceError()) {
        context.error(*sources.persistenceError());
        return kDownloadFailed;
    }
    return 0;
}

int removeSource(CliContext &context, CustomRepeaterSources &sources, const QString &idText)
{
    // Text that is not a UUID becomes the null id and is refused without searching the list.
    const QUuid id = QUuid::fromString(idText);
    const bool known = !id.isNull() && std::any_of(sources.entries().cbegin(), sources.entries().cend(),
                                                   [&](const CustomRepeaterSource &entry) { return entry.id == id; });
    if (!known) {
        context.error(QStringLiteral("No custom source has the id \"%1\".").arg(idText));
        return CliContext::kRejected;
    }
    sources.removeSource(id);
    // Returning before pending saves are over could end the program before the change is written,
    // and the error would be read too early.
    runToEnd(sources.waitForSaves());
    if (sources.persistenceError()) {
        context.error(*sources.persistenceError());
        return CliContext::kRejected;
    }
    return 0;
}

int refreshSources(CliContext &context, CustomRepeaterSources &sources)
{
    runToEnd(sources.refreshAll());
    // Download errors show in each object's "error" value and leave the exit code at 0; only a
    // saving error changes it.
    context.printRaw(listJson(sources));
    if (sources.persistenceError()) {
        context.error(*sources.persistenceError());
        return kDownloadFailed;
    }
    return 0;
}

} // namespace

int Commands::sources(CliContext &context, const QStringList &arguments)
{
    const QString action = arguments.value(0);
    // add and remove need one operand, the others none. With no arguments the count 0 does not
    // match 1, so the usage text follows.
    const qsizetype expected = (action == u"add" || action == u"remove") ? 2 : 1;
    const QStringList actions{QStringLiteral("list"), QStringLiteral("add"), QStringLiteral("remove"),
                              QStringLiteral("refresh")};
    if (arguments.size() != expected || !actions.contains(action)) {
        context.error(kUsage);
        return CliContext::kUsage;
    }

    NetworkHttpClient client(context.config().caFile);
    if (!client.trustError().isEmpty()) {
        context.error(client.trustError());
        return CliContext::kUsage;
    }
    // Declared after client, so it is destroyed first, while the client that supplied its download
    // function still exists.
    CustomRepeaterSources sources(client.downloadFunction(), context.config());
    runToEnd(sources.waitForLoad());

    if (action == u"list")
        return listSources(context, sources);
    if (action == u"add")
        return addSource(context, sources, arguments.at(1));
    if (action == u"remove")
        return removeSource(context, sources, arguments.at(1));
    return refreshSources(context, sources);
}
