/*
 * Gives tests a real out-of-space condition by mounting a 256 KiB tmpfs over a temporary folder.
 * When the mount cannot be made, the constructor records a reason instead of failing. Files go in
 * with put() first, then fill() uses up the rest, and its filler file stays so that the space
 * remains taken.
 */
#include "support/FullFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

FullFileSystem::FullFileSystem()
{
    if (!m_folder.isValid()) {
        m_skipReason = QStringLiteral("no temporary folder for the mount point");
        return;
    }
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("mounting a small file system needs root");
        return;
    }
    const QByteArray target = QFile::encodeName(m_folder.path());
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
        m_skipReason =
            QStringLiteral("mounting a small file system failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

FullFileSystem::~FullFileSystem()
{
    // Runs before m_folder is destroyed, so the folder is no longer a mount point when it is
    // deleted. MNT_DETACH lets the unmount succeed even while a file in it is open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}

QString FullFileSystem::filePath(const QString &name) const
{
    return m_folder.filePath(name);
}

bool FullFileSystem::put(const QString &name, const QByteArray &bytes)
{
    QFile file(filePath(name));
    // The flush pushes Qt's buffer to the file system, so lack of room shows up here.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

bool FullFileSystem::fill()
{
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    bool full = false;
    // A short write is not an error, so the loop goes on until ENOSPC; 1024 chunks make 4 MiB, a
    // bound in case that never comes.
    for (int i = 0; i < 1024 && !full; ++i) // the file system holds far fewer chunks
        full = ::write(fd, chunk.constData(), size_t(chunk.size())) < 0 && errno == ENOSPC;
    // Partial pages: the last few bytes that still fit.
    while (full && ::write(fd, chunk.constData(), 1) == 1) {
    }
    const bool refused = ::write(fd, chunk.constData(), 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full && refused;
}
