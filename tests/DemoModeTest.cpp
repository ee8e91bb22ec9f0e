// `vantoro --demo` as a real process on the offscreen platform: it shows the data of its own
// service, and leaves no process, port or folder behind when it quits or loses its display;
// its service also ends when the program is killed.

#include "tools/DemoDataSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 60000;

// The processes whose parent is `parent`, with their command names.
QList<std::pair<qint64, QString>> childrenOf(qint64 parent)
{
    QList<std::pair<qint64, QString>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, so split after its ")".
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            children.append({pid, QString::fromUtf8(text.mid(open + 1, close - open - 1))});
    }
    return children;
}

bool processGone(qint64 pid)
{
    // An orphan comes to this process (a subreaper) and is reaped here.
    int status = 0;
    const pid_t reaped = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (reaped == pid)
        return true;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool portRefuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return !socket.waitForConnected(3000) && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

} // namespace

class DemoModeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsServedDataAndLeavesNothingOnQuit();
    void serviceEndsWhenTheProgramIsKilled();
    void nothingLeftWhenTheDisplayGoesAway();
    void missingServiceProgramIsReported();

private:
    // Starts `program --demo` and waits until its list and map show repeaters.
    void startDemo(const QString &program);
    QString output() const { return QString::fromUtf8(m_output); }

    std::unique_ptr<QTemporaryDir> m_temporary;
    std::unique_ptr<QProcess> m_program;
    QByteArray m_output;
    quint16 m_port = 0;
    qint64 m_servicePid = 0;
};

void DemoModeTest::initTestCase()
{
    // The demo's service outlives a killed program only until the kernel stops it; as its
    // adopter this test can see it end.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

void DemoModeTest::init()
{
    // The temporary folder of the program, to see what it leaves there.
    m_temporary = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temporary->isValid());
    m_program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), m_temporary->path());
    environment.insert(QStringLiteral("VANTORO_REPORT_STARTUP"), QStringLiteral("1"));
    // Map tiles from nowhere: tests talk to 127.0.0.1 only.
    const QString noTiles = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    for (const char *variable : {"VANTORO_TILES_STANDARD", "VANTORO_TILES_SATELLITE", "VANTORO_TILES_OPEN_TOPO"})
        environment.insert(QString::fromLatin1(variable), noTiles);
    environment.insert(QStringLiteral("VANTORO_TOPO_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("VANTORO_PROJECT_PAGE"), QStringLiteral("http://127.0.0.1:9/"));
    m_program->setProcessEnvironment(environment);
    m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_program.get(), &QProcess::readyReadStandardOutput, this,
            [this] { m_output += m_program->readAllStandardOutput(); });
    m_output.clear();
    m_port = 0;
    m_servicePid = 0;
}

void DemoModeTest::cleanup()
{
    if (m_program && m_program->state() != QProcess::NotRunning) {
        m_program->kill();
        m_program->waitForFinished();
    }
    if (m_servicePid > 0 && !processGone(m_servicePid))
        ::kill(static_cast<pid_t>(m_servicePid), SIGKILL);
    m_program.reset();
    m_temporary.reset();
}

void DemoModeTest::startDemo(const QString &program)
{
    m_program->start(program, {QStringLiteral("--demo")});
    QVERIFY(m_program->waitForStarted());
    const QRegularExpression demoLine(QStringLiteral("^Demo: made-up data served at https://127\\.0\\.0\\.1:(\\d+)/"),
                                      QRegularExpression::MultilineOption);
    QTRY_VERIFY_WITH_TIMEOUT(demoLine.match(output()).hasMatch() || m_program->state() == QProcess::NotRunning,
                             kStartTimeoutMs);
    const QRegularExpressionMatch match = demoLine.match(output());
    QVERIFY2(match.hasMatch(), qPrintable(output()));
    m_port = static_cast<quint16>(match.captured(1).toUInt());

    const QList<std::pair<qint64, QString>> children = childrenOf(m_program->processId());
    for (const auto &[pid, name] : children) {
        // The kernel keeps 15 characters of a command name.
        if (QStringLiteral("vantoro-fake-service").startsWith(name))
            m_servicePid = pid;
    }
    QVERIFY2(m_servicePid > 0, "the demo's service runs as a child of the program");

    // A first start: the rows and pins can only have come from the service.
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QLatin1String("\nfirst-rows ")) &&
                                 output().contains(QLatin1String("\nfirst-pins ")),
                             kStartTimeoutMs);
}

