#pragma once

#include "core/MacRepeater.h"
#include "platform/HttpClient.h"
#include "platform/QtSettingsStore.h"
#include "store/MacRepeaterStore.h"
#include "tools/FakeDovrelService.h"

#include <QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <map>
#include <memory>

namespace TestSupport {

// A repeater store's surroundings in a fresh temporary folder: a settings file, the cache and
// custom-source files, and the console lines. `http` must trust the fake service.
class StoreFixture
{
public:
    StoreFixture(FakeDovrelService &service, HttpClient &http);

    FakeDovrelService &service() { return m_service; }
    QtSettingsStore &settings() { return *m_settings; }
    QString path(const QString &name) const { return m_folder.filePath(name); }

    // Where the stores made here keep their cache; change before makeStore().
    QString cacheFile;
    QString customSourcesFile;

    std::unique_ptr<MacRepeaterStore> makeStore();
    // Every console line written by the stores made here.
    QStringList consoleLines() const { return *m_lines; }
    void clearConsole() { m_lines->clear(); }

    // The offline cache the store reads at start.
    void writeCache(const QDateTime &date, const std::map<QString, MacRepeaterList> &sources);
    struct CustomSource {
        QUuid id;
        QUrl url;
        MacRepeaterList repeaters;
    };
    void writeCustomSources(const QList<CustomSource> &sources);

    // The records the store makes of these replies, for comparisons.
    MacRepeaterList amateurRecords(const QByteArray &reply) const;
    MacRepeaterList csvRecords(const QByteArray &csv, const QString &sourceKey) const;

private:
    FakeDovrelService &m_service;
    HttpClient &m_http;
    QTemporaryDir m_folder;
    std::unique_ptr<QtSettingsStore> m_settings;
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
};

// An amateur directory reply: one object per repeater, numbered from `firstId`, spread a few
// kilometres apart starting at the given position.
QByteArray amateurReply(int count, int firstId = 1, double latitude = 41.7, double longitude = -72.7);
// A GMRS repository CSV text with `count` rows whose callsigns start with `prefix`.
QByteArray repositoryCsv(int count, const QString &prefix, double latitude = 41.2, double longitude = -72.2);

// Runs the event loop until the task has ended; false when it takes longer than timeoutMs.
bool finishTask(QCoro::Task<> task, int timeoutMs = 20000);

// Seconds since 2001-01-01 00:00:00 UTC.
double referenceSeconds(const QDateTime &date);

} // namespace TestSupport
