/*
 * Packs pages compiled into the program as Qt resources into a ZIP archive held in memory. build()
 * collects the files and zip() writes them in one pass, growing two buffers side by side: the
 * entries themselves and the central directory that points back at them. The directory and the end
 * record go last, once all offsets are known.
 */
#include "tools/DemoInstructionArchive.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <zlib.h>

// Outside any namespace, as the resource system requires.
static void loadDemoPages()
{
    Q_INIT_RESOURCE(demo_instructions);
}

namespace DemoInstructionArchive {

namespace {

// ZIP numbers are little-endian, so the low byte goes first on any machine; through put32,
// 0x04034b50 becomes the bytes 50 4b 03 04.
void put16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

struct Entry {
    QByteArray name;
    QByteArray content;
};

// Stored (uncompressed) entries: the simplest archive every reader accepts.
QByteArray zip(const QList<Entry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const Entry &entry : entries) {
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.content.constData()), uInt(entry.content.size())));
        // Taken before the local header is written, because the directory entry must point at the
        // header's first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 10);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, crc);
        put32(out, quint32(entry.content.size()));
        put32(out, quint32(entry.content.size()));
        put16(out, quint16(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.content;

        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20);
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(entry.content.size()));
        put32(directory, quint32(entry.content.size()));
        put16(directory, quint16(entry.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The upper half holds the Unix mode, a regular file with 0644; the 3 in the entry's
        // second field marks it as Unix.
        put32(directory, 0100644u << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

} // namespace

QByteArray build()
{
    // The resource must be registered before the folder is listed, or the listing can come out
    // empty.
    loadDemoPages();
    QList<Entry> entries;
    const QDir pages(QStringLiteral(":/demo-instructions"));
    for (const QString &name : pages.entryList(QDir::Files, QDir::Name)) {
        QFile file(pages.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            entries.append({name.toUtf8(), file.readAll()});
    }
    return zip(entries);
}

} // namespace DemoInstructionArchive
