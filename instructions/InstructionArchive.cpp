#include "instructions/InstructionArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

namespace InstructionArchive {

namespace {

constexpr qint64 kMinArchiveSize = 22;
constexpr qint64 kMaxArchiveSize = 20'000'000;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kEndSearchWindow = 65'557;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
constexpr quint32 kMaxEntries = 1999;
constexpr qint64 kMaxEntrySize = 10'000'000;
constexpr qint64 kMaxTotalSize = 40'000'000;

constexpr char kEndSignature[] = {'P', 'K', 5, 6};
constexpr char kCentralSignature[] = {'P', 'K', 1, 2};
constexpr char kLocalSignature[] = {'P', 'K', 3, 4};

constexpr char kBaseDataText[] = "// Parameters supplied by Vantoro.\n";

// Callers check the bounds before reading.
quint16 read16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}

quint32 read32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

bool hasSignature(const char *p, const char (&signature)[4])
{
    return std::memcmp(p, signature, 4) == 0;
}

ExtractError invalid(Check check)
{
    return {ExtractError::Kind::invalid, check, description(Failure::invalid)};
}

ExtractError fileSystemError(QString text)
{
    return {ExtractError::Kind::fileSystem, Check::archiveSize, std::move(text)};
}

std::filesystem::path nativePath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString systemText(std::errc code)
{
    return QString::fromStdString(std::make_error_code(code).message());
}

// Creates the folders of the archive beneath the destination. Folders that were already
// there are accepted only when they are real folders: a symbolic link placed in the
// destination must not carry the archive's files elsewhere.
class FolderMaker
{
public:
    explicit FolderMaker(QString prefix)
        : m_prefix(std::move(prefix))
    {}

    const QString &prefix() const { return m_prefix; }

    // `parts` are the cleaned name's parts; the first `count` of them name the folder.
    std::optional<ExtractError> make(const QStringList &parts, qsizetype count)
    {
        QString path = m_prefix;
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                path += u'/';
            path += parts[i];
            if (m_known.contains(path))
                continue;
            const std::filesystem::path native = nativePath(path);
            std::error_code status;
            const auto type = std::filesystem::symlink_status(native, status).type();
            if (type == std::filesystem::file_type::not_found) {
                std::error_code created;
                std::filesystem::create_directory(native, created);
                if (created)
                    return fileSystemError(QStringLiteral("Cannot create folder %1: %2")
                                               .arg(path, QString::fromStdString(created.message())));
            } else if (type == std::filesystem::file_type::symlink) {
                return refuseLink(path);
            } else if (type != std::filesystem::file_type::directory) {
                return fileSystemError(QStringLiteral("Cannot create folder %1: %2")
                                           .arg(path, status ? QString::fromStdString(status.message())
                                                             : systemText(std::errc::not_a_directory)));
            }
            m_known.insert(path);
        }
        return std::nullopt;
    }

    static ExtractError refuseLink(const QString &path)
    {
        return fileSystemError(QStringLiteral("Will not write through the symbolic link %1").arg(path));
    }

private:
    QString m_prefix;      // the destination followed by "/"
    QSet<QString> m_known; // folders made or checked so far
};

