#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace AtomicFile {

std::optional<QString> write(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder));

    QSaveFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("The file \"%1\" could not be written: %2.")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    if (const std::optional<QString> reason = writeAll(file, bytes)) {
        file.cancelWriting();
        return QStringLiteral("The file \"%1\" could not be written: %2.").arg(QDir::toNativeSeparators(path), *reason);
    }
    if (!file.commit())
        return QStringLiteral("The file \"%1\" could not be saved: %2.")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return std::nullopt;
}

std::optional<QString> writeAll(QFileDevice &file, const QByteArray &bytes)
{
    // Small writes only fill the device's buffer; flush() is where a full disk is reported.
    // QSaveFile::commit() would flush too, but (in Qt 6.4) still reports success when that fails.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        return reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    }
    return std::nullopt;
}

} // namespace AtomicFile
