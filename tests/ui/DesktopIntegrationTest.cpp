/*
 * Installs the built project once into a temporary prefix and then examines the resulting tree
 * from outside. initTestCase() fills m_prefix by calling CMake, and the later tests only read from
 * it, so they do not depend on each other. Files are checked for existence, icons are decoded and
 * measured, and the desktop and metainfo files go through external validators. run() is the shared
 * way to start a program and collect its exit code and output.
 */
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    // Stays -1 when the program does not start, runs out of time or crashes, so a comparison with
    // 0 covers these cases too.
    int exitCode = -1;
    QByteArray output;
};

Run run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Error output is folded into standard output, so readAll() returns both and a failed check
    // can print the whole message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    // False after two minutes or when the program could not be started; the result then keeps its
    // defaults.
    if (!process.waitForFinished(120000))
        return result;
    // After a crash exitCode() has no meaning, hence the look at exitStatus() first.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

} // namespace

// `cmake --install` puts the program where desktops look for it, and the files pass the
// freedesktop validators.
class DesktopIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsFiles_data();
    void installsFiles();
    void iconsHaveTheirSizes_data();
    void iconsHaveTheirSizes();
    void desktopFileValidates();
    void metainfoValidates();

private:
    QTemporaryDir m_prefix;
};

void DesktopIntegrationTest::initTestCase()
{
    // A failed check in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // on a partial install.
    QVERIFY(m_prefix.isValid());
    const Run install =
        run(QStringLiteral(VANTORO_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(VANTORO_BUILD_DIR),
                                                    QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(install.exitCode == 0, install.output.constData());
}

void DesktopIntegrationTest::installsFiles_data()
{
    QTest::addColumn<QString>("path");
    for (const char *path :
         {"bin/vantoro", "bin/vantoro-cli", "bin/vantoro-fake-service", "share/applications/com.dovrel.Vantoro.desktop",
          "share/metainfo/com.dovrel.Vantoro.metainfo.xml", "share/icons/hicolor/scalable/apps/com.dovrel.Vantoro.svg"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void DesktopIntegrationTest::installsFiles()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(m_prefix.filePath(path)), qPrintable(path));
}

void DesktopIntegrationTest::iconsHaveTheirSizes_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void DesktopIntegrationTest::iconsHaveTheirSizes()
{
    QFETCH(int, size);
    const QString path =
        m_prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.dovrel.Vantoro.png").arg(size));
    // Null when the file is missing or cannot be decoded, so no separate existence check is
    // needed.
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
}

void DesktopIntegrationTest::desktopFileValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing: run scripts/setup.sh (desktop-file-utils)");
    const Run result =
        run(validator, {m_prefix.filePath(QStringLiteral("share/applications/com.dovrel.Vantoro.desktop"))});
    QVERIFY2(result.exitCode == 0, result.output.constData());
    QVERIFY2(!result.output.contains("error:"), result.output.constData());
    // With exit code 0 and no error line, what is left are remarks; they are logged without
    // failing the test.
    if (!result.output.isEmpty())
        qInfo("desktop-file-validate: %s", result.output.constData());
}

void DesktopIntegrationTest::metainfoValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    QVERIFY2(!validator.isEmpty(), "appstreamcli is missing: run scripts/setup.sh (appstream)");
    // With --no-net the validator does not look up the URLs in the metainfo, so the result does
    // not depend on a connection.
    const Run result =
        run(validator, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                        m_prefix.filePath(QStringLiteral("share/metainfo/com.dovrel.Vantoro.metainfo.xml"))});
    QVERIFY2(result.exitCode == 0, result.output.constData());
    QVERIFY2(!result.output.contains("E: "), result.output.constData());
    // The metainfo names the desktop file it belongs to.
    QFile metainfo(m_prefix.filePath(QStringLiteral("share/metainfo/com.dovrel.Vantoro.metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QVERIFY(metainfo.readAll().contains("<launchable type=\"desktop-id\">com.dovrel.Vantoro.desktop</launchable>"));
}

QTEST_GUILESS_MAIN(DesktopIntegrationTest)
#include "DesktopIntegrationTest.moc"
