#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Whole-file writes that readers never see half done: the bytes go to a temporary file in the
// same folder, which then replaces the target. Safe from any thread (on distinct paths).
namespace AtomicFile {

// Creates the file's folder with any missing parents, then writes. Returns nothing on
// success, otherwise a sentence describing what failed; the previous file is then unchanged.
std::optional<QString> write(const QString &path, const QByteArray &bytes);

// Writes the bytes to an open file and pushes them out of its buffer, so that a full disk
// shows here rather than being lost on close. Nothing on success, otherwise the device's
// reason.
std::optional<QString> writeAll(QFileDevice &file, const QByteArray &bytes);

} // namespace AtomicFile
