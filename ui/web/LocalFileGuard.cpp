/*
 * Decides for each request of a profile whether it may go on; addresses other than "file:" pass
 * untouched. The folder is made canonical once, in the constructor, and isInside() brings each
 * address to the same form, so that comparing strings is enough.
 */
#include "ui/web/LocalFileGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineUrlRequestInfo>

LocalFileGuard::LocalFileGuard(std::optional<QString> folder, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
    if (folder)
        m_folder = canonicalFolder(*folder);
}

QString LocalFileGuard::canonicalFolder(const QString &folder)
{
    // Empty when the folder does not exist; the cleaned absolute path then stands in.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

void LocalFileGuard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (!allows(info.requestUrl()))
        info.block(true);
}

bool LocalFileGuard::allows(const QUrl &url) const
{
    if (url.scheme().compare(QLatin1StringView("file"), Qt::CaseInsensitive) != 0)
        return true;
    return m_folder && isInside(url, *m_folder);
}

bool LocalFileGuard::isInside(const QUrl &url, const QString &folder)
{
    if (!url.isLocalFile() || !url.host().isEmpty() || folder.isEmpty())
        return false;
    // Decoded before cleaning, so that "/a/%2E%2E/b" ends up as "/b".
    const QString decoded = url.path(QUrl::FullyDecoded);
    if (decoded.contains(QChar(0)) || !decoded.startsWith(u'/'))
        return false;
    QString path = QDir::cleanPath(decoded);
    // A symbolic link inside the folder may point anywhere: compare where it leads.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty())
        path = canonical;
    // Adding a slash would give "//", which "/a" does not start with.
    if (folder == u"/")
        return true;
    // The added slash keeps "/data/ab" out of "/data/a".
    return path == folder || path.startsWith(folder + u'/');
}
