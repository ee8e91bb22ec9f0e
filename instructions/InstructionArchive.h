#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Strict reader of the radio instruction archive: plain single-disk ZIP archives whose
// entries are stored or deflated. Stateless and safe from any thread; the instruction
// store runs it on a background thread. While it unpacks, one more thread of its own
// writes the files so that inflation never waits for the disk.
namespace InstructionArchive {

// Larger archives are refused without reading them.
constexpr qint64 maxArchiveBytes = 20'000'000;
// Deeper entry names are refused: no real page needs them, and each level costs a folder.
constexpr qsizetype maxNameDepth = 64;

// The archive's own error. Its description is what the user sees.
enum class Failure { invalid };

QString description(Failure failure);

// Which check rejected an invalid archive. For logs and tests only: the user always sees
// the one description of Failure::invalid.
enum class Check {
    archiveSize,
    endRecordMissing,
    splitArchive,
    entryCount,
    centralDirectoryBounds,
    centralHeaderBounds,
    centralSignature,
    encrypted,
    compressionMethod,
    fileType,
    emptyName,
    centralHeaderLength,
    nameEncoding,
    nameCharacters,
    nameParts,
    duplicateName,
    nameOutsideFolder,
    entrySize,
    totalSize,
    localHeaderBounds,
    localSignature,
    localHeaderMismatch,
    dataBounds,
    overlappingData,
    storedSize,
    deflateStream,
    checksum,
    centralDirectoryLength,
    missingIndex,
};

const char *checkName(Check check);

struct ExtractError {
    enum class Kind {
        invalid,    // the archive failed a check; `check` says which
        fileSystem, // a folder could not be created or a file not written
        cancelled,  // the task was cancelled before an entry
    };
    Kind kind = Kind::invalid;
    Check check = Check::archiveSize; // meaningful for Kind::invalid only
    QString description;              // one line for the user or the log
};

// Called before each entry; returning true stops the extraction with Kind::cancelled.
// Runs on the extracting thread (wrap QPromise::isCanceled or an atomic flag).
using CancelCheck = std::function<bool()>;

// Checks `archive` and unpacks it into `destination`, which must be an existing folder.
// Entries are written in order as they pass their checks; after a failure the files of
// earlier entries stay and the caller discards the folder. Files replace old ones
// atomically; a symbolic link already in the folder is never followed. Finally writes a
// one-line "base.data.js" at the top of the folder. Nothing is returned on success.
std::optional<ExtractError> extractArchive(QByteArrayView archive, const QString &destination,
                                           const CancelCheck &isCancelled = {});

} // namespace InstructionArchive
