#pragma once

#include "core/RepeaterCacheForm.h"

#include <QString>

#include <optional>

// Reading the offline cache file (repeaters.json). Safe from any thread.
namespace OfflineCacheFile {

struct ReadOutcome {
    std::optional<RepeaterCacheForm::RepeaterCache> cache;
    // No file at all: nothing to report, it is a first start.
    bool missing = false;
    // Why a file that exists gave no cache; empty otherwise.
    QString problem;
};

ReadOutcome read(const QString &path);

// The console line for a cache file that could not be used, with `problem` as the reason.
QString unreadableLine(const QString &problem);

} // namespace OfflineCacheFile
