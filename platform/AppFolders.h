#pragma once

#include <QString>

// The folders the program keeps its files in. Paths only: nothing is created here (the
// writers create what they need, see AtomicFile). Safe from any thread.
namespace AppFolders {

// The per-user data folder of the program: $XDG_DATA_HOME/Vantoro (~/.local/share/Vantoro).
QString applicationSupport();
// A file directly in applicationSupport().
QString applicationSupportFile(const QString &name);
// Data that can be thrown away and fetched again: $XDG_CACHE_HOME/Vantoro (~/.cache/Vantoro).
QString cache();
// The system's temporary folder ($TMPDIR or /tmp).
QString temporary();

} // namespace AppFolders
