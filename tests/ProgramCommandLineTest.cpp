/*
 * Runs the built program as a child process, once per data row, and checks its exit status and
 * output. Each row pairs an argument list with texts the output must contain. VANTORO_APP_PATH
 * must be defined as a string literal, because it is joined to the literals around it.
 */
#include <QProcess>
#include <QTest>

// The program answers --help and --version on standard output with no display at all.
class ProgramCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
};

void ProgramCommandLineTest::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expectedLines");

    const QStringList help{QStringLiteral("Usage: " VANTORO_APP_PATH " [options]"),
                           QStringLiteral("A map of radio repeaters."), QStringLiteral("--service-host <HOST[:PORT]>"),
                           QStringLiteral("--ca-file <PEM>"), QStringLiteral("--version")};
    const QStringList version{QStringLiteral("Vantoro 1.0.0")};
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << help;
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << help;
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version;
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << version;
    // A value stands between the two flags, so the parser has to consume it and still reach
    // --version.
    QTest::newRow("after a flag with its value")
        << QStringList{QStringLiteral("--service-host"), QStringLiteral("127.0.0.1:9"), QStringLiteral("--version")}
        << version;
}

void ProgramCommandLineTest::answersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expectedLines);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the environment of the test run, so on a desktop it would find a display
    // unless these are removed.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VANTORO_APP_PATH), arguments);
    // QProcess buffers both channels, so they can be read in full after the exit.
    QVERIFY(program.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QByteArray err = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(err.isEmpty(), err.constData());
    // Only containment is checked, so the help may print more than these texts.
    for (const QString &line : expectedLines)
        QVERIFY2(out.contains(line), qPrintable(out));
    QVERIFY(out.endsWith(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(ProgramCommandLineTest)
#include "ProgramCommandLineTest.moc"
