#pragma once

#include "platform/CrashReporter.h"

#include <QObject>

class QNetworkAccessManager;

// CrashReporter of our own: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a
// plain-text report (signal, backtrace, version, platform) to the report file from an
// async-signal-safe handler; the next start posts that file to the endpoint and deletes it.
//
// The signal handler is necessarily process-wide: starting a second reporter in the same
// process re-targets it. Main thread only.
class SignalCrashReporter : public QObject, public CrashReporter
{
    Q_OBJECT

public:
    explicit SignalCrashReporter(QObject *parent = nullptr);
    ~SignalCrashReporter() override;

    void start(const CrashReportOptions &options) override;
    void sendPendingReport() override;

    bool isArmed() const { return m_armed; }
    // The first lines of every report, up to the signal line.
    static QByteArray reportHeader(const CrashReportOptions &options);

signals:
    // After sendPendingReport found a report: whether the endpoint took it (2xx). The file is
    // gone either way, so that a report is sent at most once.
    void pendingReportHandled(bool sent);

private:
    void say(const QString &line) const;

    CrashReportOptions m_options;
    bool m_armed = false;
    QNetworkAccessManager *m_network = nullptr;
};
