/*
 * Joins Qt's per-user locations with one folder name, working the path out anew on each call.
 */
#include "platform/AppFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace AppFolders {

namespace {
const QString kFolderName = QStringLiteral("Vantoro");
}

QString applicationSupport()
{
    // The generic location leaves out the organisation and application names that Qt would
    // otherwise add.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + kFolderName;
}

QString applicationSupportFile(const QString &name)
{
    return applicationSupport() + u'/' + name;
}

QString cache()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' + kFolderName;
}

QString temporary()
{
    return QDir::tempPath();
}

} // namespace AppFolders
