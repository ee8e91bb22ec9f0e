#pragma once

#include <QString>
#include <QTemporaryDir>

// The folders of a demo run: one new folder under the system's temporary folder holding the
// run's data, settings, cache and temporary folders, set into this process's environment
// (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, TMPDIR) so that every standard path of the
// program and of the processes it starts leads there and the user's own files are never
// touched. Make it before anything reads a standard path; it removes the whole folder when
// destroyed, so it must outlive the application object.
//
// A run that could not clean up (killed, or no display) leaves its folder behind; the folder's
// owner file then names a process that is gone, and the next demo run removes it.
class DemoFolders
{
public:
    DemoFolders();
    ~DemoFolders();

    DemoFolders(const DemoFolders &) = delete;
    DemoFolders &operator=(const DemoFolders &) = delete;

    // Empty when the folders are ready, else why they are not.
    const QString &error() const { return m_error; }
    QString root() const { return m_root.path(); }
    // Where the demo's service data is written (made by the writer).
    QString serviceData() const { return m_root.filePath(QStringLiteral("service")); }

private:
    QTemporaryDir m_root;
    QString m_error;
};