void DemoModeTest::showsServedDataAndLeavesNothingOnQuit()
{
    startDemo(QStringLiteral(VANTORO_APP_PATH));
    if (QTest::currentTestFailed())
        return;
    const QStringList demoFolders = QDir(m_temporary->path()).entryList({QStringLiteral("vantoro-demo-*")}, QDir::Dirs);
    QCOMPARE(demoFolders.size(), 1);
    QVERIFY(QFile::exists(m_temporary->filePath(demoFolders.first() + QStringLiteral("/service/") +
                                                DemoDataSet::amateurDirectoryFile())));
    // The data went to the demo's own data folder, not the one of this test's home.
    QTRY_VERIFY(
        QFile::exists(m_temporary->filePath(demoFolders.first() + QStringLiteral("/data/Vantoro/repeaters.json"))));
    QVERIFY(!QFile::exists(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Vantoro"))));

    // Quit as the desktop asks a program to.
    ::kill(static_cast<pid_t>(m_program->processId()), SIGTERM);
    QVERIFY(m_program->waitForFinished(30000));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 0);

    QVERIFY(processGone(m_servicePid));
    QVERIFY(portRefuses(m_port));
    QCOMPARE(QDir(m_temporary->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void DemoModeTest::serviceEndsWhenTheProgramIsKilled()
{
    startDemo(QStringLiteral(VANTORO_APP_PATH));
    if (QTest::currentTestFailed())
        return;
    m_program->kill();
    QVERIFY(m_program->waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(m_servicePid), 10000);
    QVERIFY(portRefuses(m_port));

    // The killed run's folder stays until the next demo run, which removes it.
    const QStringList left = QDir(m_temporary->path()).entryList({QStringLiteral("vantoro-demo-*")}, QDir::Dirs);
    QCOMPARE(left.size(), 1);
    m_output.clear();
    startDemo(QStringLiteral(VANTORO_APP_PATH));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QFileInfo::exists(m_temporary->filePath(left.first())));
    ::kill(static_cast<pid_t>(m_program->processId()), SIGTERM);
    QVERIFY(m_program->waitForFinished(30000));
    QCOMPARE(QDir(m_temporary->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void DemoModeTest::nothingLeftWhenTheDisplayGoesAway()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed (Debian package xvfb); scripts/setup.sh installs it.");
    // A display of its own, numbered from the process id so parallel runs do not meet.
    const QString display = QStringLiteral(":%1").arg(500 + QCoreApplication::applicationPid() % 400);
    QProcess server;
    server.start(xvfb, {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x800x24")});
    QVERIFY(server.waitForStarted());
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || server.state() == QProcess::NotRunning, 20000);
    QVERIFY2(server.state() == QProcess::Running, "Xvfb did not start");

    QProcessEnvironment environment = m_program->processEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    m_program->setProcessEnvironment(environment);
    startDemo(QStringLiteral(VANTORO_APP_PATH));
    if (QTest::currentTestFailed()) {
        server.kill();
        server.waitForFinished();
        return;
    }

    // The X11 platform leaves through exit() when its display dies.
    server.kill();
    QVERIFY(server.waitForFinished());
    QVERIFY(m_program->waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(processGone(m_servicePid), 10000);
    QVERIFY(portRefuses(m_port));
    QCOMPARE(QDir(m_temporary->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void DemoModeTest::missingServiceProgramIsReported()
{
    // The program alone, without the service beside it.
    const QString lonely = m_temporary->filePath(QStringLiteral("bin/vantoro"));
    QVERIFY(QDir().mkpath(m_temporary->filePath(QStringLiteral("bin"))));
    QVERIFY(QFile::copy(QStringLiteral(VANTORO_APP_PATH), lonely));
    m_program->setProcessChannelMode(QProcess::SeparateChannels);
    m_program->start(lonely, {QStringLiteral("--demo")});
    QVERIFY(m_program->waitForFinished(kStartTimeoutMs));
    QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program->exitCode(), 1);
    const QString error = QString::fromUtf8(m_program->readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("vantoro-fake-service, which is missing")), qPrintable(error));
    QCOMPARE(QDir(m_temporary->path()).entryList({QStringLiteral("vantoro-demo-*")}, QDir::Dirs), QStringList());
}

QTEST_GUILESS_MAIN(DemoModeTest)
#include "DemoModeTest.moc"
