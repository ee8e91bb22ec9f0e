/*
 * Feeds ZIP archives to extractArchive and compares both the reported failure and the exact
 * contents of the target folder afterwards. Most archives are built in memory with ZipBuilder,
 * which can write false header fields; others come from the zip program and Python's zipfile, so
 * that real tools' output is covered too. siteWith supplies a sound archive to spoil, patched
 * overwrites bytes in a finished one, and readTree turns a folder into a Tree for comparison.
 * Further tests cover cancellation, disk errors, links already in the folder and the "extract"
 * command.
 */
#include "instructions/InstructionArchive.h"
#include "support/TestSupport.h"
#include "support/ZipBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace InstructionArchive;

// Path relative to the folder → content; folders end with "/" and have no content.
using Tree = QMap<QString, QByteArray>;

namespace {

// What base.data.js must hold after a successful extraction, whatever the archive had under that
// name. Rejected archives must not leave this content behind.
const QByteArray kBaseData = "// Parameters supplied by Vantoro.\n";

// The title goes into all 40 lines, so pages with different titles differ throughout, and the
// repetition gives deflate something to shrink.
QByteArray page(const QByteArray &title)
{
    QByteArray text = "<!doctype html>\n<html><head><title>" + title + "</title></head><body>\n";
    for (int i = 0; i < 40; ++i)
        text += "<p>Step " + QByteArray::number(i) + ": press MENU, then set the offset for " + title + ".</p>\n";
    return text + "</body></html>\n";
}

// Everything under `root`, hidden files and links included, so stray temporary files show.
Tree readTree(const QString &root)
{
    Tree tree;
    // Links are listed but not entered, since FollowSymlinks is not set. QDir::System adds broken
    // links and special files, which a plain listing would leave out.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(path);
        // Must come before isDir(), which follows a link and would report a link to a folder as a
        // folder.
        if (info.isSymLink()) {
            tree.insert(relative, "-> " + QFile::encodeName(info.symLinkTarget()));
        } else if (info.isDir()) {
            // The trailing slash tells an empty folder from an empty file, as both have empty
            // content.
            tree.insert(relative + u'/', {});
        } else {
            QFile file(path);
            // qFatal ends the whole run. QVERIFY can't be used here because it returns without a
            // value, and this function must return a Tree.
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read %s", qPrintable(path));
            tree.insert(relative, file.readAll());
        }
    }
    return tree;
}

QStringList paths(const Tree &tree)
{
    // QMap keeps its keys sorted, so lists compared with this result must be in sorted order too,
    // not in the archive's entry order: "docs/", "docs/a.html", "index.html".
    return tree.keys();
}

void writeFile(const QString &path, const QByteArray &content)
{
    // A failure here shows up at once as a failed open below, so the result of mkpath isn't looked
    // at.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

ZipBuilder siteWith(const std::function<void(ZipBuilder &)> &more = {})
{
    // index.html goes in first and is therefore entry(0) for the callers. A row that adds a bad
    // entry behind it expects index.html to have been unpacked already, while a row that spoils
    // entry(0) expects an empty folder.
    ZipBuilder zip;
    zip.addFile("index.html", page("Start"));
    if (more)
        more(zip);
    return zip;
}

// Builds the archive once to learn where its records land, lets `patch` change fields
// in the bytes, and returns the result.
QByteArray patched(const ZipBuilder &zip, const std::function<void(QByteArray &, const ZipBuilder::Layout &)> &patch)
{
    // Patches use the layout's offsets: endOffset for the end record, centralOffsets for the
    // central headers and dataOffsets for the entries' data. The patches overwrite fields in
    // place, so these offsets stay right while several are changed in turn.
    ZipBuilder::Layout layout;
    QByteArray bytes = zip.build(&layout);
    patch(bytes, layout);
    return bytes;
}

// A local record (header, name, data) as build() writes it, for planting elsewhere.
QByteArray localRecord(const QByteArray &name, const QByteArray &content)
{
    ZipBuilder single;
    single.addFile(name, content);
    ZipBuilder::Layout layout;
    // With a single entry, everything before the central directory is that entry's local record.
    // For "index.html" that is a 30-byte header and a 10-byte name, then the data.
    return single.build(&layout).left(layout.directoryOffset);
}

// The defaults describe a run that failed, so runTool can return early without setting anything.
// exitCode counts only if finished is true.
struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(30000))
        return run;
    // Gives the tool an end of input at once, so one that reads standard input can't wait for more
    // until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        return run;
    }
    // A crash also counts as finished for waitForFinished, so the exit status has to be asked
    // separately.
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Writes a tree of instruction pages the way a publisher would have it on disk.
Tree makeSourceTree(const QString &root, bool withIndex)
{
    Tree tree;
    // Writes the file and records it under the same relative path, so the returned Tree always
    // matches the disk.
    const auto add = [&](const QString &path, const QByteArray &content) {
        writeFile(root + u'/' + path, content);
        tree.insert(path, content);
    };
    if (withIndex)
        add(QStringLiteral("index.html"), page("Start"));
    add(QStringLiteral("css/site.css"), "body { font: 14px sans-serif; }\n");
    add(QStringLiteral("radios/Alinco DR-138.html"), page("Alinco DR-138"));
    add(QStringLiteral("radios/Übersicht.html"), page("Übersicht"));
    // An empty file, which tools may store in a different way from files with content.
    add(QStringLiteral("radios/notes.txt"), {});
    // Noise that deflate can't shrink, next to the repetitive pages. The fixed seed gives the same
    // bytes in each run, and 20000 / 4 = 5000 whole words fill the array with nothing left
    // uninitialised.
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    add(QStringLiteral("img/logo.bin"), noise);
    // Extraction must replace this file with kBaseData, so callers overwrite its entry in the
    // expected tree.
    add(QStringLiteral("base.data.js"), "var CALL = 'N0CALL';\n");
    // No file lies in here, so the folder can reach the archive only as an entry of its own;
    // acceptsToolArchives drops it for archives without folder entries.
    QDir(root).mkpath(QStringLiteral("empty"));
    for (const char *folder : {"css/", "radios/", "img/", "empty/"})
        tree.insert(QString::fromLatin1(folder), {});
    return tree;
}

// Builds archives with Python's zipfile. Arguments: source folder, archive, compression,
// then options: "stream" writes to an unseekable file (data descriptors), "dos" leaves the
// external attributes 0 as systems without Unix modes do.
const char kPythonScript[] = R"(
import os, sys, zipfile
source, target, method = sys.argv[1:4]
options = sys.argv[4:]
compression = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED,
               'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}[method]

class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

with open(target, 'wb') as raw:
    out = Unseekable(raw) if 'stream' in options else raw
    with zipfile.ZipFile(out, 'w', compression) as zf:
        for folder, dirs, files in os.walk(source):
            dirs.sort()
            for name in sorted(dirs) + sorted(files):
                path = os.path.join(folder, name)
                arcname = os.path.relpath(path, source)
                if 'dos' in options:
                    isdir = os.path.isdir(path)
                    info = zipfile.ZipInfo(arcname + ('/' if isdir else ''), (2024, 5, 1, 12, 0, 0))
                    info.create_system = 0
                    info.external_attr = 0x10 if isdir else 0
                    info.compress_type = compression
                    zf.writestr(info, b'' if isdir else open(path, 'rb').read())
                else:
                    zf.write(path, arcname)
)";

} // namespace

class InstructionArchiveTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rejectsInvalidArchives_data();
    void rejectsInvalidArchives();
    void acceptsEdgeCases_data();
    void acceptsEdgeCases();
    void acceptsToolArchives_data();
    void acceptsToolArchives();
    void rejectsToolArchives_data();
    void rejectsToolArchives();
    void stopsWhenCancelledBeforeAnEntry_data();
    void stopsWhenCancelledBeforeAnEntry();
    void reportsFileSystemFailures();
    void neverWritesThroughLinksInTheFolder_data();
    void neverWritesThroughLinksInTheFolder();
    void reportsTheFirstFailureInEntryOrder_data();
    void reportsTheFirstFailureInEntryOrder();
    void commandLineExtracts();
    void commandLineReportsRejection_data();
    void commandLineReportsRejection();
};

// Each row spoils one thing and names the check that must catch it. The leftovers show how far
// extraction got: nothing if it stopped at or before the first entry, index.html if a later entry
// or a check after the entries failed. A row should trip no earlier check than its own, or it
// would test the wrong one.
void InstructionArchiveTest::rejectsInvalidArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    // Holds a Check as int; the test casts it back and compares the names, so a mismatch prints
    // readable text.
    QTest::addColumn<int>("check");
    QTest::addColumn<QStringList>("leftovers");
    const auto row = [](const char *name, const QByteArray &archive, Check check, const QStringList &leftovers = {}) {
        QTest::newRow(name) << archive << int(check) << leftovers;
    };
    const QStringList index{QStringLiteral("index.html")};
    const QByteArray valid = siteWith().build();

    // Size and end record.
    row("21 bytes", QByteArray("PK\x05\x06", 4) + QByteArray(17, 0), Check::archiveSize);
    // One byte over the limit; acceptsEdgeCases has the same archive with 20,000,000 bytes. The
    // inner build() measures the archive while it has no padding yet, and the padding makes up the
    // difference. With paddingInDirectory off, the padding isn't counted in the directory's
    // declared size, which would otherwise fail as centralDirectoryLength.
    row("20,000,001 bytes", siteWith([](ZipBuilder &zip) {
                                zip.paddingInDirectory = false;
                                zip.directoryPadding = QByteArray(20'000'001 - zip.build().size(), 0);
                            }).build(),
        Check::archiveSize);
    row("end record cut short", valid.chopped(1), Check::endRecordMissing);
    // A comment length of 0 means that the record must end exactly where the archive ends.
    row("byte after the end record", valid + '\0', Check::endRecordMissing);
    // Four bytes of comment are present and five declared, so the record would end one byte past
    // the archive.
    row("comment length beyond the end", siteWith([](ZipBuilder &zip) {
                                             zip.comment = "note";
                                             zip.commentLength = 5;
                                         }).build(),
        Check::endRecordMissing);
    // Without a comment the end record is exactly 22 bytes long.
    row("no end record", valid.left(valid.size() - 22), Check::endRecordMissing);
    row("disk number 1", siteWith([](ZipBuilder &zip) { zip.diskNumber = 1; }).build(), Check::splitArchive);
    row("directory on disk 1", siteWith([](ZipBuilder &zip) { zip.directoryDisk = 1; }).build(), Check::splitArchive);
    // Two entries in total but one on this disk, which would mean that the rest is on another
    // disk.
    row("entries on this disk differ from the total", siteWith([](ZipBuilder &zip) {
                                                          zip.addFile("a.html", page("A"));
                                                          zip.entriesOnDisk = 1;
                                                      }).build(),
        Check::splitArchive);
    row("0 entries", ZipBuilder().build(), Check::entryCount);
    // The entry is really there; the declared count alone has to be enough to refuse the archive.
    row("0 entries declared", siteWith([](ZipBuilder &zip) {
                                  zip.entriesOnDisk = 0;
                                  zip.totalEntries = 0;
                              }).build(),
        Check::entryCount);
    // The loop adds 1999 folders to index.html. One entry fewer is accepted in acceptsEdgeCases.
    row("2000 entries", siteWith([](ZipBuilder &zip) {
                            for (int i = 1; i < 2000; ++i)
                                zip.addFolder("d" + QByteArray::number(i) + '/');
                        }).build(),
        Check::entryCount);

    // Central directory placement; the offset plus size must not wrap around 32 bits.
    row("directory reaches into the end record",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // Offset 12 of the end record holds the directory's size and offset 16 its
                    // position. The size set here ends the directory one byte inside the end
                    // record.
                    ZipBuilder::put32(b, l.endOffset + 12, 1 + l.endOffset - l.directoryOffset);
                }),
        Check::centralDirectoryBounds);
    row("directory offset plus size wraps at 32 bits",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // 0xFFFFFFF0 + 0x20 is 0x100000010, which 32-bit arithmetic would cut to 0x10,
                    // a place well inside the archive. The sum has to be formed in a wider type.
                    ZipBuilder::put32(b, l.endOffset + 16, 0xFFFFFFF0u);
                    ZipBuilder::put32(b, l.endOffset + 12, 0x20);
                }),
        Check::centralDirectoryBounds);
    row("directory offset beyond the archive",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // The size of 0 leaves the offset as the sole reason to refuse.
                    ZipBuilder::put32(b, l.endOffset + 16, 0x7FFFFFFF);
                    ZipBuilder::put32(b, l.endOffset + 12, 0);
                }),
        Check::centralDirectoryBounds);
    row("central header cut by the end of the archive",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // An empty directory right before the end record passes the bounds check, as
                    // offset plus size equals endOffset. Reading the header then fails: it needs
                    // 46 bytes and just the 22 of the end record are left.
                    ZipBuilder::put32(b, l.endOffset + 16, quint32(l.endOffset));
                    ZipBuilder::put32(b, l.endOffset + 12, 0);
                }),
        Check::centralHeaderBounds);
    // The second header would start at the end record, where 22 of the 46 bytes needed are left.
    // The first entry is sound and already unpacked by then.
    row("second declared header cut by the end of the archive", siteWith([](ZipBuilder &zip) {
                                                                    zip.entriesOnDisk = 2;
                                                                    zip.totalEntries = 2;
                                                                }).build(),
        Check::centralHeaderBounds, index);
    // The same archive with a 100-byte comment: 122 bytes are left, enough for a header, so the
    // bounds check passes and the signature has to catch it.
    row("second declared header is the end record", siteWith([](ZipBuilder &zip) {
                                                        zip.entriesOnDisk = 2;
                                                        zip.totalEntries = 2;
                                                        zip.comment = QByteArray(100, 'c');
                                                    }).build(),
        Check::centralSignature, index);
    // Offset 0 holds a local header, whose signature differs from that of a central one. The
    // declared size is unchanged, so the directory still lies within bounds.
    row("directory points at the local records",
        patched(siteWith(), [](QByteArray &b, const auto &l) { ZipBuilder::put32(b, l.endOffset + 16, 0); }),
        Check::centralSignature);

    // Central header fields.
    row("encrypted", siteWith([](ZipBuilder &zip) { zip.entry(0).flags = 1; }).build(), Check::encrypted);
    // 9, 12 and 14 are real ZIP methods, but the accepted archives use 0 (stored) and 8 (deflated)
    // alone.
    row("method 12 (bzip2)", siteWith([](ZipBuilder &zip) { zip.entry(0).method = 12; }).build(),
        Check::compressionMethod);
    row("method 14 (LZMA)", siteWith([](ZipBuilder &zip) { zip.entry(0).method = 14; }).build(),
        Check::compressionMethod);
    row("method 9 (deflate64)", siteWith([](ZipBuilder &zip) { zip.entry(0).method = 9; }).build(),
        Check::compressionMethod);
    // Unix modes sit in the upper 16 bits of the external attributes. 0120000 marks a symbolic
    // link, and the entry's content would be its target.
    row("symbolic link", siteWith([](ZipBuilder &zip) {
                             zip.addFile("link.html", "index.html", 0).externalAttributes = 0120777u << 16;
                         }).build(),
        Check::fileType, index);
    row("named pipe", siteWith([](ZipBuilder &zip) { zip.entry(0).externalAttributes = 010644u << 16; }).build(),
        Check::fileType);
    row("block device", siteWith([](ZipBuilder &zip) { zip.entry(0).externalAttributes = 060644u << 16; }).build(),
        Check::fileType);
    row("empty name", siteWith([](ZipBuilder &zip) { zip.addFile("", "x", 0); }).build(), Check::emptyName, index);
    row("header runs past the directory end",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // The single header fills the directory up to the end record, so a directory
                    // declared one byte shorter cuts it off.
                    ZipBuilder::put32(b, l.endOffset + 12, quint32(l.endOffset - l.directoryOffset - 1));
                }),
        Check::centralHeaderLength);
    row("extra and comment lengths of 65535",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // Offsets 30 and 32 hold the lengths of the extra field and the comment.
                    // Together they claim 131,070 bytes, far more than the directory has.
                    ZipBuilder::put16(b, l.centralOffsets[0] + 30, 0xFFFF);
                    ZipBuilder::put16(b, l.centralOffsets[0] + 32, 0xFFFF);
                }),
        Check::centralHeaderLength);
    row("name length of 65535",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) { ZipBuilder::put16(b, l.centralOffsets[0] + 28, 0xFFFF); }),
        Check::centralHeaderLength);

    // Names.
    const auto named = [](const QByteArray &name) {
        // The name under test goes into the second entry, which is why the rows below expect
        // index.html to be left in the folder. The entry is stored and otherwise sound, so the
        // name is the one thing to object to.
        return siteWith([name](ZipBuilder &zip) { zip.addFile(name, "x", 0); }).build();
    };
    row("invalid UTF-8", named("radios/\xff.html"), Check::nameEncoding, index);
    // C0 AF is an overlong form of "/", so a lenient decoder would read "a/../evil". The literal
    // is split because "e" is a hexadecimal digit and would otherwise become part of the \xaf
    // escape.
    row("overlong UTF-8 slash",
        named("a\xc0\xaf..\xc0\xaf"
              "evil"),
        Check::nameEncoding, index);
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
    row("UTF-8 surrogate", named("\xed\xa0\x80.html"), Check::nameEncoding, index);
    // E2 opens a three-byte sequence and the name ends after two.
    row("UTF-8 sequence cut short", named("page\xe2\x82"), Check::nameEncoding, index);
    row("leading slash", named("/etc/evil"), Check::nameCharacters, index);
    row("only a slash", named("/"), Check::nameCharacters, index);
    row("backslash", named("radios\\evil.html"), Check::nameCharacters, index);
    // Reported as a bad character, not as a ".." part: the backslash isn't taken for a separator
    // when the name is split.
    row("backslash parent", named("..\\evil.html"), Check::nameCharacters, index);
    // The explicit length of 8 keeps the bytes after the NUL, where a plain C string would end.
    row("NUL character", QByteArray(named(QByteArray("a\0b.html", 8))), Check::nameCharacters, index);
    row("tab", named("radios/a\tb.html"), Check::nameCharacters, index);
    row("line feed", named("radios/a\nb.html"), Check::nameCharacters, index);
    row("escape", named("\x1b[31mred.html"), Check::nameCharacters, index);
    row("unit separator", named("a\x1f.html"), Check::nameCharacters, index);
    row("DEL", named("a\x7f.html"), Check::nameCharacters, index);
    // 64 folders and the file make 65 parts. The next row reaches the same count with folders
    // alone, so the last part counts whether it is a file or a folder.
    row("65 levels", named(QByteArray("d/").repeated(64) + "page.html"), Check::nameParts, index);
    row("65 levels of folders", named(QByteArray("d/").repeated(65)), Check::nameParts, index);
    row(".. first", named("../evil.html"), Check::nameParts, index);
    row(".. in the middle", named("radios/../../evil.html"), Check::nameParts, index);
    // Without a slash behind it the ".." would be the name of the file itself, so the last part
    // has to be checked like the others.
    row(".. last", named("radios/.."), Check::nameParts, index);
    row(".. folder", named("radios/../"), Check::nameParts, index);
    row(".. alone", named(".."), Check::nameParts, index);
    row(". first", named("./evil.html"), Check::nameParts, index);
    row(". in the middle", named("radios/./evil.html"), Check::nameParts, index);
    row(". last", named("radios/."), Check::nameParts, index);
    // Equal content is no excuse: the second entry is refused for its name, and the file from the
    // first stays.
    row("same file twice, identical",
        siteWith([](ZipBuilder &zip) { zip.addFile("index.html", page("Start")); }).build(), Check::duplicateName,
        index);
    // The first "radios/" is created before the second is refused, so it stays in the folder.
    row("same folder twice", siteWith([](ZipBuilder &zip) {
                                 zip.addFolder("radios/");
                                 zip.addFolder("radios/");
                             }).build(),
        Check::duplicateName, QStringList{QStringLiteral("index.html"), QStringLiteral("radios/")});

    // Sizes.
    row("one entry of 10,000,001 bytes",
        siteWith([](ZipBuilder &zip) { zip.addFile("big.bin", QByteArray(10'000'001, 0)); }).build(), Check::entrySize,
        index);
    // The declared size has to be refused before it is used for anything such as reserving memory.
    // A signed 32-bit number would turn it into -1 and let it pass a plain upper limit.
    row("declared size 0xFFFFFFFF",
        siteWith([](ZipBuilder &zip) { zip.entry(0).uncompressedSize = 0xFFFFFFFFu; }).build(), Check::entrySize);
    {
        ZipBuilder zip = siteWith();
        QStringList written = index;
        // One repeated byte compresses to almost nothing, so the archive stays far below its own
        // size limit and the unpacked total is what fails.
        const QByteArray nines(9'000'000, '9');
        for (int i = 1; i <= 5; ++i) {
            zip.addFile("part" + QByteArray::number(i) + ".bin", nines);
            // Four parts come to 36,000,000 bytes plus the start page. The fifth would pass
            // 40,000,000, so it must not be written and is missing from the expected files.
            if (i < 5)
                written << QStringLiteral("part%1.bin").arg(i);
        }
        row("five entries of 9,000,000 bytes", zip.build(), Check::totalSize, written);
    }

    // Local records.
    row("local header cut by the end of the archive",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // Offset 42 of a central header points to the local header. Ten bytes before
                    // the end there is no room for its 30 fixed bytes.
                    ZipBuilder::put32(b, l.centralOffsets[0] + 42, quint32(b.size() - 10));
                }),
        Check::localHeaderBounds);
    row("local offset 0xFFFFFFFF",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) { ZipBuilder::put32(b, l.centralOffsets[0] + 42, 0xFFFFFFFFu); }),
        Check::localHeaderBounds);
    {
        // A local header planted at the very end (in the archive comment) whose name is cut off.
        ZipBuilder zip = siteWith();
        // 33 bytes are the complete 30-byte header and "ind", the first three of the ten name
        // bytes it announces. The fixed part can be read; the name can't.
        zip.comment = localRecord("index.html", "x").left(33);
        row("local name cut by the end of the archive",
            patched(zip,
                    [](QByteArray &b, const auto &l) {
                        // The comment starts right behind the 22-byte end record, so this is where
                        // the planted header lies.
                        ZipBuilder::put32(b, l.centralOffsets[0] + 42, quint32(l.endOffset + 22));
                    }),
            Check::localHeaderBounds);
    }
    row("local offset into the central directory",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    ZipBuilder::put32(b, l.centralOffsets[0] + 42, quint32(l.directoryOffset));
                }),
        Check::localSignature);
    // One byte into the record the bytes are still those of a local header, but shifted, so the
    // signature no longer matches.
    row("local offset off by one",
        patched(siteWith(), [](QByteArray &b, const auto &l) { ZipBuilder::put32(b, l.centralOffsets[0] + 42, 1); }),
        Check::localSignature);
    // Method, encryption flag and name stand in both headers. These rows change the local copy and
    // leave the central one sound, so the difference itself must be noticed.
    row("local method differs", siteWith([](ZipBuilder &zip) { zip.entry(0).localMethod = 0; }).build(),
        Check::localHeaderMismatch);
    row("local header encrypted", siteWith([](ZipBuilder &zip) { zip.entry(0).localFlags = 1; }).build(),
        Check::localHeaderMismatch);
    row("local name differs", siteWith([](ZipBuilder &zip) { zip.entry(0).localName = "INDEX.html"; }).build(),
        Check::localHeaderMismatch);
    // The local name is the central one without its last letter, so comparing just the shorter
    // length would miss the difference.
    row("local name shorter", siteWith([](ZipBuilder &zip) { zip.entry(0).localName = "index.htm"; }).build(),
        Check::localHeaderMismatch);
    // The data start at byte 40, behind 30 bytes of header and 10 of name. 40 + 0xFFFFFFFF cut to
    // 32 bits is 39, which looks like an end inside the archive.
    row("compressed size 0xFFFFFFFF wraps at 32 bits",
        siteWith([](ZipBuilder &zip) { zip.entry(0).compressedSize = 0xFFFFFFFFu; }).build(), Check::dataBounds);
    row("data runs past the end of the archive",
        patched(siteWith(),
                [](QByteArray &b, const auto &l) {
                    // Offset 20 holds the compressed size. The value reaches from the start of the
                    // data to one byte past the end of the archive.
                    ZipBuilder::put32(b, l.centralOffsets[0] + 20, quint32(b.size() - l.dataOffsets[0] + 1));
                }),
        Check::dataBounds);
    // The data of the one entry end where the central directory begins, so a single byte more
    // overlaps it while staying within the archive.
    row("data runs into the central directory",
        siteWith([](ZipBuilder &zip) { zip.entry(0).compressedSize += 1; }).build(), Check::overlappingData);
    {
        // The central header points at a complete local record hidden in its own comment.
        ZipBuilder zip;
        ZipBuilder::Entry &entry = zip.addFile("index.html", page("Start"));
        // No local record is written in the usual place; the copy in the comment below is the one
        // the header will point at.
        entry.writeLocal = false;
        entry.comment = localRecord("index.html", page("Start"));
        row("central directory points into itself",
            patched(zip,
                    [](QByteArray &b, const auto &l) {
                        // The comment follows the 46 fixed bytes of the central header and the 10
                        // of the name. The record found there is complete and agrees with the
                        // header, so its position is the one thing wrong.
                        ZipBuilder::put32(b, l.centralOffsets[0] + 42, quint32(l.centralOffsets[0] + 46 + 10));
                    }),
            Check::overlappingData);
    }
    {
        // "a.html" stores the whole local record of "index.html", which points inside it.
        ZipBuilder zip;
        // Stored, so the planted record stands in the archive byte for byte and can be read as a
        // local header.
        zip.addFile("a.html", localRecord("index.html", page("Start")), 0);
        zip.addFile("index.html", page("Start")).writeLocal = false;
        row("entry inside another entry's data",
            patched(zip,
                    [](QByteArray &b, const auto &l) {
                        // Entry 1 now starts at the first data byte of entry 0. Its header, name
                        // and content are all valid, so without an overlap check the same bytes
                        // would be unpacked twice. a.html comes first and stays.
                        ZipBuilder::put32(b, l.centralOffsets[1] + 42, quint32(l.dataOffsets[0]));
                    }),
            Check::overlappingData, QStringList{QStringLiteral("a.html")});
    }

    // Content.
    row("stored sizes differ",
        siteWith([](ZipBuilder &zip) { zip.addFile("a.txt", "plain text", 0).uncompressedSize += 1; }).build(),
        Check::storedSize, index);
    row("stored CRC wrong", siteWith([](ZipBuilder &zip) { zip.addFile("a.txt", "plain text", 0).crc ^= 1; }).build(),
        Check::checksum, index);
    // Flips the highest bit, where the stored row flips the lowest.
    row("deflated CRC wrong", siteWith([](ZipBuilder &zip) { zip.entry(0).crc ^= 0x80000000u; }).build(),
        Check::checksum);
    row("stream shorter than declared", siteWith([](ZipBuilder &zip) { zip.entry(0).uncompressedSize += 1; }).build(),
        Check::deflateStream);
    // The stream has a byte to give beyond the declared size. It must be refused, not cut off at
    // the declared length.
    row("stream longer than declared", siteWith([](ZipBuilder &zip) { zip.entry(0).uncompressedSize -= 1; }).build(),
        Check::deflateStream);
    // The declared size is 0 because the entry was made with empty content, but its stream unpacks
    // to one byte. A shortcut that skips the stream of empty files would miss this.
    row("empty file whose stream yields a byte", siteWith([](ZipBuilder &zip) {
                                                     ZipBuilder::Entry &entry = zip.addFile("empty.txt", {});
                                                     entry.data = ZipBuilder::deflateRaw("x");
                                                     entry.compressedSize = quint32(entry.data.size());
                                                 }).build(),
        Check::deflateStream, index);
    // The stream ends properly and two bytes follow inside the entry's compressed size. Data and
    // size are changed together, so the entry's bounds stay right and just the unused bytes are
    // wrong.
    row("bytes after the end of the stream", siteWith([](ZipBuilder &zip) {
                                                 zip.entry(0).data += "PK";
                                                 zip.entry(0).compressedSize += 2;
                                             }).build(),
        Check::deflateStream);
    row("stream cut short", siteWith([](ZipBuilder &zip) {
                                zip.entry(0).data.chop(3);
                                zip.entry(0).compressedSize -= 3;
                            }).build(),
        Check::deflateStream);
    // The lowest three bits of FF announce a final block of the reserved type 3, so decoding fails
    // at once.
    row("not a deflate stream", siteWith([](ZipBuilder &zip) {
                                    zip.entry(0).data = "\xff\xff\xff\xff\xff\xff";
                                    zip.entry(0).compressedSize = 6;
                                }).build(),
        Check::deflateStream);
    // qCompress puts four bytes of length before a zlib stream. mid(4) removes those but leaves
    // the zlib header and checksum, whereas ZIP entries hold raw deflate data.
    row("zlib wrapper around the stream", siteWith([](ZipBuilder &zip) {
                                              zip.entry(0).data = qCompress(zip.entry(0).content).mid(4);
                                              zip.entry(0).compressedSize = quint32(zip.entry(0).data.size());
                                          }).build(),
        Check::deflateStream);
    // Even an empty file needs a stream with an end marker if its method is deflate; zero bytes
    // are not one. The accepted counterpart is "empty deflated file".
    row("no stream for an empty file", siteWith([](ZipBuilder &zip) {
                                           ZipBuilder::Entry &entry = zip.addFile("empty.txt", {});
                                           entry.data.clear();
                                           entry.compressedSize = 0;
                                       }).build(),
        Check::deflateStream, index);

    // Directory length and start page.
    row("bytes left inside the central directory",
        siteWith([](ZipBuilder &zip) { zip.directoryPadding = QByteArray(4, 0); }).build(),
        Check::centralDirectoryLength, index);
    // After the one declared entry the directory still has the second header left. Without this
    // check a.html would be dropped without a word.
    row("directory holds more headers than declared", siteWith([](ZipBuilder &zip) {
                                                          zip.addFile("a.html", page("A"));
                                                          zip.entriesOnDisk = 1;
                                                          zip.totalEntries = 1;
                                                      }).build(),
        Check::centralDirectoryLength, index);
    {
        // The missing start page shows after the last entry, so all files are in the folder by
        // then and base.data.js alone is not.
        ZipBuilder zip;
        zip.addFolder("docs/");
        zip.addFile("docs/page.html", page("Page"));
        zip.addFile("style.css", "p {}", 0);
        row("no index.html", zip.build(), Check::missingIndex,
            {QStringLiteral("docs/"), QStringLiteral("docs/page.html"), QStringLiteral("style.css")});
    }
    {
        // The docs/ folder has no entry of its own and appears because the file needs it.
        ZipBuilder zip;
        zip.addFile("docs/index.html", page("Start"));
        row("index.html only in a sub-folder", zip.build(), Check::missingIndex,
            {QStringLiteral("docs/"), QStringLiteral("docs/index.html")});
    }
    {
        // The name is there but belongs to a folder, so looking for the bare name among the
        // unpacked paths isn't enough.
        ZipBuilder zip;
        zip.addFolder("index.html/");
        zip.addFile("index.html/page.html", page("Page"));
        row("index.html is a folder", zip.build(), Check::missingIndex,
            {QStringLiteral("index.html/"), QStringLiteral("index.html/page.html")});
    }
    {
        // The start page's name has to match in case.
        ZipBuilder zip;
        zip.addFile("Index.html", page("Start"));
        row("Index.html in other case", zip.build(), Check::missingIndex, {QStringLiteral("Index.html")});
    }
}

