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
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>

class SourceDownload;

// The user's list of CSV sources, its list file and the downloads of the sources.
// Lives on the main thread; every member is used there only. Downloads run as
// coroutines on the main thread; bodies are parsed on a background thread.
class CustomRepeaterSources : public QObject
{
    Q_OBJECT

public:
    // `listFile` empty: the application-support folder's "custom-sources.json".
    CustomRepeaterSources(HttpDownload download, const AppConfig &config, QString listFile = {},
                          QObject *parent = nullptr);
    ~CustomRepeaterSources() override;

    const QList<CustomRepeaterSource> &entries() const { return m_entries; }
    const QSet<QUuid> &loading() const { return m_loading; }
    const QHash<QUuid, QString> &errors() const { return m_errors; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    const QString &listFile() const { return m_listFile; }

    // The normalised address, or nothing (SourceError::invalidURL).
    static std::optional<QUrl> normaliseSourceURL(const QString &text, const QString &serviceHostName);

    // The id of the new source, or the failure's message (SourceError message or the
    // file-writing failure). Starts the new source's download.
    std::variant<QUuid, QString> addSource(const QString &urlText);
    void removeSource(const QUuid &id);
    // The running or a new download of the source; null when no source has the id.
    std::shared_ptr<SourceDownload> refreshSource(const QUuid &id);
    // Refreshes every source one after another.
    QCoro::Task<> refreshAll();
    // Nothing, or a description of the file-writing failure.
    std::optional<QString> saveSources();

Q_SIGNALS:
    void entriesChanged();
    void loadingChanged();
    void errorsChanged();
    void persistenceErrorChanged();

private:
    // implementation fields are up to the implementer
    HttpDownload m_download;
    AppConfig m_config;
    ServiceEndpoints m_endpoints;
    QString m_listFile;
    QList<CustomRepeaterSource> m_entries;
    QSet<QUuid> m_loading;
    QHash<QUuid, QString> m_errors;
    std::optional<QString> m_persistenceError;
    QHash<QUuid, std::shared_ptr<SourceDownload>> m_tasks;
};
