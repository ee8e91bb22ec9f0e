#pragma once

#include "core/AppConfig.h"
#include "core/ServiceEndpoints.h"
#include "instructions/InstructionArchive.h"
#include "platform/Console.h"
#include "platform/HttpClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class CancelToken;

// Downloads the radio programming instructions, unpacks them into a fresh folder in the
// temporary folder and keeps the last good archive as an offline copy, which is installed
// when a download fails while nothing is installed yet.
//
// Lives on the main thread; every member is read and written there. Unpacking and the file
// work run on the store's own low-priority thread pool with copies of their inputs. Running
// coroutines hold the store weakly: once it is destroyed they change nothing; destroying it
// cancels the download and stops an unpacking at its next entry.
class RadioInstructionStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> root READ root NOTIFY rootChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    static constexpr int kDownloadTimeoutMs = 45'000;
    // The archive reader refuses anything longer, so a longer body is not worth receiving.
    static constexpr qint64 kMaxArchiveBytes = 20'000'000;
    static constexpr QLatin1StringView kFolderPrefix{"RadioInstructions-"};
    static constexpr QLatin1StringView kOfflineCopyName{"radio-instructions.zip"};
    static constexpr QLatin1StringView kDownloadFailedLine{"Could not download radio instructions"};
    static constexpr QLatin1StringView kSaveFailedPrefix{
        "Instructions downloaded, but the offline copy could not be saved: "};

    // The outcome of installArchive: the new folder, or why there is none.
    struct Installation {
        QString folder;
        std::optional<InstructionArchive::ExtractError> failure;

        bool ok() const { return !failure.has_value(); }
    };

    // `offlineCopy` empty: "radio-instructions.zip" in the application-support folder. Reads
    // and downloads nothing yet. Console lines go to `console`.
    RadioInstructionStore(HttpDownload download, const AppConfig &config, QString offlineCopy = {},
                          Console console = Console(), QObject *parent = nullptr);
    ~RadioInstructionStore() override;

    // ---- Published state (every assignment emits the change signal)
    // A refresh is running.
    bool loading() const { return m_loading; }
    // The folder of the installed instructions ("index.html" and "base.data.js" at its top).
    // Once set it only ever moves on to a newer folder.
    const std::optional<QString> &root() const { return m_root; }
    // For the user: set only when a download was installed but its offline copy not saved.
    const std::optional<QString> &error() const { return m_error; }

    // ---- Other state
    bool started() const { return m_started; }
    const QString &offlineCopy() const { return m_offlineCopy; }

    // ---- Operations
    // The first call in the process refreshes; every later call returns at once.
    QCoro::Task<> startInstructions();
    // Downloads and installs the archive, falling back to the offline copy while nothing is
    // installed. Returns at once while a refresh runs. Failures are console lines only.
    QCoro::Task<> refreshInstructions();
    // Unpacks `archive` into a new "RadioInstructions-<UUID>" folder in the temporary folder,
    // off the main thread. A folder whose unpacking failed is removed again.
    QCoro::Task<Installation> installArchive(QByteArray archive);

signals:
    void loadingChanged();
    void rootChanged();
    void errorChanged();

private:
    // The offline copy's bytes, read off the main thread; nothing when it cannot be read.
    QCoro::Task<std::optional<QByteArray>> readOfflineCopy();
    // Nothing, or why the offline copy could not be written.
    QCoro::Task<std::optional<QString>> saveOfflineCopy(QByteArray archive);

    void setLoading(bool loading);
    void setRoot(const std::optional<QString> &root);
    void setError(const std::optional<QString> &error);

    HttpDownload m_download;
    ServiceEndpoints m_endpoints;
    QString m_offlineCopy;
    Console m_console;

    bool m_loading = false;
    std::optional<QString> m_root;
    std::optional<QString> m_error;
    bool m_started = false;

    std::shared_ptr<CancelToken> m_downloadCancel;
    // Tells background work that the store is gone; shared with every job.
    std::shared_ptr<std::atomic_bool> m_destroyed = std::make_shared<std::atomic_bool>(false);
    // Last member: destroyed first, it waits for its jobs, which the flag above cuts short.
    QThreadPool m_pool;
};
