/*
 * Gathers the crash client's settings from the caller's endpoint, the data folder, the build and
 * the running system.
 */
#include "platform/CrashReportOptions.h"
#include "platform/AppFolders.h"

#include "BuildConfig.h"

#include <QSysInfo>

CrashReportOptions CrashReportOptions::forApplication(const QString &endpoint)
{
    CrashReportOptions options;
    // Trimmed first, so an endpoint of blanks alone counts as empty and keeps reporting off.
    options.endpoint = QUrl(endpoint.trimmed());
    options.reportFile = AppFolders::applicationSupportFile(QStringLiteral("crash-report.txt"));
    options.version = QString::fromLatin1(BuildConfig::version);
    options.platform = QStringLiteral("%1 %2 (%3 %4)")
                           .arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture(),
                                QSysInfo::kernelType(), QSysInfo::kernelVersion());
    return options;
}
