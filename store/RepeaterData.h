#pragma once

#include "core/AppConfig.h"
#include "core/CodePointOrder.h"
#include "core/MacRepeater.h"
#include "core/ServiceEndpoints.h"
#include "core/ServiceTransferLimits.h"
#include "core/UpdateData.h"
#include "platform/Console.h"
#include "platform/HttpFailure.h"
#include "store/RefreshFailure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

class CustomRepeaterSources;
class HttpClient;
class UserSettings;

// The service's repeater lists by source key: "ham" for the amateur directory, a GMRS
// repository's name for each repository. Iterates in code-point order of the keys.
using RepeaterSources = std::map<QString, MacRepeaterList, CodePointLess>;

// The repeater data of the store: the service's lists, the user's CSV sources, the merged
// list, the offline cache, the refresh from the service and the update check.
//
// Lives on the main thread; every member is read and written there. Downloads are coroutines
// on the main thread; parsing, merging and cache encoding run on the global thread pool with
// copies of their inputs. Running coroutines hold it weakly: once it is destroyed they stop at
// their next step. The HTTP client and the settings store must outlive it.
class RepeaterData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool firstRun READ firstRun WRITE setFirstRun NOTIFY firstRunChanged)
    Q_PROPERTY(bool showUpdateMsg READ showUpdateMsg WRITE setShowUpdateMsg NOTIFY showUpdateMsgChanged)
    Q_PROPERTY(std::optional<UpdateData> updateData READ updateData NOTIFY updateDataChanged)
    Q_PROPERTY(MacRepeaterList repeaters READ repeaters NOTIFY repeatersChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(std::optional<QDateTime> lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    // The outcome of fetchData: the whole body of a 2xx answer, or why there is none.
    struct FetchResult {
        QByteArray body;
        std::optional<HttpFailure> failure;
        int status = 0; // of an answer outside 200 to 299

        bool ok() const { return !failure.has_value(); }
    };

    // Text compared with the service's announced version, and carried by the User-Agent.
    static QString runningVersion();
    // "Vantoro-macOS/" followed by runningVersion().
    static QString userAgent();
    static constexpr int kFetchTimeoutMs = 45000;

    // Returns at once: reads the offline cache (`cacheFile`, empty: "repeaters.json" in the
    // application-support folder) and the custom sources' list (`customSourcesFile`, empty:
    // their default list file) on worker threads while `loading` is true, and merges them
    // there once both are read. Console lines of background failures go to `console`.
    RepeaterData(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console = Console(),
                 QString cacheFile = {}, QString customSourcesFile = {}, QObject *parent = nullptr);
    ~RepeaterData() override;

    // ---- Published state (each setter and each internal assignment emits the change signal)
    // True when no offline cache existed at start. The welcome panel sets it false; nothing
    // keeps that past the process.
    bool firstRun() const { return m_firstRun; }
    void setFirstRun(bool firstRun);
    bool showUpdateMsg() const { return m_showUpdateMsg; }
    void setShowUpdateMsg(bool show);
    const std::optional<UpdateData> &updateData() const { return m_updateData; }
    const MacRepeaterList &repeaters() const { return m_repeaters; }
    bool busy() const { return m_busy; }
    // When the amateur directory was last obtained (by a refresh or from the cache), in UTC.
    const std::optional<QDateTime> &lastUpdated() const { return m_lastUpdated; }
    // The offline cache or the custom source list is still being read; repeaters holds
    // neither yet.
    bool loading() const { return m_loading; }

    // ---- Other state
    // Raised by one by every rebuildRepeaters.
    qint64 dataRevision() const { return m_dataRevision; }
    // False while a requested merge has not been applied yet: repeaters is older than
    // dataRevision says.
    bool mergesApplied() const { return m_appliedRebuild == m_requestedRebuild; }
    const RepeaterSources &sources() const { return m_sources; }
    // The repeaters of every custom source, in list order.
    const MacRepeaterList &customRepeaters() const { return m_customRepeaters; }
    CustomRepeaterSources &customSources() const { return *m_customSources; }
    const QString &cacheFile() const { return m_cacheFile; }
    const ServiceEndpoints &endpoints() const { return m_endpoints; }

    // What "now" is for refreshes; the system clock unless replaced (tools and tests).
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

    // ---- Operations
    // Downloads the amateur directory, the repository index and each GMRS repository one after
    // another while the custom sources refresh alongside; merges, saves the offline cache and
    // reports what failed as one console line. Returns at once while a refresh runs; busy
    // covers the whole run.
    QCoro::Task<> refresh();
    // refresh() when nothing was downloaded yet, or when the data is at least "update_freq"
    // seconds old (and at least 60 seconds), or dated in the future.
    QCoro::Task<> refreshIfDue();
    // Ends once the offline cache and the custom source list read at start have been applied.
    QCoro::Task<> waitForLoad();
    // Merges sources (by key) and the custom repeaters into repeaters, dropping later copies
    // of a repeater. The merge runs in the background; the task ends once repeaters holds
    // this merge or a newer one.
    QCoro::Task<> rebuildRepeaters();
    // Writes sources and lastUpdated to the cache file atomically. Nothing, or what failed.
    QCoro::Task<std::optional<QString>> saveCache();
    // GET with the store's User-Agent, a 45-second time-out and the default cache policy. A
    // status outside 200 to 299 is a bad-server-response failure.
    QCoro::Task<FetchResult> fetchData(QUrl url, ServiceTransferLimits limits);
    // Asks the service which version is current (not on a first run) and raises
    // showUpdateMsg when it differs from the running one. Failures are console lines only.
    QCoro::Task<> checkForUpdate();

signals:
    void firstRunChanged();
    void showUpdateMsgChanged();
    void updateDataChanged();
    void repeatersChanged();
    void busyChanged();
    void lastUpdatedChanged();
    void loadingChanged();
    // A refresh has begun.
    void refreshStarted();
    // A merge was applied to repeaters (after repeatersChanged).
    void mergeApplied();
    // A refresh got no repeaters from the service; the data shown stays as it was.
    void refreshFailed(const RefreshFailure &failure);
    // A refresh got the amateur directory.
    void refreshSucceeded();

private:
    struct LoadedCache;

    QDateTime now() const;
    // Reads and merges the offline cache on a worker thread, then applies it.
    QCoro::Task<> loadCache();
    void applyLoadedCache(LoadedCache loaded);
    void takeCustomRepeaters();
    QList<MacRepeaterList> mergeInputs() const;
    // Applies the newest merge again when the inputs are still the lists it was made of.
    bool reuseMerge(const QList<MacRepeaterList> &inputs);
    void applyRebuild(qint64 rebuild, MacRepeaterList merged, QList<MacRepeaterList> inputs);
    // Until repeaters holds the newest requested merge.
    QCoro::Task<> waitForRebuilds();
    // Steps of a refresh that talk to the service; the caller checks that the store lives on.
    QCoro::Task<> downloadFromService();

    void setRepeaters(MacRepeaterList repeaters);
    void setBusy(bool busy);
    void setLoading(bool loading);
    void setLastUpdated(const std::optional<QDateTime> &lastUpdated);
    void setUpdateData(const std::optional<UpdateData> &data);

    HttpClient &m_http;
    UserSettings &m_settings;
    Console m_console;
    ServiceEndpoints m_endpoints;
    QString m_cacheFile;
    Clock m_clock;

    bool m_firstRun = false;
    bool m_showUpdateMsg = false;
    std::optional<UpdateData> m_updateData;
    MacRepeaterList m_repeaters;
    bool m_busy = false;
    std::optional<QDateTime> m_lastUpdated;
    bool m_loading = true;
    QFuture<void> m_load;

    qint64 m_dataRevision = 0;
    RepeaterSources m_sources;
    MacRepeaterList m_customRepeaters;
    QList<MacRepeaterList> m_customLists; // the same repeaters, one list per source
    CustomRepeaterSources *m_customSources = nullptr;

    // Merges requested and applied; a merge is applied unless a newer one already was.
    qint64 m_requestedRebuild = 0;
    qint64 m_appliedRebuild = 0;
    QFuture<MacRepeaterList> m_latestMerge;
    QList<MacRepeaterList> m_mergedInputs; // what the applied merge was made of
};
