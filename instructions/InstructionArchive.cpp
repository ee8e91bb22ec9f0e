#include "instructions/InstructionArchive.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>

#include <zlib.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace InstructionArchive {

namespace {

constexpr qint64 kMinArchiveSize = 22;
constexpr qint64 kMaxArchiveSize = maxArchiveBytes;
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

// C0 controls (NUL included) and DEL: no page name has them, and they garble every listing.
bool hasControlCharacter(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

ExtractError invalid(Check check)
{
    return {ExtractError::Kind::invalid, check, description(Failure::invalid)};
}

ExtractError fileSystemError(QString text)
{
    return {ExtractError::Kind::fileSystem, Check::archiveSize, std::move(text)};
}

QString errnoText(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

// Writes the archive's folders and files beneath the destination.
//
// Folders that were already there are accepted only when they are real folders: a
// symbolic link placed in the destination must not carry the archive's files elsewhere.
// Files are replaced atomically: the bytes go to a new file in the same folder that is
// then renamed over the target, so readers see the old file or the complete new one, and
// a link in the target's place is replaced rather than written through. Unlike QSaveFile
// nothing is flushed to the disk: the unpacked folder is scratch space that a crash makes
// worthless anyway, and a flush per page made unpacking many times slower.
class DiskWriter
{
public:
    explicit DiskWriter(const QString &root)
        : m_prefix(root.endsWith(u'/') ? root : root + u'/')
        , m_nativePrefix(QFile::encodeName(m_prefix))
        , m_tag(QByteArray::number(QRandomGenerator::global()->generate64(), 36))
    {}

    // The destination followed by "/".
    const QString &prefix() const { return m_prefix; }

    // Makes the folder named by the first `count` parts of a cleaned name.
    std::optional<ExtractError> makeFolder(const QStringList &parts, qsizetype count)
    {
        if (count == 0 || m_known.contains(parts.first(count).join(u'/')))
            return std::nullopt;
        QString relative;
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                relative += u'/';
            relative += parts[i];
            if (m_known.contains(relative))
                continue;
            const QString path = m_prefix + relative;
            const std::filesystem::path native(path.toStdU16String());
            std::error_code status;
            const auto type = std::filesystem::symlink_status(native, status).type();
            if (type == std::filesystem::file_type::not_found) {
                std::error_code created;
                std::filesystem::create_directory(native, created);
                if (created)
                    return fileSystemError(QStringLiteral("Cannot create folder %1: %2")
                                               .arg(path, QString::fromStdString(created.message())));
            } else if (type == std::filesystem::file_type::symlink) {
                return fileSystemError(QStringLiteral("Will not write through the symbolic link %1").arg(path));
            } else if (type != std::filesystem::file_type::directory) {
                return fileSystemError(
                    QStringLiteral("Cannot create folder %1: %2")
                        .arg(path, status ? QString::fromStdString(status.message()) : errnoText(ENOTDIR)));
            }
            m_known.insert(relative);
        }
        return std::nullopt;
    }

    // Makes the file's folder, then replaces the file named by the cleaned name's parts.
    std::optional<ExtractError> writeFile(const QStringList &parts, const char *data, qint64 size)
    {
        if (auto failure = makeFolder(parts, parts.size() - 1))
            return failure;
        const QByteArray folder =
            parts.size() > 1 ? m_nativePrefix + QFile::encodeName(parts.first(parts.size() - 1).join(u'/')) + '/'
                             : m_nativePrefix;
        const QByteArray target = folder + QFile::encodeName(parts.last());
        if (const int code = replace(folder, target, data, size))
            return fileSystemError(
                QStringLiteral("Cannot write %1: %2").arg(QFile::decodeName(target), errnoText(code)));
        return std::nullopt;
    }

private:
    // Returns 0 or the system's error code.
    int replace(const QByteArray &folder, const QByteArray &target, const char *data, qint64 size)
    {
#ifdef Q_OS_UNIX
        QByteArray temporary;
        int fd = -1;
        for (int attempt = 0; fd < 0; ++attempt) {
            temporary = folder + ".unpacking-" + m_tag + '-' + QByteArray::number(++m_counter);
            fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && (errno != EEXIST || attempt == 16))
                return errno;
        }
        int code = 0;
        for (qint64 done = 0; done < size && code == 0;) {
            const ssize_t written = ::write(fd, data + done, size_t(qMin<qint64>(size - done, 1 << 30)));
            if (written >= 0)
                done += written;
            else if (errno != EINTR)
                code = errno;
        }
        if (::close(fd) != 0 && code == 0)
            code = errno;
        if (code == 0 && ::rename(temporary.constData(), target.constData()) != 0)
            code = errno;
        if (code != 0)
            ::unlink(temporary.constData());
        return code;
#else
        QFile file;
        for (int attempt = 0;; ++attempt) {
            file.setFileName(QFile::decodeName(folder + ".unpacking-" + m_tag + '-' + QByteArray::number(++m_counter)));
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                break;
            if (attempt == 16 || !file.exists())
                return EACCES;
        }
        const bool written = file.write(data, size) == size;
        file.close();
        std::error_code renamed;
        if (written && file.error() == QFileDevice::NoError)
            std::filesystem::rename(file.fileName().toStdU16String(), QFile::decodeName(target).toStdU16String(),
                                    renamed);
        if (!written || file.error() != QFileDevice::NoError || renamed) {
            file.remove();
            return renamed ? renamed.value() : EIO;
        }
        return 0;
#endif
    }

    QString m_prefix;
    QByteArray m_nativePrefix;
    QByteArray m_tag; // names this run's temporary files
    quint64 m_counter = 0;
    QSet<QString> m_known; // folders (relative) made or checked so far
};

// One raw-deflate stream state for the whole archive, reset between entries. Output
// goes to two buffers in turn: the disk thread may still be writing the previous entry.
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
        Buffer &buffer = m_buffers[m_next];
        m_next = 1 - m_next;
        const qint64 capacity = qMax<qint64>(1, size);
        if (capacity > buffer.capacity) {
            buffer.bytes.reset(); // never hold the old and the new one at once
            buffer.bytes = std::make_unique_for_overwrite<Bytef[]>(size_t(capacity));
            buffer.capacity = capacity;
        }
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_stream.avail_in = uInt(compressedSize);
        m_stream.next_out = buffer.bytes.get();
        m_stream.avail_out = uInt(capacity);
        const int result = inflate(&m_stream, Z_FINISH);
        if (result != Z_STREAM_END || qint64(m_stream.total_out) != size || m_stream.avail_in != 0)
            return nullptr;
        return reinterpret_cast<const char *>(buffer.bytes.get());
    }