void InstructionArchiveTest::rejectsInvalidArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(int, check);
    QFETCH(QStringList, leftovers);
    QTemporaryDir destination;
    QVERIFY(destination.isValid());

    // Called without a cancel function, so the failure can come from the archive or the disk
    // alone.
    const auto failure = extractArchive(archive, destination.path());
    QVERIFY(failure.has_value());
    QCOMPARE(int(failure->kind), int(ExtractError::Kind::invalid));
    // Compares names instead of numbers, so a failing row prints which check fired and which was
    // expected.
    QCOMPARE(QString::fromLatin1(checkName(failure->check)), QString::fromLatin1(checkName(Check(check))));
    QCOMPARE(failure->description, description(Failure::invalid));
    // Pins the wording itself; the comparison above would still pass if description() changed.
    QCOMPARE(failure->description,
             QStringLiteral("The downloaded radio instruction archive is invalid or unsupported."));
    // Earlier entries stay (the caller discards the folder); nothing else, and no base.data.js.
    QCOMPARE(paths(readTree(destination.path())), leftovers);
}

// Sits right on the limits that rejectsInvalidArchives_data crosses, and adds unusual but legal
// layouts. The expected trees leave out base.data.js, which the test adds for all rows.
void InstructionArchiveTest::acceptsEdgeCases_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<Tree>("expected");
    const QByteArray start = page("Start");
    const Tree index{{QStringLiteral("index.html"), start}};
    const auto row = [](const char *name, const QByteArray &archive, const Tree &expected) {
        QTest::newRow(name) << archive << expected;
    };

    row("300-byte comment", siteWith([](ZipBuilder &zip) { zip.comment = QByteArray(300, 'c'); }).build(), index);
    // The longest comment that a 16-bit length can declare. The search for the end record has to
    // reach back 65,535 + 22 = 65,557 bytes.
    row("65,535-byte comment", siteWith([](ZipBuilder &zip) { zip.comment = QByteArray(65535, 'c'); }).build(), index);
    {
        // A stray end record inside the comment whose own comment length misses the end.
        ZipBuilder zip = siteWith();
        // The stray record is a full 22 bytes and declares a comment of 7, but 40 bytes follow it.
        // A search from the end meets it first, must pass over it and go on to the real record.
        zip.comment = QByteArray("PK\x05\x06", 4) + QByteArray(16, 0) + QByteArray("\x07\x00", 2) + QByteArray(40, 'c');
        row("stray end signature in the comment", zip.build(), index);
    }
    row("archive of exactly 20,000,000 bytes", siteWith([](ZipBuilder &zip) {
                                                   zip.paddingInDirectory = false;
                                                   zip.directoryPadding =
                                                       QByteArray(20'000'000 - zip.build().size(), 0);
                                               }).build(),
        index);
    {
        ZipBuilder zip = siteWith();
        Tree tree = index;
        // 1998 folders and index.html make 1999 entries, the largest count accepted here.
        for (int i = 1; i < 1999; ++i) {
            const QByteArray name = "d" + QByteArray::number(i) + '/';
            zip.addFolder(name);
            tree.insert(QString::fromLatin1(name), {});
        }
        row("1999 entries", zip.build(), tree);
    }
    {
        // Three parts of 10,000,000 bytes, a fourth shortened by the size of the start page, and
        // the start page itself add up to exactly 40,000,000, so both size limits are reached in
        // one archive.
        ZipBuilder zip = siteWith();
        Tree tree = index;
        const QByteArray tens(10'000'000, 't');
        for (int i = 1; i <= 4; ++i)
            zip.addFile("part" + QByteArray::number(i) + ".bin", i == 4 ? tens.left(10'000'000 - start.size()) : tens);
        for (int i = 1; i <= 4; ++i)
            tree.insert(QStringLiteral("part%1.bin").arg(i), i == 4 ? tens.left(10'000'000 - start.size()) : tens);
        row("entries of 10,000,000 bytes up to 40,000,000 in all", zip.build(), tree);
    }
    // The empty part between the slashes is dropped, so the file lands where a single slash would
    // put it.
    row("two slashes in a row", siteWith([](ZipBuilder &zip) { zip.addFile("radios//a.html", "A", 0); }).build(),
        Tree{{QStringLiteral("index.html"), start},
             {QStringLiteral("radios/"), {}},
             {QStringLiteral("radios/a.html"), "A"}});
    // Without a Unix mode, the trailing slash of the name is what tells the folder from the file.
    row("external attributes 0", siteWith([](ZipBuilder &zip) {
                                     zip.entry(0).externalAttributes = 0;
                                     zip.addFolder("docs/").externalAttributes = 0;
                                 }).build(),
        Tree{{QStringLiteral("index.html"), start}, {QStringLiteral("docs/"), {}}});
    row("empty deflated file", siteWith([](ZipBuilder &zip) { zip.addFile("empty.txt", {}, 8); }).build(),
        Tree{{QStringLiteral("index.html"), start}, {QStringLiteral("empty.txt"), {}}});
    row("empty stored file", siteWith([](ZipBuilder &zip) { zip.addFile("empty.txt", {}, 0); }).build(),
        Tree{{QStringLiteral("index.html"), start}, {QStringLiteral("empty.txt"), {}}});
    // Expects the plain index tree: the archive's own version is valid, but the line added by the
    // test must be what ends up on disk.
    row("own base.data.js replaced",
        siteWith([](ZipBuilder &zip) { zip.addFile("base.data.js", "var CALL = 'N0CALL';\nvar FREQ = 1;\n"); }).build(),
        index);
    row("folder created for a file without a folder entry",
        siteWith([](ZipBuilder &zip) { zip.addFile("radios/deep/x.html", "X"); }).build(),
        Tree{{QStringLiteral("index.html"), start},
             {QStringLiteral("radios/"), {}},
             {QStringLiteral("radios/deep/"), {}},
             {QStringLiteral("radios/deep/x.html"), "X"}});
    // With a data descriptor the sizes and CRC follow the data, so a reader has to take them from
    // the central directory. The nine extra bytes stand in the local header alone and move the
    // data from byte 40 to 49, so the start of the data has to come from the local lengths.
    row("data descriptors and local extra fields", siteWith([](ZipBuilder &zip) {
                                                       zip.entry(0).dataDescriptor = true;
                                                       zip.entry(0).localExtra =
                                                           QByteArray("\x55\x54\x05\x00\x03\x00\x00\x00\x00", 9);
                                                       zip.addFile("a.txt", "stored", 0).dataDescriptor = true;
                                                   }).build(),
        Tree{{QStringLiteral("index.html"), start}, {QStringLiteral("a.txt"), "stored"}});
    // Non-ASCII letters in both the folder and the file name.
    row("UTF-8 names", siteWith([](ZipBuilder &zip) { zip.addFile("Funkgeräte/Übersicht.html", "Ü"); }).build(),
        Tree{{QStringLiteral("index.html"), start},
             {QStringLiteral("Funkgeräte/"), {}},
             {QStringLiteral("Funkgeräte/Übersicht.html"), "Ü"}});
}