// Replaces `folder` + `fileName` with `data` atomically: readers see the old file or the
// complete new one. The bytes go to a new file in the same folder that is then renamed
// over the target. Unlike QSaveFile this does not flush every page to the disk: the
// unpacked folder is scratch space that a crash makes worthless anyway, and the flushes
// made unpacking many times slower.
std::optional<ExtractError> writeFile(const QString &folder, const QString &fileName, const char *data, qint64 size)
{
    const QString path = folder + fileName;
    std::error_code status;
    const auto type = std::filesystem::symlink_status(nativePath(path), status).type();
    if (type == std::filesystem::file_type::symlink)
        return FolderMaker::refuseLink(path);
    if (type == std::filesystem::file_type::directory)
        return fileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, systemText(std::errc::is_a_directory)));

    QFile file;
    for (int attempt = 0;; ++attempt) {
        file.setFileName(
            folder +
            QStringLiteral(".unpacking-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (attempt == 8 || !file.exists())
            return fileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
    const bool written = file.write(data, size) == size;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.remove();
        return fileSystemError(QStringLiteral("Cannot write %1: %2").arg(path, reason));
    }
    std::error_code renamed;
    std::filesystem::rename(nativePath(file.fileName()), nativePath(path), renamed);
    if (renamed) {
        file.remove();
        return fileSystemError(
            QStringLiteral("Cannot write %1: %2").arg(path, QString::fromStdString(renamed.message())));
    }
    return std::nullopt;
}

// One raw-deflate stream state for the whole archive, reset between entries.
class Inflater
{
public:
    Inflater() = default;
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }

    bool ready()
    {
        if (m_ready)
            return inflateReset(&m_stream) == Z_OK;
        m_stream = z_stream{};
        m_ready = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
        return m_ready;
    }

    // Inflates `data` in one call into a buffer of exactly max(1, size) bytes. Null
    // unless the stream ends there, fills exactly `size` bytes and uses all of `data`.
    const char *inflateExactly(const char *data, qint64 compressedSize, qint64 size)
    {
        const qint64 capacity = qMax<qint64>(1, size);
        if (capacity > m_capacity) {
            m_buffer = std::make_unique_for_overwrite<Bytef[]>(size_t(capacity));
            m_capacity = capacity;
        }
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(compressedSize);
        m_stream.next_out = m_buffer.get();
        m_stream.avail_out = uInt(capacity);
        const int result = inflate(&m_stream, Z_FINISH);
        if (result != Z_STREAM_END || qint64(m_stream.total_out) != size || m_stream.avail_in != 0)
            return nullptr;
        return reinterpret_cast<const char *>(m_buffer.get());
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::unique_ptr<Bytef[]> m_buffer;
    qint64 m_capacity = 0;
};

// The regions of the archive that entries already claimed, as [start, end) pairs.
class Regions
{
public:
    bool claim(quint64 start, quint64 end)
    {
        auto next = m_regions.lower_bound(start);
        if (next != m_regions.end() && next->first < end)
            return false;
        if (next != m_regions.begin() && std::prev(next)->second > start)
            return false;
        m_regions.emplace_hint(next, start, end);
        return true;
    }

private:
    std::map<quint64, quint64> m_regions;
};

} // namespace

QString description(Failure failure)
{
    switch (failure) {
    case Failure::invalid:
        break;
    }
    return QStringLiteral("The downloaded radio instruction archive is invalid or unsupported.");
}

const char *checkName(Check check)
{
    switch (check) {
    case Check::archiveSize:
        return "archiveSize";
    case Check::endRecordMissing:
        return "endRecordMissing";
    case Check::splitArchive:
        return "splitArchive";
    case Check::entryCount:
        return "entryCount";
    case Check::centralDirectoryBounds:
        return "centralDirectoryBounds";
    case Check::centralHeaderBounds:
        return "centralHeaderBounds";
    case Check::centralSignature:
        return "centralSignature";
    case Check::encrypted:
        return "encrypted";
    case Check::compressionMethod:
        return "compressionMethod";
    case Check::fileType:
        return "fileType";
    case Check::emptyName:
        return "emptyName";
    case Check::centralHeaderLength:
        return "centralHeaderLength";
    case Check::nameEncoding:
        return "nameEncoding";
    case Check::nameCharacters:
        return "nameCharacters";
    case Check::nameParts:
        return "nameParts";
    case Check::duplicateName:
        return "duplicateName";
    case Check::nameOutsideFolder:
        return "nameOutsideFolder";
    case Check::entrySize:
        return "entrySize";
    case Check::totalSize:
        return "totalSize";
    case Check::localHeaderBounds:
        return "localHeaderBounds";
    case Check::localSignature:
        return "localSignature";
    case Check::localHeaderMismatch:
        return "localHeaderMismatch";
    case Check::dataBounds:
        return "dataBounds";
    case Check::overlappingData:
        return "overlappingData";
    case Check::storedSize:
        return "storedSize";
    case Check::deflateStream:
        return "deflateStream";
    case Check::checksum:
        return "checksum";
    case Check::centralDirectoryLength:
        return "centralDirectoryLength";
    case Check::missingIndex:
        return "missingIndex";
    }
    return "unknown";
}

