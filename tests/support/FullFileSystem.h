#pragma once

#include <QString>
#include <QTemporaryDir>

// A tiny file system that is really full: a tmpfs mounted over a fresh temporary folder, with
// files written first (they fit) and then a filler that takes every byte left. Needs root (CI
// runs tests as root); otherwise isMounted() is false and skipReason() says why. The folder is
// unmounted when the object goes, also when a test fails half-way.
class FullFileSystem
{
public:
    FullFileSystem();
    ~FullFileSystem();
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool isMounted() const { return m_mounted; }
    const QString &skipReason() const { return m_skipReason; }
    // A path inside the mounted file system.
    QString filePath(const QString &name) const;

    // Writes a file while there is still room; false when that fails.
    bool put(const QString &name, const QByteArray &bytes);
    // Takes every byte left; true when the file system then refuses one more byte.
    bool fill();

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_skipReason;
};