void InstructionArchiveTest::acceptsEdgeCases()
{
    QFETCH(QByteArray, archive);
    QFETCH(Tree, expected);
    QTemporaryDir destination;
    QVERIFY(destination.isValid());

    const auto failure = extractArchive(archive, destination.path());
    QVERIFY2(!failure, failure ? checkName(failure->check) : "");
    // Replaces the entry if the archive had its own base.data.js, and adds it otherwise.
    expected.insert(QStringLiteral("base.data.js"), kBaseData);
    const Tree actual = readTree(destination.path());
    // Comes before the full comparison because it prints the paths that differ; the plain QVERIFY
    // below could not say what is wrong.
    QCOMPARE(paths(actual), paths(expected));
    QVERIFY(actual == expected);
}

void InstructionArchiveTest::acceptsToolArchives_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // False if the tool writes no entries for folders, in which case the empty folder can't
    // survive the trip.
    QTest::addColumn<bool>("folderEntries");
    QTest::addColumn<bool>("toStandardOutput");

    // "%s" is the source folder, "%a" the archive; zip runs inside the source folder.
    QTest::newRow("zip deflated") << "zip" << QStringList{"-q", "-r", "%a", "."} << true << false;
    QTest::newRow("zip stored") << "zip" << QStringList{"-q", "-r", "-0", "%a", "."} << true << false;
    QTest::newRow("zip -9") << "zip" << QStringList{"-q", "-r", "-9", "%a", "."} << true << false;
    // -D leaves out the folder entries, so the folders have to be created from the file paths.
    QTest::newRow("zip without folder entries") << "zip" << QStringList{"-q", "-r", "-D", "%a", "."} << false << false;
    QTest::newRow("zip without extra attributes") << "zip" << QStringList{"-q", "-r", "-X", "%a", "."} << true << false;
    // "-" sends the archive to standard output. zip can't go back to fill in sizes there, so they
    // follow the data; the test takes the bytes from the process output, not from a file.
    QTest::newRow("zip streamed (data descriptors)") << "zip" << QStringList{"-q", "-r", "-", "."} << true << true;
    QTest::newRow("python deflated") << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "deflated"} << true
                                     << false;
    QTest::newRow("python stored") << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "stored"} << true
                                   << false;
    QTest::newRow("python streamed (data descriptors)")
        << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "deflated", "stream"} << true << false;
    QTest::newRow("python stored, streamed")
        << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "stored", "stream"} << true << false;
    // Runs the script's "dos" branch, which writes the attributes as 0, or 0x10 for folders, and
    // no Unix mode.
    QTest::newRow("python, external attributes 0")
        << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "deflated", "dos"} << true << false;
}

