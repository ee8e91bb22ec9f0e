#include "app/DemoFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

const QString kPrefix = QStringLiteral("vantoro-demo-");
// The process id of the run that owns the folder.
const QString kOwnerFile = QStringLiteral("demo.pid");

QString rootTemplate()
{
    return QDir::tempPath() + u'/' + kPrefix + QStringLiteral("XXXXXX");
}

bool writeOwner(const QString &folder)
{
    QFile file(folder + u'/' + kOwnerFile);
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    return file.open(QIODevice::WriteOnly) && file.write(pid) == pid.size();
}

// The folders of earlier demo runs whose process is gone. Folders without an owner file (one
// still being made), those whose owner runs (or whose number went to another process since)
// and those of other users (unreadable) are left alone.
void removeAbandoned(const QString &temporary, const QString &own)
{
    const QFileInfoList folders =
        QDir(temporary).entryInfoList({kPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        const QString path = folder.absoluteFilePath();
        QFile owner(path + u'/' + kOwnerFile);
        if (path == own || !owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = owner.readAll().trimmed().toLongLong(&ok);
        if (!ok || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(path).removeRecursively();
    }
}

// Set while a demo folder exists. Qt's X11 platform leaves through exit() when the display
// goes away, which skips main's locals, so the folder is also removed on that way out.
std::string g_folderToRemove;

void removeFolderAtExit()
{
    if (!g_folderToRemove.empty())
        QDir(QFile::decodeName(g_folderToRemove.c_str())).removeRecursively();
}

} // namespace

DemoFolders::DemoFolders()
    : m_root(rootTemplate())
{
    if (!m_root.isValid()) {
        m_error =
            QStringLiteral("Could not make the demo's folder in %1: %2").arg(QDir::tempPath(), m_root.errorString());
        return;
    }
    if (!writeOwner(m_root.path())) {
        m_error = QStringLiteral("Could not write in the demo's folder %1.").arg(m_root.path());
        return;
    }
    removeAbandoned(QDir::tempPath(), QFileInfo(m_root.path()).absoluteFilePath());
    g_folderToRemove = QFile::encodeName(m_root.path()).toStdString();
    static const bool registered = std::atexit(removeFolderAtExit) == 0;
    Q_UNUSED(registered);

    const std::pair<const char *, QString> folders[] = {
        {"XDG_DATA_HOME", QStringLiteral("data")},
        {"XDG_CONFIG_HOME", QStringLiteral("config")},
        {"XDG_CACHE_HOME", QStringLiteral("cache")},
        {"TMPDIR", QStringLiteral("tmp")},
    };
    for (const auto &[variable, name] : folders) {
        const QString path = m_root.filePath(name);
        if (!QDir().mkpath(path)) {
            m_error = QStringLiteral("Could not make the demo's folder %1.").arg(path);
            return;
        }
        qputenv(variable, QFile::encodeName(path));
    }
}

DemoFolders::~DemoFolders()
{
    g_folderToRemove.clear();
}
