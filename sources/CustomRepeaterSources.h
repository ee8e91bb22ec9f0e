#pragma once

#include "core/AppConfig.h"
#include "core/ServiceEndpoints.h"
#include "platform/HttpClient.h"
#include "sources/CustomRepeaterSource.h"
#include "sources/CustomSourceListAccess.h"
#include "sources/SourceError.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <utility>

#include <memory>
#include <optional>
#include <variant>

class SourceDownload;

// The user's list of CSV sources, its list file and the downloads of the sources.
// Lives on the main thread; every member is used there only. The list file is read and
// saved on worker threads (CustomSourceListAccess), one job after another; entries shows
// the saved list with the changes still being saved that hold whatever their save brings.
// Downloads run as coroutines on the main thread; bodies are parsed on a background
// thread. Downloads hold the object weakly: once it is gone they change nothing (it
// cancels them when it is destroyed).
class CustomRepeaterSources : public QObject
{
    Q_OBJECT

public:
    // Largest accepted body of a source's download, in bytes.
    static constexpr qint64 maxBodyBytes = 20'000'000;
    static constexpr int downloadTimeoutMs = 45'000;

    // `listFile` empty: the application-support folder's "custom-sources.json".
    // Returns at once; the list file is read on a worker thread, and `loaded` tells when its
    // entries are in (a missing or unreadable file gives an empty list).
    CustomRepeaterSources(HttpDownload download, const AppConfig &config, QString listFile = {},
                          QObject *parent = nullptr);
    ~CustomRepeaterSources() override;

    const QList<CustomRepeaterSource> &entries() const { return m_entries; }
    const QSet<QUuid> &loading() const { return m_loading; }
    const QHash<QUuid, QString> &errors() const { return m_errors; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    void clearPersistenceError();
    const QString &listFile() const { return m_file.listFile(); }
    bool isLoaded() const { return m_loaded; }
    // Ends once the list file has been read (at once when it has been).
    QCoro::Task<> waitForLoad();
    // Ends once every change asked for so far has been saved or has failed to be.
    QCoro::Task<> waitForSaves();

    // The normalised address, or nothing (SourceError::invalidURL). `serviceHostName` is the
    // service's host name without port: plain http on it (or its "www." name) becomes https.
    static std::optional<QUrl> normaliseSourceURL(const QString &text, const QString &serviceHostName);
    // "custom-" followed by the id in upper case: the key of the source's repeater ids.
    static QString sourceKey(const QUuid &id);

    // The id of the new source once it is saved, or the failure's message (SourceError
    // message or the file-writing failure; empty when this object was destroyed meanwhile).
    // Starts the new source's download. Waits for the list to be loaded.
    QCoro::Task<std::variant<QUuid, QString>> addSource(QString urlText);
    // Cancels the source's download and forgets the source at once; the save follows in the
    // background and never fails (a file-writing failure goes to persistenceError).
    void removeSource(const QUuid &id);
    // The running or a new download of the source; null when no source has the id.
    std::shared_ptr<SourceDownload> refreshSource(const QUuid &id);
    // Refreshes the sources listed once the list is loaded one after another (joining running
    // downloads, skipping removed sources).
    QCoro::Task<> refreshAll();
    // Saves the list as it is (after the changes asked for before). Nothing, or a
    // description of the file-writing failure.
    QCoro::Task<std::optional<QString>> saveSources();

    // Next to the list file; held by every change of the file, by this and any other program.
    static QString lockFile(const QString &listFile);

Q_SIGNALS:
    // The list file has been read; entriesChanged came first when it held sources.
    void loaded();
    void entriesChanged();
    void loadingChanged();
    void errorsChanged();
    void persistenceErrorChanged();

private:
    static QCoro::Task<> runDownload(QPointer<CustomRepeaterSources> self, CustomRepeaterSource entry,
                                     std::shared_ptr<SourceDownload> download);
    HttpRequest requestFor(const QUrl &url) const;
    QCoro::Task<> applyLoad();
    // A change of the list as the file holds it when its turn comes (another program may
    // have changed it since), saved under the list's lock on a worker thread. `shownAtOnce`:
    // the change holds even when its save fails, so entries shows it from the start.
    using ListChange = CustomSourceListAccess::Change;
    QCoro::Task<CustomSourceListAccess::Outcome> changeList(ListChange change, bool shownAtOnce);
    // changeList for a change shown at once; a failure goes to persistenceError after `prefix`.
    QCoro::Task<> changeInBackground(ListChange change, QString prefix);
    void applyOutcome(qint64 ticket, const CustomSourceListAccess::Outcome &outcome);
    // The saved list with the pending changes that are shown at once.
    void showEntries();
    CustomRepeaterSource *entryWithId(const QUuid &id);

    void setEntries(QList<CustomRepeaterSource> entries);
    void setLoading(QSet<QUuid> loading);
    void setErrors(QHash<QUuid, QString> errors);
    void setPersistenceError(std::optional<QString> error);

    HttpDownload m_download;
    AppConfig m_config;
    ServiceEndpoints m_endpoints;
    CustomSourceListAccess m_file;
    bool m_loaded = false;
    // The list as the last finished job of m_file left it.
    QList<CustomRepeaterSource> m_saved;
    struct PendingChange {
        qint64 ticket = 0;
        ListChange change;
        bool shownAtOnce = false;
    };
    QList<PendingChange> m_pending; // asked for, in order, and not finished yet
    qint64 m_lastTicket = 0;
    QList<CustomRepeaterSource> m_entries;
    QSet<QUuid> m_loading;
    QHash<QUuid, QString> m_errors;
    std::optional<QString> m_persistenceError;
    QHash<QUuid, std::shared_ptr<SourceDownload>> m_tasks;
};