void InstructionArchiveTest::acceptsToolArchives()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, folderEntries);
    QFETCH(bool, toStandardOutput);
    const QString executable = QStandardPaths::findExecutable(program);
    // A tool that isn't installed skips the row instead of failing it.
    if (executable.isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed")));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Source, archive and target lie side by side. An archive inside the source folder could end
    // up packed into itself, as zip is told to pack ".".
    const QString source = work.filePath(QStringLiteral("source"));
    const QString archivePath = work.filePath(QStringLiteral("instructions.zip"));
    const QString destination = work.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(destination));
    Tree expected = makeSourceTree(source, true);

    // Replaces the text inside all arguments, and the Python script is one of them, so "%s" and
    // "%a" must not appear in kPythonScript.
    arguments.replaceInStrings(QStringLiteral("%s"), source);
    arguments.replaceInStrings(QStringLiteral("%a"), archivePath);
    // Running in the source folder makes "." the tree's root, so the stored names are relative to
    // it.
    const ToolRun run = runTool(executable, arguments, source);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QByteArray archive = run.out;
    if (!toStandardOutput) {
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        archive = file.readAll();
    }

    const auto failure = extractArchive(archive, destination);
    QVERIFY2(!failure, failure ? qPrintable(QString::fromLatin1(checkName(failure->check)) + QStringLiteral(": ") +
                                            failure->description)
                               : "");
    expected.insert(QStringLiteral("base.data.js"), kBaseData);
    // The other folders hold files, so extraction creates them anyway; an empty one is known from
    // its own entry alone.
    if (!folderEntries)
        expected.remove(QStringLiteral("empty/"));
    const Tree actual = readTree(destination);
    QCOMPARE(paths(actual), paths(expected));
    // Goes file by file so that a failure names the path.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key()));
}

