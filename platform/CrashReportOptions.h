#pragma once

#include <QString>
#include <QUrl>

// What the crash reporting client is started with. An empty endpoint turns it off: no
// handler is installed and nothing is ever sent.
struct CrashReportOptions {
    QUrl endpoint;
    // The file a fatal signal writes its report to, and the next start sends from.
    QString reportFile;
    // Both end up in every report.
    QString version;
    QString platform;
    // The client says on standard error what it does (handler installed, report sent or not).
    bool debug = true;

    // The endpoint of the configuration, the data folder's "crash-report.txt", the program's
    // version and the platform this process runs on.
    static CrashReportOptions forApplication(const QString &endpoint);
};