std::optional<ExtractError> extractArchive(QByteArrayView archive, const QString &destination,
                                           const CancelCheck &isCancelled)
{
    const QFileInfo destinationInfo(destination);
    if (!destinationInfo.isDir())
        return fileSystemError(
            QStringLiteral("Cannot unpack into %1: %2")
                .arg(destination, systemText(destinationInfo.exists() ? std::errc::not_a_directory
                                                                      : std::errc::no_such_file_or_directory)));
    const QString root = QDir::cleanPath(destinationInfo.absoluteFilePath());
    FolderMaker folders(root.endsWith(u'/') ? root : root + u'/');

    // All offsets are 64-bit: sums of 32-bit fields cannot wrap.
    const qint64 size = archive.size();
    const char *const bytes = archive.data();
    if (size < kMinArchiveSize || size > kMaxArchiveSize)
        return invalid(Check::archiveSize);

    qint64 endOffset = -1;
    for (qint64 offset = size - kEndRecordSize; offset >= qMax<qint64>(0, size - kEndSearchWindow); --offset) {
        if (hasSignature(bytes + offset, kEndSignature) &&
            offset + kEndRecordSize + read16(bytes + offset + 20) == size) {
            endOffset = offset;
            break;
        }
    }
    if (endOffset < 0)
        return invalid(Check::endRecordMissing);

    const char *const end = bytes + endOffset;
    const quint16 entriesOnDisk = read16(end + 8);
    const quint16 entryCount = read16(end + 10);
    if (read16(end + 4) != 0 || read16(end + 6) != 0 || entriesOnDisk != entryCount)
        return invalid(Check::splitArchive);
    if (entryCount < 1 || entryCount > kMaxEntries)
        return invalid(Check::entryCount);
    const qint64 directoryOffset = read32(end + 16);
    const qint64 directoryEnd = directoryOffset + qint64(read32(end + 12));
    if (directoryEnd > endOffset)
        return invalid(Check::centralDirectoryBounds);

    QSet<QString> seenNames;
    seenNames.reserve(entryCount);
    Regions regions;
    Inflater inflater;
    qint64 total = 0;
    bool hasIndex = false;
    qint64 position = directoryOffset;
    for (int entry = 0; entry < entryCount; ++entry) {
        if (isCancelled && isCancelled())
            return ExtractError{ExtractError::Kind::cancelled, Check::archiveSize,
                                QStringLiteral("Unpacking the radio instructions was cancelled.")};

        if (position + kCentralHeaderSize > size)
            return invalid(Check::centralHeaderBounds);
        const char *const header = bytes + position;
        if (!hasSignature(header, kCentralSignature))
            return invalid(Check::centralSignature);

        const quint16 flags = read16(header + 8);
        const quint16 method = read16(header + 10);
        const quint32 crc = read32(header + 16);
        const qint64 compressedSize = read32(header + 20);
        const qint64 uncompressedSize = read32(header + 24);
        const quint16 nameLength = read16(header + 28);
        const qint64 headerLength =
            kCentralHeaderSize + nameLength + qint64(read16(header + 30)) + qint64(read16(header + 32));
        const quint32 fileType = (read32(header + 38) >> 16) & 0xF000;
        const qint64 localOffset = read32(header + 42);
        if (flags & 1)
            return invalid(Check::encrypted);
        if (method != 0 && method != 8)
            return invalid(Check::compressionMethod);
        if (fileType != 0 && fileType != 0x4000 && fileType != 0x8000)
            return invalid(Check::fileType);
        if (nameLength < 1)
            return invalid(Check::emptyName);
        if (position + headerLength > directoryEnd)
            return invalid(Check::centralHeaderLength);

        const QByteArrayView rawName(header + kCentralHeaderSize, nameLength);
        // Stateless: a sequence cut off at the end is an error, not state kept for more input.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString name = decoder(rawName);
        if (decoder.hasError())
            return invalid(Check::nameEncoding);

        if (name.startsWith(u'/') || name.contains(u'\\') || name.contains(QChar(0)))
            return invalid(Check::nameCharacters);

        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            if (part == u".." || part == u".")
                return invalid(Check::nameParts);
        }

        if (seenNames.contains(name))
            return invalid(Check::duplicateName);
        seenNames.insert(name);

        const QString target = QDir::cleanPath(folders.prefix() + name);
        if (!target.startsWith(folders.prefix()))
            return invalid(Check::nameOutsideFolder);

        total += uncompressedSize;
        if (uncompressedSize > kMaxEntrySize)
            return invalid(Check::entrySize);
        if (total > kMaxTotalSize)
            return invalid(Check::totalSize);

        position += headerLength;

        if (parts.first() == u"index.html")
            hasIndex = true;

        if (name.endsWith(u'/')) {
            if (auto failure = folders.make(parts, parts.size()))
                return failure;
            continue;
        }

        if (localOffset + kLocalHeaderSize > size)
            return invalid(Check::localHeaderBounds);
        const char *const local = bytes + localOffset;
        if (!hasSignature(local, kLocalSignature))
            return invalid(Check::localSignature);
        const quint16 localNameLength = read16(local + 26);
        if (read16(local + 8) != method || (read16(local + 6) & 1) || localNameLength != nameLength)
            return invalid(Check::localHeaderMismatch);
        if (localOffset + kLocalHeaderSize + localNameLength > size)
            return invalid(Check::localHeaderBounds);
        if (QByteArrayView(local + kLocalHeaderSize, localNameLength) != rawName)
            return invalid(Check::localHeaderMismatch);
        const qint64 dataOffset = localOffset + kLocalHeaderSize + localNameLength + qint64(read16(local + 28));
        const qint64 dataEnd = dataOffset + compressedSize;
        if (dataEnd > size)
            return invalid(Check::dataBounds);
        // Entries that share bytes with each other or with the central directory only
        // come from crafted archives (they multiply the output of a small input).
        if (dataEnd > directoryOffset || !regions.claim(quint64(localOffset), quint64(dataEnd)))
            return invalid(Check::overlappingData);

        const char *content = bytes + dataOffset;
        if (method == 0) {
            if (compressedSize != uncompressedSize)
                return invalid(Check::storedSize);
        } else {
            if (!inflater.ready())
                return fileSystemError(QStringLiteral("Not enough memory to unpack the radio instructions."));
            content = inflater.inflateExactly(content, compressedSize, uncompressedSize);
            if (!content)
                return invalid(Check::deflateStream);
        }

        if (crc32_z(0, reinterpret_cast<const Bytef *>(content), z_size_t(uncompressedSize)) != crc)
            return invalid(Check::checksum);

        if (auto failure = folders.make(parts, parts.size() - 1))
            return failure;
        const QString folder =
            parts.size() > 1 ? folders.prefix() + parts.first(parts.size() - 1).join(u'/') + u'/' : folders.prefix();
        if (auto failure = writeFile(folder, parts.last(), content, uncompressedSize))
            return failure;
    }

    if (position != directoryEnd)
        return invalid(Check::centralDirectoryLength);
    if (!hasIndex)
        return invalid(Check::missingIndex);
    return writeFile(folders.prefix(), QStringLiteral("base.data.js"), kBaseDataText,
                     qint64(sizeof(kBaseDataText) - 1));
}

} // namespace InstructionArchive