void InstructionArchiveTest::rejectsToolArchives_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // False leaves index.html out of the source tree, for the row that must fail as missingIndex.
    QTest::addColumn<bool>("withIndex");
    QTest::addColumn<bool>("withLink");
    QTest::addColumn<int>("check");

    // -y stores the link itself; without it zip would pack the file the link points to, and the
    // archive would be acceptable.
    QTest::newRow("zip storing a symbolic link")
        << "zip" << QStringList{"-q", "-r", "-y", "%a", "."} << true << true << int(Check::fileType);
    QTest::newRow("zip encrypted") << "zip" << QStringList{"-q", "-r", "-P", "secret", "%a", "."} << true << false
                                   << int(Check::encrypted);
    QTest::newRow("zip bzip2") << "zip" << QStringList{"-q", "-r", "-Z", "bzip2", "%a", "."} << true << false
                               << int(Check::compressionMethod);
    QTest::newRow("python bzip2") << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "bzip2"} << true << false
                                  << int(Check::compressionMethod);
    // These tools really compress with the refused method, whereas the ZipBuilder rows just change
    // the number in the header.
    QTest::newRow("python LZMA") << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "lzma"} << true << false
                                 << int(Check::compressionMethod);
    QTest::newRow("python without index.html") << "python3" << QStringList{"-c", kPythonScript, "%s", "%a", "deflated"}
                                               << false << false << int(Check::missingIndex);
}

void InstructionArchiveTest::rejectsToolArchives()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, withIndex);
    QFETCH(bool, withLink);
    QFETCH(int, check);
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed")));

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString source = work.filePath(QStringLiteral("source"));
    const QString archivePath = work.filePath(QStringLiteral("instructions.zip"));
    const QString destination = work.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(destination));
    makeSourceTree(source, withIndex);
    // A relative link beside its target, so it resolves inside the source tree and zip finds
    // nothing wrong with it.
    if (withLink)
        QVERIFY(QFile::link(QStringLiteral("index.html"), source + QStringLiteral("/start.html")));

    arguments.replaceInStrings(QStringLiteral("%s"), source);
    arguments.replaceInStrings(QStringLiteral("%a"), archivePath);
    const ToolRun run = runTool(executable, arguments, source);
    // The tool itself must succeed; otherwise a broken or absent archive could be rejected for the
    // wrong reason.
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QFile file(archivePath);
    QVERIFY(file.open(QIODevice::ReadOnly));

    // The source tree has its own base.data.js, which may be unpacked before the failure. The last
    // check of this test therefore compares the file's content with kBaseData instead of asking
    // whether the file exists.
    const auto failure = extractArchive(file.readAll(), destination);
    QVERIFY(failure.has_value());
    QCOMPARE(int(failure->kind), int(ExtractError::Kind::invalid));
    QCOMPARE(QString::fromLatin1(checkName(failure->check)), QString::fromLatin1(checkName(Check(check))));
    // The one-line parameter file is written only after every check passed.
    QVERIFY(readTree(destination).value(QStringLiteral("base.data.js")) != kBaseData);
}