private:
    struct Buffer {
        std::unique_ptr<Bytef[]> bytes;
        qint64 capacity = 0;
    };
    z_stream m_stream{};
    bool m_ready = false;
    Buffer m_buffers[2];
    int m_next = 0;
};

// Runs the last steps of each entry (CRC-32 check, folders, file) on a second thread, in
// entry order, while the calling thread checks and inflates the next entry. One job at a time is handed over,
// so the caller's two inflate buffers suffice. The first failure cancels later jobs.
class WriteQueue
{
public:
    struct Job {
        QStringList parts;   // the cleaned name
        bool folder = false; // a folder entry: make the folder only
        const char *data = nullptr;
        qint64 size = 0;
        quint32 crc = 0; // the central header's CRC-32, checked before writing
    };

    explicit WriteQueue(DiskWriter &disk)
        : m_disk(disk)
    {}
    WriteQueue(const WriteQueue &) = delete;
    WriteQueue &operator=(const WriteQueue &) = delete;
    ~WriteQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Waits for the previous job, then hands this one over; returns an earlier job's
    // failure instead, if any. `job.data` must stay valid until the next post or drain.
    std::optional<ExtractError> post(Job job)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_job; });
        if (m_failure)
            return m_failure;
        if (!m_thread.joinable() && !m_inline) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                m_inline = true; // no thread to be had: do the work here
            }
        }
        if (m_inline) {
            m_failure = process(job);
            return m_failure;
        }
        m_job = std::move(job);
        lock.unlock();
        m_changed.notify_all();
        return std::nullopt;
    }

    // Waits until every job is done; the failure of one of them, if any.
    std::optional<ExtractError> drain()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_job; });
        return m_failure;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_job || m_stop; });
            if (!m_job)
                return;
            const Job &job = *m_job;
            lock.unlock();
            auto failure = process(job);
            lock.lock();
            if (failure)
                m_failure = std::move(failure);
            m_job.reset();
            m_changed.notify_all();
        }
    }

    std::optional<ExtractError> process(const Job &job)
    {
        if (job.folder)
            return m_disk.makeFolder(job.parts, job.parts.size());
        if (crc32_z(0, reinterpret_cast<const Bytef *>(job.data), z_size_t(job.size)) != job.crc)
            return invalid(Check::checksum);
        return m_disk.writeFile(job.parts, job.data, job.size);
    }

    DiskWriter &m_disk; // used by the disk thread only while a job is out
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Job> m_job; // handed over and not done yet
    std::optional<ExtractError> m_failure;
    bool m_stop = false;
    bool m_inline = false;
    std::thread m_thread;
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

