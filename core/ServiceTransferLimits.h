#pragma once

#include <QtGlobal>

// How much one service download may bring and how long it may take in all. A hostile or
// broken server otherwise holds memory or a refresh for as long as it likes; past either
// limit the download fails like any other.
struct ServiceTransferLimits {
    qint64 maxBodyBytes = 0;
    int deadlineMs = 0;

    static constexpr qint64 kMiB = 1024 * 1024;

    static constexpr ServiceTransferLimits amateurDirectory() { return {256 * kMiB, 120'000}; }
    static constexpr ServiceTransferLimits repositoryIndex() { return {1 * kMiB, 60'000}; }
    static constexpr ServiceTransferLimits updateRecord() { return {1 * kMiB, 60'000}; }
    static constexpr ServiceTransferLimits gmrsRepository() { return {64 * kMiB, 60'000}; }
};