void InstructionArchiveTest::stopsWhenCancelledBeforeAnEntry_data()
{
    // The number of the question that gets the answer "stop", counted from 1. The question comes
    // before its entry is handled, so cancelAt - 1 entries are finished by then.
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<QStringList>("leftovers");
    QTest::newRow("before the first entry") << 1 << QStringList{};
    QTest::newRow("before the second entry") << 2 << QStringList{QStringLiteral("index.html")};
    QTest::newRow("before the last entry")
        << 4 << QStringList{QStringLiteral("docs/"), QStringLiteral("docs/a.html"), QStringLiteral("index.html")};
}

void InstructionArchiveTest::stopsWhenCancelledBeforeAnEntry()
{
    QFETCH(int, cancelAt);
    QFETCH(QStringList, leftovers);
    // Four entries in this order: index.html, docs/, docs/a.html and docs/b.html. The expected
    // leftovers in the table depend on it.
    ZipBuilder zip = siteWith();
    zip.addFolder("docs/");
    zip.addFile("docs/a.html", page("A"));
    zip.addFile("docs/b.html", page("B"));
    QTemporaryDir destination;
    QVERIFY(destination.isValid());

    int asked = 0;
    // Returning true cancels. ">=" keeps saying so if asked again, and the comparison of asked
    // with cancelAt then shows that no further question came.
    const auto failure = extractArchive(zip.build(), destination.path(), [&] { return ++asked >= cancelAt; });
    QVERIFY(failure.has_value());
    QCOMPARE(int(failure->kind), int(ExtractError::Kind::cancelled));
    QCOMPARE(asked, cancelAt);
    QVERIFY(!failure->description.isEmpty());
    QCOMPARE(paths(readTree(destination.path())), leftovers);

    // Asked once per entry when nothing cancels.
    QTemporaryDir full;
    // A fifth question would cancel and make the extraction fail, and fewer than four would fail
    // the count, so together the two checks prove four.
    asked = 0;
    QVERIFY(!extractArchive(zip.build(), full.path(), [&] { return ++asked > 4; }));
    QCOMPARE(asked, 4);
}

void InstructionArchiveTest::reportsFileSystemFailures()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray valid = siteWith().build();

    // The target folder has to exist beforehand. Extraction reports a missing one as a disk error
    // and doesn't create it.
    const auto missing = extractArchive(valid, work.filePath(QStringLiteral("missing")));
    QVERIFY(missing.has_value());
    QCOMPARE(int(missing->kind), int(ExtractError::Kind::fileSystem));
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("missing"))));

    // A file where a later entry needs a folder: the archive is sound, the disk refuses.
    const QString clash = work.filePath(QStringLiteral("clash"));
    QVERIFY(QDir().mkpath(clash));
    // "radios" is written as a file, so the folder for radios/a.html can't be made. The two names
    // differ, so this isn't a duplicate and no archive check applies.
    const auto blocked = extractArchive(siteWith([](ZipBuilder &zip) {
                                            zip.addFile("radios", "a file");
                                            zip.addFile("radios/a.html", "A");
                                        }).build(),
                                        clash);
    QVERIFY(blocked.has_value());
    QCOMPARE(int(blocked->kind), int(ExtractError::Kind::fileSystem));
    // Disk errors name the path concerned, unlike the fixed sentence for invalid archives.
    QVERIFY2(blocked->description.contains(QStringLiteral("radios")), qPrintable(blocked->description));
    QCOMPARE(paths(readTree(clash)), (QStringList{QStringLiteral("index.html"), QStringLiteral("radios")}));

    // Unpacking into a folder that holds files already replaces them whole.
    const QString again = work.filePath(QStringLiteral("again"));
    // Far longer than the new page, so old bytes would remain behind it if the file were
    // overwritten without being shortened.
    writeFile(again + QStringLiteral("/index.html"), QByteArray(100000, 'o'));
    QVERIFY(!extractArchive(valid, again));
    QCOMPARE(readTree(again).value(QStringLiteral("index.html")), page("Start"));
}

void InstructionArchiveTest::neverWritesThroughLinksInTheFolder_data()
{
    // Relative to the target folder; the link is put in place before extraction starts.
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<bool>("linkToFolder");
    QTest::addColumn<QByteArray>("content"); // empty: the link is refused
    QTest::newRow("folder link") << "radios" << true << QByteArray();
    QTest::newRow("file link") << "radios/a.html" << false << QByteArray("A");
    QTest::newRow("link named like the start page") << "index.html" << false << page("Start");
    // base.data.js is written by the extractor and not taken from the archive, so this covers a
    // separate write.
    QTest::newRow("link named base.data.js") << "base.data.js" << false << kBaseData;
}

void InstructionArchiveTest::neverWritesThroughLinksInTheFolder()
{
    QFETCH(QString, linkName);
    QFETCH(bool, linkToFolder);
    QFETCH(QByteArray, content);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString outside = work.filePath(QStringLiteral("outside"));
    const QString destination = work.filePath(QStringLiteral("unpacked"));
    // Creates a real radios folder in the target, because one of the links has to lie inside it.
    QVERIFY(QDir().mkpath(outside) && QDir().mkpath(destination + QStringLiteral("/radios")));
    writeFile(outside + QStringLiteral("/keep.txt"), "untouched");
    const QString linkPath = destination + u'/' + linkName;
    // The folder link takes the place of the radios folder just created, which has to go first.
    if (linkToFolder)
        QVERIFY(QDir().rmdir(linkPath));
    QVERIFY(QFile::link(linkToFolder ? outside : outside + QStringLiteral("/keep.txt"), linkPath));

    const auto failure =
        extractArchive(siteWith([](ZipBuilder &zip) { zip.addFile("radios/a.html", "A"); }).build(), destination);
    // Holds for both outcomes, so it comes before the branch: the outside folder must have neither
    // a changed keep.txt nor a new file.
    QCOMPARE(readTree(outside), (Tree{{QStringLiteral("keep.txt"), "untouched"}}));
    if (content.isEmpty()) {
        // The archive's files would land outside the folder: refused.
        QVERIFY(failure.has_value());
        QCOMPARE(int(failure->kind), int(ExtractError::Kind::fileSystem));
        QVERIFY2(failure->description.contains(linkName), qPrintable(failure->description));
        // Refusing means leaving the link alone, neither removed nor replaced by a folder.
        QVERIFY(QFileInfo(linkPath).isSymLink());
    } else {
        // A link in a file's place is replaced by the file, like any old file.
        QVERIFY2(!failure, failure ? qPrintable(failure->description) : "");
        QVERIFY(!QFileInfo(linkPath).isSymLink());
        QCOMPARE(readTree(destination).value(linkName), content);
    }
}

