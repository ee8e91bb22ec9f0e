#pragma once

#include "sources/CustomRepeaterSource.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The custom source list file as the worker threads see it. The first read and every locked
// read-modify-write run on the global thread pool one after another, in the order they were
// asked for, each starting from the list the one before left: a later change never goes
// before an earlier one, and no wait for the lock happens on the caller's thread. Jobs
// already asked for still run when this object is gone. Asking is main-thread only.
class CustomSourceListAccess
{
public:
    // A change of the list; may refuse with a message. Runs on a worker thread: it must hold
    // copies only.
    using Change = std::function<std::optional<QString>(QList<CustomRepeaterSource> &)>;

    struct Outcome {
        // The list as this program holds it after the job (the saved list, or the list it
        // had before a failed save, with the change when the change is kept on failure).
        QList<CustomRepeaterSource> entries;
        // Why the change was not saved: its own refusal or a file-writing failure.
        std::optional<QString> failure;
        bool refused = false;
        // Set once, by the save that kept an unreadable list file aside: the message for it.
        std::optional<QString> keptUnreadable;
    };

    // Starts reading `listFile` (a missing or unreadable file gives an empty list).
    explicit CustomSourceListAccess(QString listFile);

    const QString &listFile() const { return m_listFile; }
    // Done once the first read has finished.
    QFuture<Outcome> load() const { return m_load; }
    // Takes the list's lock (waiting up to a few seconds for another program), reads the
    // file again when another program saved it meanwhile, applies `change`, keeps an
    // unreadable list aside and writes the file atomically. `keptOnFailure`: when the save
    // fails the change still holds for this program.
    QFuture<Outcome> change(Change change, bool keptOnFailure);
    // Done once every job asked for so far has finished.
    QFuture<void> lastJob() const { return m_last; }

    // Next to the list file; held by every change of the file, by this and any other program.
    static QString lockFile(const QString &listFile);

private:
    struct State;
    QFuture<Outcome> enqueue(std::function<Outcome(State &)> job);

    QString m_listFile;
    std::shared_ptr<State> m_state;
    QFuture<Outcome> m_load;
    QFuture<void> m_last;
};
