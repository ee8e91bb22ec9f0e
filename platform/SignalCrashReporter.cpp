/*
 * Writes a small text report when the process dies of a fatal signal and posts it on a later run.
 * start() copies the paths and the header into fixed global buffers, sets up an alternate stack
 * and installs onFatalSignal, which takes its data from those buffers. The handler writes a
 * partial file and renames it to the report path. sendPendingReport() reads that file, deletes it
 * and posts it, and needs the options that start() stored.
 */
#include "platform/SignalCrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
constexpr int kSendTimeoutMs = 30000;

// What the handler needs, prepared at start: it may not allocate or format anything itself.
char g_reportPath[4096];
// The 16 extra bytes hold the suffix ".partial" (8 characters) and the terminator, even after the
// longest path that fits g_reportPath.
char g_partialPath[4096 + 16];
char g_header[4096];
size_t g_headerSize = 0;
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
// Room for the handler when the crash is a stack overflow.
alignas(16) char g_alternateStack[64 * 1024];

// Loops because write may take only part of the data. An interrupted call is repeated; any other
// error drops the rest without a word to the caller.
void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

// Formats by hand because printf is not async-signal-safe. Digits come out last first and are
// reversed at the end: -12 gives '2', '1', '-' and is written as -12.
void writeNumber(int fd, int value)
{
    char digits[12];
    int count = 0;
    // Negating as unsigned keeps the lowest int defined: -2147483648 becomes 2147483648, and with
    // its sign takes 11 of the 12 characters.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[count++] = '-';
    char text[12];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    writeAll(fd, text, static_cast<size_t>(count));
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "unknown";
    }
}

// Only async-signal-safe calls from here on (open, write, rename, close, raise; backtrace was
// called once at start so that it does not load its library now).
extern "C" void onFatalSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = ::open(g_partialPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeAll(fd, g_header, g_headerSize);
        writeText(fd, "signal: ");
        writeNumber(fd, signal);
        writeText(fd, " (");
        writeText(fd, signalName(signal));
        writeText(fd, ")\nbacktrace:\n");
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
        // A report is complete or absent: the next start never sends half a file.
        ::rename(g_partialPath, g_reportPath);
    }
    errno = savedErrno;
    // SA_RESETHAND restored the default action, which ends the process once this returns.
    ::raise(signal);
}

// Refuses text that would leave no room for the terminator, so 4095 bytes fit a buffer of 4096 and
// 4096 do not. A NUL inside is refused too, because code that reads these buffers as C strings
// would stop at it.
bool copyInto(char *target, size_t capacity, const QByteArray &text)
{
    if (static_cast<size_t>(text.size()) >= capacity || text.contains('\0'))
        return false;
    std::memcpy(target, text.constData(), static_cast<size_t>(text.size()));
    target[text.size()] = '\0';
    return true;
}

bool isUsableEndpoint(const QUrl &endpoint)
{
    const QString scheme = endpoint.scheme().toLower();
    return endpoint.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !endpoint.host().isEmpty();
}

} // namespace

SignalCrashReporter::SignalCrashReporter(QObject *parent)
    : QObject(parent)
{}

// Only an armed reporter puts back the actions that were in place before the first start().
// Clearing g_installed makes a later start() save them anew.
SignalCrashReporter::~SignalCrashReporter()
{
    if (m_armed && g_installed) {
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
        g_installed = false;
    }
}

QByteArray SignalCrashReporter::reportHeader(const CrashReportOptions &options)
{
    return "Vantoro crash report\nversion: " + options.version.toUtf8() + "\nplatform: " + options.platform.toUtf8() +
           "\n";
}

void SignalCrashReporter::start(const CrashReportOptions &options)
{
    // Stored before any check: say() reads the debug flag from here, and sendPendingReport() reads
    // the endpoint and the file name from here even when arming fails below.
    m_options = options;
    if (m_options.endpoint.isEmpty())
        return;
    if (!isUsableEndpoint(m_options.endpoint)) {
        say(QStringLiteral("Crash reporting is off: the endpoint is not an HTTP or HTTPS address."));
        return;
    }
    const QByteArray path = QFile::encodeName(m_options.reportFile);
    if (path.isEmpty() || !copyInto(g_reportPath, sizeof g_reportPath, path) ||
        !copyInto(g_partialPath, sizeof g_partialPath, path + ".partial") ||
        !copyInto(g_header, sizeof g_header, reportHeader(m_options))) {
        say(QStringLiteral("Crash reporting is off: the report file or the report header is too long."));
        return;
    }
    g_headerSize = std::strlen(g_header);
    QDir().mkpath(QFileInfo(m_options.reportFile).absolutePath());

    void *warmUp[1];
    ::backtrace(warmUp, 1);

    // sigaltstack covers the calling thread; together with SA_ONSTACK it lets the handler run when
    // that thread's own stack is used up.
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {
    };
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    // The old actions are saved only on the first installation; saving again would record
    // onFatalSignal itself as the action to restore.
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
    g_installed = true;
    m_armed = true;
    say(QStringLiteral("Crash reporting is on; reports go to %1.").arg(m_options.endpoint.toString()));
}

void SignalCrashReporter::sendPendingReport()
{
    if (!isUsableEndpoint(m_options.endpoint))
        return;
    QFile file(m_options.reportFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray report = file.readAll();
    file.close();
    // Gone before the attempt: a report is sent at most once, whatever happens next.
    QFile::remove(m_options.reportFile);

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_options.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Vantoro/" + m_options.version.toUtf8()));
    // Ends a stalled transfer after 30 seconds, so that finished still arrives and
    // pendingReportHandled is emitted.
    request.setTransferTimeout(kSendTimeoutMs);
    QNetworkReply *reply = m_network->post(request, report);
    // With this as the context object, the lambda does not run once the reporter is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Reads as 0 when no HTTP response came. A 304, for example, has no network error but
        // falls outside 200 to 299 and counts as not sent.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (sent)
            say(QStringLiteral("Sent the crash report of an earlier run."));
        else
            say(QStringLiteral("Could not send the crash report of an earlier run: %1")
                    .arg(reply->error() == QNetworkReply::NoError ? QStringLiteral("HTTP status %1").arg(status)
                                                                  : reply->errorString()));
        emit pendingReportHandled(sent);
    });
}

void SignalCrashReporter::say(const QString &line) const
{
    if (!m_options.debug)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}