void InstructionArchiveTest::reportsTheFirstFailureInEntryOrder_data()
{
    // Disk work of an entry may still run while the next entry is checked; the failure
    // reported must still be the first in entry order, and nothing after it is written.
    QTest::addColumn<QByteArray>("archive");
    // 0 means never cancel; otherwise the number of the question answered with "stop", as in the
    // cancellation test.
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("leftovers");
    // Here "radios" is the blocking file, hence no trailing slash.
    const QStringList written{QStringLiteral("index.html"), QStringLiteral("radios")};
    // Entry 3, radios/a.html, always fails on disk, because entry 2 has put a file where its
    // folder should be. `more` then adds a second reason to fail, which must not be the one
    // reported.
    const auto blocked = [](const std::function<void(ZipBuilder &)> &more) {
        return siteWith([&](ZipBuilder &zip) {
                   zip.addFile("radios", page("A file where a folder is needed"));
                   zip.addFile("radios/a.html", page("A"));
                   more(zip);
               })
            .build();
    };
    QTest::newRow("disk failure, then an invalid name")
        << blocked([](ZipBuilder &zip) { zip.addFile("../evil.html", "x"); }) << 0
        << int(ExtractError::Kind::fileSystem) << written;
    QTest::newRow("disk failure, then a bad stream")
        << blocked([](ZipBuilder &zip) { zip.addFile("b.html", page("B")).uncompressedSize += 1; }) << 0
        << int(ExtractError::Kind::fileSystem) << written;
    // Question 4 comes before b.html, when entry 3 has already failed or is about to. The disk
    // failure must win over the cancellation.
    QTest::newRow("disk failure, then cancellation") << blocked([](ZipBuilder &zip) { zip.addFile("b.html", "B"); })
                                                     << 4 << int(ExtractError::Kind::fileSystem) << written;
    // The second fault shows up in the check after the last entry, so the pending disk work has to
    // be finished before that check may report.
    QTest::newRow("disk failure in the last entry, then bytes left in the directory")
        << blocked([](ZipBuilder &zip) { zip.directoryPadding = QByteArray(4, 0); }) << 0
        << int(ExtractError::Kind::fileSystem) << written;
    // a.html must not remain in the folder, although its checksum can be known only after its data
    // are unpacked.
    QTest::newRow("CRC failure, then an invalid name")
        << siteWith([](ZipBuilder &zip) {
               zip.addFile("a.html", page("A")).crc ^= 1;
               zip.addFile("../evil.html", "x");
           }).build()
        << 0 << int(ExtractError::Kind::invalid) << QStringList{QStringLiteral("index.html")};
    // Question 3 belongs to b.html, the entry right after the one with the wrong CRC.
    QTest::newRow("CRC failure, then cancellation")
        << siteWith([](ZipBuilder &zip) {
               zip.addFile("a.html", page("A")).crc ^= 1;
               zip.addFile("b.html", page("B"));
           }).build()
        << 3 << int(ExtractError::Kind::invalid) << QStringList{QStringLiteral("index.html")};
}

void InstructionArchiveTest::reportsTheFirstFailureInEntryOrder()
{
    QFETCH(QByteArray, archive);
    QFETCH(int, cancelAt);
    QFETCH(int, kind);
    QFETCH(QStringList, leftovers);
    QTemporaryDir destination;
    QVERIFY(destination.isValid());

    // Not counted when cancelAt is 0, as the && in the callback stops before the increment.
    int asked = 0;
    const auto failure =
        extractArchive(archive, destination.path(), [&] { return cancelAt > 0 && ++asked >= cancelAt; });
    QVERIFY(failure.has_value());
    QCOMPARE(int(failure->kind), kind);
    // In the table, the rows of this kind all expect the wrong CRC to be reported; the remaining
    // rows are blocked at "radios", which the message must mention.
    if (failure->kind == ExtractError::Kind::invalid)
        QCOMPARE(QString::fromLatin1(checkName(failure->check)), QStringLiteral("checksum"));
    else
        QVERIFY2(failure->description.contains(QStringLiteral("radios")), qPrintable(failure->description));
    QCOMPARE(paths(readTree(destination.path())), leftovers);
}

void InstructionArchiveTest::commandLineExtracts()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString archivePath = work.filePath(QStringLiteral("instructions.zip"));
    const QString destination = work.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(destination));
    // Mixes a deflated start page with a stored page, so the command goes through both methods.
    const QByteArray archive = siteWith([](ZipBuilder &zip) { zip.addFile("radios/a.html", page("A"), 0); }).build();
    writeFile(archivePath, archive);

    const auto result = TestSupport::runCli({QStringLiteral("extract"), archivePath, destination});
    QCOMPARE(result.exitCode, 0);
    // Success is silent on both streams.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray());
    const Tree expected{{QStringLiteral("index.html"), page("Start")},
                        {QStringLiteral("radios/"), {}},
                        {QStringLiteral("radios/a.html"), page("A")},
                        {QStringLiteral("base.data.js"), kBaseData}};
    QVERIFY(readTree(destination) == expected);

    // From standard input.
    const QString second = work.filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(second));
    // "-" in place of the archive path makes the command read the bytes passed as the second
    // argument from standard input.
    const auto piped = TestSupport::runCli({QStringLiteral("extract"), QStringLiteral("-"), second}, archive);
    QCOMPARE(piped.exitCode, 0);
    QVERIFY(readTree(second) == expected);
}

void InstructionArchiveTest::commandLineReportsRejection_data()
{
    // Two values steer the test instead of being archive bytes: empty means that the file is never
    // created, and "sparse" asks for a large file without content.
    QTest::addColumn<QByteArray>("archive");
    // An empty name leaves the argument out altogether, which is a usage error with exit code 64
    // and not 1.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Rows with this message are held to the complete line; for the others it is enough that the
    // error contains the text.
    const QString invalidText = description(Failure::invalid);
    QTest::newRow("invalid archive") << siteWith([](ZipBuilder &zip) { zip.addFile("../evil", "x"); }).build()
                                     << "unpacked" << 1 << invalidText;
    QTest::newRow("not an archive") << QByteArray("<html>not found</html>") << "unpacked" << 1 << invalidText;
    QTest::newRow("missing folder") << siteWith().build() << "missing" << 1 << "missing";
    // The message has to name the path that couldn't be read.
    QTest::newRow("missing archive file") << QByteArray() << "unpacked" << 1 << "absent.zip";
    QTest::newRow("no folder given") << siteWith().build() << "" << 64 << "Usage";
    // A sparse file: refused by its size, never read into memory.
    QTest::newRow("larger than the limit") << QByteArray("sparse") << "unpacked" << 1 << "larger than 20000000 bytes";
}

void InstructionArchiveTest::commandLineReportsRejection()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, folder);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Just "unpacked" is created, so the row naming "missing" points at a folder that isn't there.
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("unpacked"))));
    QString archivePath = work.filePath(QStringLiteral("instructions.zip"));
    if (archive.isEmpty()) {
        archivePath = work.filePath(QStringLiteral("absent.zip"));
    } else if (archive == "sparse") {
        QFile sparse(archivePath);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // 67,108,864 bytes, well above the limit of 20,000,000. Nothing is written, so on file
        // systems with sparse files it takes hardly any disk space.
        QVERIFY(sparse.resize(qint64(64) * 1024 * 1024));
    } else
        writeFile(archivePath, archive);

    QStringList arguments{QStringLiteral("extract"), archivePath};
    if (!folder.isEmpty())
        arguments << work.filePath(folder);
    const auto result = TestSupport::runCli(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    // Exactly one line, ended by a line feed, for usage errors as well as for failures.
    QVERIFY2(result.err.endsWith('\n') && result.err.count('\n') == 1, result.err.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    if (message == description(Failure::invalid))
        QCOMPARE(QString::fromUtf8(result.err), message + u'\n');
    // Looked for in all rows, including those where extraction never began.
    QVERIFY(!QFileInfo::exists(work.filePath(QStringLiteral("unpacked/base.data.js"))));
}

QTEST_GUILESS_MAIN(InstructionArchiveTest)
#include "InstructionArchiveTest.moc"
