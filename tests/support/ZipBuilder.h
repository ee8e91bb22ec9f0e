#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Assembles ZIP archives byte by byte, with every field open to tampering, so tests can
// build the broken and hostile archives that real tools never write. Defaults give a
// plain, valid archive: local records in order, then the central directory, then the end
// record.
class ZipBuilder
{
public:
    struct Entry {
        QByteArray name;
        QByteArray content; // uncompressed
        quint16 method = 8;
        QByteArray data; // the bytes stored after the local header (compressed content)
        quint16 flags = 0;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 uncompressedSize = 0;
        quint32 externalAttributes = 0100644u << 16;
        QByteArray extra;
        QByteArray comment;

        // The local record; unset fields repeat the central header's.
        bool writeLocal = true;
        std::optional<QByteArray> localName;
        std::optional<quint16> localMethod;
        std::optional<quint16> localFlags;
        QByteArray localExtra;
        std::optional<quint32> localOffset; // where the central header points
        bool dataDescriptor = false;        // flag bit 3 and a descriptor after the data
    };

    // Where build() put the records.
    struct Layout {
        QList<qint64> localOffsets; // -1 for entries without a local record
        QList<qint64> dataOffsets;  // -1 likewise
        QList<qint64> centralOffsets;
        qint64 directoryOffset = 0;
        qint64 endOffset = 0;
    };

    // A file entry with its content compressed by `method` (0 stored, 8 deflated) and the
    // sizes and CRC filled in.
    Entry &addFile(const QByteArray &name, const QByteArray &content, quint16 method = 8);
    // A folder entry; `name` should end with "/".
    Entry &addFolder(const QByteArray &name);
    Entry &entry(qsizetype index) { return m_entries[index]; }
    qsizetype entryCount() const { return m_entries.size(); }

    // End record fields; unset ones are computed.
    quint16 diskNumber = 0;
    quint16 directoryDisk = 0;
    std::optional<quint16> entriesOnDisk;
    std::optional<quint16> totalEntries;
    std::optional<quint32> directorySize;
    std::optional<quint32> directoryOffset;
    QByteArray comment;
    std::optional<quint16> commentLength;

    // Bytes after the last central header and before the end record, counted in the
    // directory size when `paddingInDirectory` is set.
    QByteArray directoryPadding;
    bool paddingInDirectory = true;

    QByteArray build(Layout *layout = nullptr) const;

    static QByteArray deflateRaw(const QByteArray &content, int level = 6);
    static quint32 crc(const QByteArray &content);
    static void put16(QByteArray &bytes, qint64 offset, quint16 value);
    static void put32(QByteArray &bytes, qint64 offset, quint32 value);

private:
    QList<Entry> m_entries;
};
