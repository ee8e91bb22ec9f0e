#pragma once

#include "core/AppConfig.h"
#include "core/ServiceEndpoints.h"
#include "platform/HttpClient.h"
#include "sources/CustomRepeaterSource.h"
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
// Lives on the main thread; every member is used there only. Downloads run as
// coroutines on the main thread; bodies are parsed on a background thread. Downloads
// hold the object weakly: once it is gone they change nothing (it cancels them when
// it is destroyed).
class CustomRepeaterSources : public QObject
{
    Q_OBJECT

public:
    // Largest accepted body of a source's download, in bytes.
    static constexpr qint64 maxBodyBytes = 20'000'000;
    static constexpr int downloadTimeoutMs = 45'000;

    // `listFile` empty: the application-support folder's "custom-sources.json".
    // Reads the list file at once; a missing or unreadable file gives an empty list.
    CustomRepeaterSources(HttpDownload download, const AppConfig &config, QString listFile = {},
                          QObject *parent = nullptr);
    ~CustomRepeaterSources() override;

    const QList<CustomRepeaterSource> &entries() const { return m_entries; }
    const QSet<QUuid> &loading() const { return m_loading; }
    const QHash<QUuid, QString> &errors() const { return m_errors; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    void clearPersistenceError();
    const QString &listFile() const { return m_listFile; }

    // The normalised address, or nothing (SourceError::invalidURL). `serviceHostName` is the
    // service's host name without port: plain http on it (or its "www." name) becomes https.
    static std::optional<QUrl> normaliseSourceURL(const QString &text, const QString &serviceHostName);
    // "custom-" followed by the id in upper case: the key of the source's repeater ids.
    static QString sourceKey(const QUuid &id);

    // The id of the new source, or the failure's message (SourceError message or the
    // file-writing failure). Starts the new source's download.
    std::variant<QUuid, QString> addSource(const QString &urlText);
    // Cancels the source's download and forgets the source; never fails (a file-writing
    // failure goes to persistenceError).
    void removeSource(const QUuid &id);
    // The running or a new download of the source; null when no source has the id.
    std::shared_ptr<SourceDownload> refreshSource(const QUuid &id);
    // Refreshes the sources listed at the call one after another (joining running downloads,
    // skipping removed sources).
    QCoro::Task<> refreshAll();
    // Nothing, or a description of the file-writing failure.
    std::optional<QString> saveSources();

    // Next to the list file; held by every change of the file, by this and any other program.
    static QString lockFile(const QString &listFile);

Q_SIGNALS:
    void entriesChanged();
    void loadingChanged();
    void errorsChanged();
    void persistenceErrorChanged();

private:
    static QCoro::Task<> runDownload(QPointer<CustomRepeaterSources> self, CustomRepeaterSource entry,
                                     std::shared_ptr<SourceDownload> download);
    HttpRequest requestFor(const QUrl &url) const;
    void loadSources();
    // A change of the list as the file holds it now (another program may have changed it
    // since), made and saved under the list's lock. `change` may refuse with a message.
    // Nothing, or the failure; on success `entries` is the saved list.
    using ListChange = std::function<std::optional<QString>(QList<CustomRepeaterSource> &)>;
    std::optional<QString> changeList(const ListChange &change);
    // With the lock held: moves an unreadable list file aside (once) so a save cannot lose it.
    std::optional<QString> keepUnreadableFile();
    // Size and time of the list file as this object last read or wrote it.
    std::pair<qint64, qint64> fileStamp() const;
    CustomRepeaterSource *entryWithId(const QUuid &id);

    void setEntries(QList<CustomRepeaterSource> entries);
    void setLoading(QSet<QUuid> loading);
    void setErrors(QHash<QUuid, QString> errors);
    void setPersistenceError(std::optional<QString> error);

    HttpDownload m_download;
    AppConfig m_config;
    ServiceEndpoints m_endpoints;
    QString m_listFile;
    QList<CustomRepeaterSource> m_entries;
    QSet<QUuid> m_loading;
    QHash<QUuid, QString> m_errors;
    std::optional<QString> m_persistenceError;
    // The file held a list that could not be read; it is kept aside before the next save.
    bool m_listUnreadable = false;
    std::pair<qint64, qint64> m_knownStamp{-1, -1};
    QHash<QUuid, std::shared_ptr<SourceDownload>> m_tasks;
};
