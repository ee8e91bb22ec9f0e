/*
 * Checks that AtomicFile::write either replaces a file completely and returns nullopt, or returns
 * an error text and leaves the old contents alone. Failures are provoked by a file or folder
 * standing in the way, by /dev/full, and by a small file system that is filled first; the last two
 * are skipped where the machine does not offer them. The tests share one temporary folder, so they
 * use different names in it. The full disk test works on its own mounted file system instead.
 */
#include "platform/AtomicFile.h"
#include "platform/AppFolders.h"
#include "support/FullFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns a marker instead of an empty array when the file can't be opened, so that a missing file
// never compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class AtomicFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before each test function and data row, and a failure here skips that
    // test's body.
    void init() { QVERIFY(m_folder.isValid()); }

    void createsMissingFolders();
    void replacesTheWholeFile();
    void failuresAreDescribedAndKeepTheOldFile_data();
    void failuresAreDescribedAndKeepTheOldFile();
    void applicationSupportFollowsXdgDataHome();
    void writeAllReportsAFailingDevice_data();
    void writeAllReportsAFailingDevice();
    void fullFileSystemKeepsTheOldFile_data();
    void fullFileSystemKeepsTheOldFile();

private:
    // Lives as long as the test object, so files written by one data row are still there for the
    // next.
    QTemporaryDir m_folder;
};

void AtomicFileTest::createsMissingFolders()
{
    const QString path = m_folder.filePath(QStringLiteral("a/b/Vantoro/custom-sources.json"));
    QCOMPARE(AtomicFile::write(path, "[]"), std::nullopt);
    QCOMPARE(readAll(path), QByteArray("[]"));
    // Only the target is left behind, no temporary file.
    QCOMPARE(QDir(m_folder.filePath(QStringLiteral("a/b/Vantoro"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("custom-sources.json")});
}

void AtomicFileTest::replacesTheWholeFile()
{
    const QString path = m_folder.filePath(QStringLiteral("repeaters.json"));
    // The long file comes first: overwriting in place without truncating would leave 9998 'x'
    // bytes after "{}".
    QCOMPARE(AtomicFile::write(path, QByteArray(10000, 'x')), std::nullopt);
    QCOMPARE(AtomicFile::write(path, "{}"), std::nullopt);
    QCOMPARE(readAll(path), QByteArray("{}"));
    // Empty contents are a valid write and must leave a file of zero bytes, not remove it.
    QCOMPARE(AtomicFile::write(path, QByteArray()), std::nullopt);
    QCOMPARE(readAll(path), QByteArray());
}

void AtomicFileTest::failuresAreDescribedAndKeepTheOldFile_data()
{
    QTest::addColumn<QString>("target");
    // Path below the test folder that the error text has to contain.
    QTest::addColumn<QString>("mentioned");

    // Tests may run as root, so "cannot write" is made with a regular file where a folder
    // is needed rather than with permissions.
    QTest::newRow("parent is a file") << QStringLiteral("blocker/Vantoro/repeaters.json")
                                      << QStringLiteral("blocker/Vantoro");
    // The message must name the folder the target belongs in, blocker/x/y, not just the file that
    // blocks it.
    QTest::newRow("grandparent is a file") << QStringLiteral("blocker/x/y/z.json") << QStringLiteral("blocker/x/y");
    QTest::newRow("target is a folder") << QStringLiteral("folder") << QStringLiteral("folder");
}

void AtomicFileTest::failuresAreDescribedAndKeepTheOldFile()
{
    QFETCH(QString, target);
    QFETCH(QString, mentioned);
    const QString blocker = m_folder.filePath(QStringLiteral("blocker"));
    // Runs again for each row in the same folder; both the write and mkpath must succeed when
    // their result already exists.
    QVERIFY(AtomicFile::write(blocker, "keep me") == std::nullopt);
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("folder")));

    const std::optional<QString> error = AtomicFile::write(m_folder.filePath(target), "new");
    QVERIFY(error);
    QVERIFY2(error->contains(m_folder.filePath(mentioned)), qPrintable(*error));
    QVERIFY(error->endsWith(u'.'));
    QCOMPARE(readAll(blocker), QByteArray("keep me"));
    // In the "target is a folder" row the write must not have swapped the folder for a file.
    QVERIFY(QFileInfo(m_folder.filePath(QStringLiteral("folder"))).isDir());
}

void AtomicFileTest::applicationSupportFollowsXdgDataHome()
{
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // True for an unset and for an empty variable.
    if (dataHome.isEmpty())
        QSKIP("XDG_DATA_HOME is not set");
    QCOMPARE(AppFolders::applicationSupport(), dataHome + QStringLiteral("/Vantoro"));
    QCOMPARE(AppFolders::applicationSupportFile(QStringLiteral("repeaters.json")),
             dataHome + QStringLiteral("/Vantoro/repeaters.json"));
}

void AtomicFileTest::writeAllReportsAFailingDevice_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A few bytes stay in the device's buffer until flushed; a large write goes straight through.
    QTest::newRow("small write") << QByteArray("[]");
    QTest::newRow("large write") << QByteArray(100000, 'x');
}

void AtomicFileTest::writeAllReportsAFailingDevice()
{
    QFETCH(QByteArray, bytes);
    // /dev/full accepts the open and fails every write with "no space left".
    QFile device(QStringLiteral("/dev/full"));
    if (!device.open(QIODevice::WriteOnly))
        QSKIP("/dev/full is not available");
    // For two bytes QFile::write alone looks successful, so writeAll has to report the error that
    // appears on flushing.
    const std::optional<QString> failure = AtomicFile::writeAll(device, bytes);
    QVERIFY(failure);
    QVERIFY2(!failure->isEmpty(), "the reason is empty");
}

void AtomicFileTest::fullFileSystemKeepsTheOldFile_data()
{
    QTest::addColumn<QByteArray>("replacement");

    QTest::newRow("small replacement") << QByteArray("[]");
    QTest::newRow("large replacement") << QByteArray(64 * 1024, 'n');
}

void AtomicFileTest::fullFileSystemKeepsTheOldFile()
{
    QFETCH(QByteArray, replacement);
    FullFileSystem disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    const QByteArray old = "[{\"id\":\"old\"}]";
    // The old file has to go in before fill(), which takes the room it needs.
    QVERIFY(disk.put(QStringLiteral("custom-sources.json"), old));
    QVERIFY(disk.fill());

    const QString path = disk.filePath(QStringLiteral("custom-sources.json"));
    const std::optional<QString> error = AtomicFile::write(path, replacement);
    QVERIFY2(error, "a write to a full disk was reported as done");
    QVERIFY2(error->contains(path), qPrintable(*error));
    QCOMPARE(readAll(path), old);
    // No temporary file is left taking room.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("custom-sources.json")});
}

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "AtomicFileTest.moc"
