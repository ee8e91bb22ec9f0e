#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file writes that readers never see half done: the bytes go to a temporary file in the
// same folder, which then replaces the target. Safe from any thread (on distinct paths).
namespace AtomicFile {

// Creates the file's folder with any missing parents, then writes. Returns nothing on
// success, otherwise a sentence describing what failed; the previous file is then unchanged.
std::optional<QString> write(const QString &path, const QByteArray &bytes);

} // namespace AtomicFile