// The central directory as the end record describes it.
struct Directory {
    const char *bytes = nullptr; // the whole archive
    qint64 size = 0;
    qint64 offset = 0; // of the first central header
    qint64 end = 0;    // just past the directory
    int entries = 0;
};

// Checks the entries in directory order, inflates them and hands each one that passes
// to `queue`.
// `prefix` is the destination followed by "/". Leaves `position` after the last header
// read and sets `hasIndex` when an entry makes "index.html" at the top of the folder.
std::optional<ExtractError> unpackEntries(const Directory &directory, const QString &prefix, Inflater &inflater,
                                          WriteQueue &queue, const CancelCheck &isCancelled, qint64 &position,
                                          bool &hasIndex)
{
    QSet<QString> seenNames;
    seenNames.reserve(directory.entries);
    Regions regions;
    qint64 total = 0;
    const char *const bytes = directory.bytes;
    const qint64 size = directory.size;
    position = directory.offset;
    for (int entry = 0; entry < directory.entries; ++entry) {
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
        if (position + headerLength > directory.end)
            return invalid(Check::centralHeaderLength);

        const QByteArrayView rawName(header + kCentralHeaderSize, nameLength);
        // Stateless: a sequence cut off at the end is an error, not state kept for more input.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const QString name = decoder(rawName);
        if (decoder.hasError())
            return invalid(Check::nameEncoding);

        if (name.startsWith(u'/') || name.contains(u'\\') || hasControlCharacter(name))
            return invalid(Check::nameCharacters);

        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        if (parts.size() > maxNameDepth)
            return invalid(Check::nameParts);
        for (const QString &part : parts) {
            if (part == u".." || part == u".")
                return invalid(Check::nameParts);
        }

        if (seenNames.contains(name))
            return invalid(Check::duplicateName);
        seenNames.insert(name);

        if (!QDir::cleanPath(prefix + name).startsWith(prefix))
            return invalid(Check::nameOutsideFolder);

        total += uncompressedSize;
        if (uncompressedSize > kMaxEntrySize)
            return invalid(Check::entrySize);
        if (total > kMaxTotalSize)
            return invalid(Check::totalSize);

        position += headerLength;

        // Only a page counts as the start page, not a folder of that name.
        if (parts.size() == 1 && parts.first() == u"index.html" && !name.endsWith(u'/'))
            hasIndex = true;

        if (name.endsWith(u'/')) {
            if (auto failure = queue.post({parts, true}))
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
        if (dataEnd > directory.offset || !regions.claim(quint64(localOffset), quint64(dataEnd)))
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

        if (auto failure = queue.post({parts, false, content, uncompressedSize, crc}))
            return failure;
    }
    return std::nullopt;
}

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
        return fileSystemError(QStringLiteral("Cannot unpack into %1: %2")
                                   .arg(destination, errnoText(destinationInfo.exists() ? ENOTDIR : ENOENT)));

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

    DiskWriter disk(QDir::cleanPath(destinationInfo.absoluteFilePath()));
    const QString prefix = disk.prefix();
    qint64 position = 0;
    bool hasIndex = false;
    {
        Inflater inflater; // outlives the queue, whose thread may be writing from its buffers
        WriteQueue queue(disk);
        auto failure = unpackEntries({bytes, size, directoryOffset, directoryEnd, entryCount}, prefix, inflater, queue,
                                     isCancelled, position, hasIndex);
        // Disk work still pending belongs to earlier entries: its failure comes first.
        if (auto earlier = queue.drain())
            return earlier;
        if (failure)
            return failure;
    }

    if (position != directoryEnd)
        return invalid(Check::centralDirectoryLength);
    if (!hasIndex)
        return invalid(Check::missingIndex);
    return disk.writeFile({QStringLiteral("base.data.js")}, kBaseDataText, qint64(sizeof(kBaseDataText) - 1));
}

} // namespace InstructionArchive
