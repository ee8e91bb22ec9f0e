/*
 * Asks the store for the user's position once and prints it as JSON. The request ends through one
 * of three signals, which may already fire inside locateUser(), or at the time limit. Each way
 * leads to the same checks at the end: a position first, then a message, then the time limit. If
 * none of these applies, only the exit code is returned.
 */
#include "cli/CliContext.h"
#include "cli/Commands.h"
#include "cli/DetachedStore.h"
#include "core/NumberText.h"
#include "platform/LocationService.h"
#include "store/MapPlace.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace {

const QString kUsage = QStringLiteral("Usage: vantoro-cli locate [--timeout SECONDS]");
// Longer than the position source's own wait, so that its answer is the one reported.
constexpr double kDefaultTimeoutSeconds = 40;
// The text of the --timeout error repeats this number, so both must change together.
constexpr double kLongestTimeoutSeconds = 3600;

} // namespace

int Commands::locate(CliContext &context, const QStringList &arguments)
{
    double timeoutSeconds = kDefaultTimeoutSeconds;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        if (argument == u"--timeout" && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (argument.startsWith(QLatin1StringView("--timeout="))) {
            value = argument.mid(10);
        } else {
            context.error(kUsage);
            return CliContext::kUsage;
        }
        const auto seconds = NumberText::read(value.trimmed());
        // Written as a negated range so that NaN, for which these comparisons are false, is
        // refused too.
        if (!seconds || !(*seconds > 0 && *seconds <= kLongestTimeoutSeconds)) {
            context.error(
                QStringLiteral("--timeout needs a number of seconds above 0 and up to 3600, not \"%1\".").arg(value));
            return CliContext::kUsage;
        }
        timeoutSeconds = *seconds;
    }

    const auto session = DetachedStore::create(context);
    if (!session)
        return CliContext::kUsage;
    MacRepeaterStore &store = session->store();

    QEventLoop loop;
    bool ended = false;
    // Called by any of the three signals below. A quit() before exec() has no effect, so ended
    // also records an answer that came too early for the loop.
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    // Connected after the store: its own handling of each answer has run when these do.
    QObject::connect(&store.place(), &MapPlace::locationChanged, &loop, end);
    QObject::connect(&store.place(), &MapPlace::messageChanged, &loop, end);
    QObject::connect(&store.place().locationService(), &LocationService::failed, &loop, end);
    store.place().locateUser();
    if (!ended) {
        // Seconds become whole milliseconds: 2.5 gives 2500.
        QTimer::singleShot(std::llround(timeoutSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }

    if (const auto &position = store.place().location()) {
        context.printRaw(QJsonDocument(QJsonObject{{QStringLiteral("latitude"), position->latitude},
                                                   {QStringLiteral("longitude"), position->longitude}})
                             .toJson(QJsonDocument::Compact) +
                         '\n');
        return 0;
    }
    if (const auto &message = store.place().message()) {
        context.error(*message);
        return CliContext::kRejected;
    }
    // Not ended means the loop stopped without any of the signals, so the time limit is what gets
    // reported.
    if (!ended)
        context.error(QStringLiteral("No position within %1 seconds.").arg(NumberText::shortest(timeoutSeconds)));
    // Otherwise the store has written why the position request failed.
    return CliContext::kRejected;
}
