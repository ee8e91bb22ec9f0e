/*
 * Writes a ZIP archive into one byte array: local records with their data, then central headers,
 * then the end record. addFile and addFolder fill in an entry and return it, so a caller can
 * overwrite its fields before build() runs. build() takes CRCs and sizes from the entries as they
 * stand and recomputes none, while the reported layout holds true positions for patching the
 * finished bytes with put16 and put32.
 */
#include "support/ZipBuilder.h"

#include <zlib.h>

namespace {

void append16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

// ZIP numbers are little-endian, so the low half goes first: 0x04034B50 comes out as 50 4B 03 04.
void append32(QByteArray &bytes, quint32 value)
{
    append16(bytes, quint16(value & 0xFFFF));
    append16(bytes, quint16(value >> 16));
}

constexpr quint32 kDosTime = 0x5A2B6000; // a fixed date, 2025

} // namespace

// Data, CRC and sizes are derived here, so changing `content` on the returned entry later does not
// update them. The reference points into m_entries and may dangle after the next addFile or
// addFolder.
ZipBuilder::Entry &ZipBuilder::addFile(const QByteArray &name, const QByteArray &content, quint16 method)
{
    Entry entry;
    entry.name = name;
    entry.content = content;
    entry.method = method;
    entry.data = method == 8 ? deflateRaw(content) : content;
    entry.crc = crc(content);
    entry.compressedSize = quint32(entry.data.size());
    entry.uncompressedSize = quint32(content.size());
    m_entries.append(entry);
    return m_entries.last();
}

ZipBuilder::Entry &ZipBuilder::addFolder(const QByteArray &name)
{
    Entry entry;
    entry.name = name;
    entry.method = 0;
    // The upper half is a Unix mode, a directory with permissions 755; 0x10 is the DOS directory
    // bit.
    entry.externalAttributes = (040755u << 16) | 0x10;
    m_entries.append(entry);
    return m_entries.last();
}

QByteArray ZipBuilder::build(Layout *layout) const
{
    Layout places;
    QByteArray bytes;
    QList<quint32> localOffsets;
    for (const Entry &entry : m_entries) {
        // Such an entry still gets a central header. The -1 placeholders keep the offset lists
        // aligned with m_entries by index.
        if (!entry.writeLocal) {
            places.localOffsets.append(-1);
            places.dataOffsets.append(-1);
            localOffsets.append(entry.localOffset.value_or(0));
            continue;
        }
        const QByteArray name = entry.localName.value_or(entry.name);
        places.localOffsets.append(bytes.size());
        // An override changes just what the central header claims; the record stays here and the
        // layout keeps its real position.
        localOffsets.append(entry.localOffset.value_or(quint32(bytes.size())));
        // Bit 3 is added after the override, so localFlags cannot clear it while a descriptor is
        // written.
        const quint16 flags = entry.localFlags.value_or(entry.flags) | (entry.dataDescriptor ? 0x08 : 0);
        bytes.append("PK\x03\x04", 4);
        append16(bytes, 20);
        append16(bytes, flags);
        append16(bytes, entry.localMethod.value_or(entry.method));
        append32(bytes, kDosTime);
        // With a descriptor the local CRC and sizes are zero, as streaming writers leave them.
        append32(bytes, entry.dataDescriptor ? 0 : entry.crc);
        append32(bytes, entry.dataDescriptor ? 0 : entry.compressedSize);
        append32(bytes, entry.dataDescriptor ? 0 : entry.uncompressedSize);
        append16(bytes, quint16(name.size()));
        append16(bytes, quint16(entry.localExtra.size()));
        bytes.append(name);
        bytes.append(entry.localExtra);
        places.dataOffsets.append(bytes.size());
        bytes.append(entry.data);
        if (entry.dataDescriptor) {
            bytes.append("PK\x07\x08", 4);
            append32(bytes, entry.crc);
            append32(bytes, entry.compressedSize);
            append32(bytes, entry.uncompressedSize);
        }
    }

    places.directoryOffset = bytes.size();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        places.centralOffsets.append(bytes.size());
        bytes.append("PK\x01\x02", 4);
        append16(bytes, 0x031E); // Unix, 3.0
        append16(bytes, 20);
        append16(bytes, entry.flags | (entry.dataDescriptor ? 0x08 : 0));
        append16(bytes, entry.method);
        append32(bytes, kDosTime);
        append32(bytes, entry.crc);
        append32(bytes, entry.compressedSize);
        append32(bytes, entry.uncompressedSize);
        append16(bytes, quint16(entry.name.size()));
        append16(bytes, quint16(entry.extra.size()));
        append16(bytes, quint16(entry.comment.size()));
        append16(bytes, 0);
        append16(bytes, 0);
        append32(bytes, entry.externalAttributes);
        append32(bytes, localOffsets[i]);
        bytes.append(entry.name);
        bytes.append(entry.extra);
        bytes.append(entry.comment);
    }
    bytes.append(directoryPadding);
    // With 100 bytes of central headers and 10 of padding this is 110 when the padding counts and
    // 100 when it does not.
    const qint64 directoryLength =
        bytes.size() - places.directoryOffset - (paddingInDirectory ? 0 : directoryPadding.size());

    places.endOffset = bytes.size();
    bytes.append("PK\x05\x06", 4);
    append16(bytes, diskNumber);
    append16(bytes, directoryDisk);
    // The count is cut to 16 bits, so 65536 entries would be recorded as 0.
    append16(bytes, entriesOnDisk.value_or(quint16(m_entries.size())));
    append16(bytes, totalEntries.value_or(quint16(m_entries.size())));
    append32(bytes, directorySize.value_or(quint32(directoryLength)));
    append32(bytes, directoryOffset.value_or(quint32(places.directoryOffset)));
    append16(bytes, commentLength.value_or(quint16(comment.size())));
    bytes.append(comment);
    if (layout)
        *layout = places;
    return bytes;
}

QByteArray ZipBuilder::deflateRaw(const QByteArray &content, int level)
{
    z_stream stream{};
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is the form ZIP method 8 stores.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete; the
    // surplus is cut off afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(content.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

quint32 ZipBuilder::crc(const QByteArray &content)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef *>(content.constData()), z_size_t(content.size())));
}

// Overwrites bytes in place without growing the array, so offset and offset + 1 must both lie
// inside it.
void ZipBuilder::put16(QByteArray &bytes, qint64 offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

void ZipBuilder::put32(QByteArray &bytes, qint64 offset, quint32 value)
{
    put16(bytes, offset, quint16(value & 0xFFFF));
    put16(bytes, offset + 2, quint16(value >> 16));
}
