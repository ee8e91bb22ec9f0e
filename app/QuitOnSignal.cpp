/*
 * Carries a signal from its handler into the event loop through a socket pair. The handler writes
 * one byte to the first end; the notifier watches the second, empties it and asks the application
 * to exit with code 0. Both ends are non-blocking, so the handler cannot hang on a full buffer and
 * the emptying loop ends.
 */
#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The handler may only write to a descriptor: the event loop reads the other end.
std::atomic<int> g_writeEnd = -1;

void wakeEventLoop(int)
{
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_pipe) != 0)
        return;
    // Set before the handlers are installed, so the first signal already finds its descriptor.
    g_writeEnd = m_pipe[0];
    m_notifier = new QSocketNotifier(m_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(m_pipe[1], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = wakeEventLoop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (m_pipe[0] < 0)
        return;
    // Undone in this order so that no handler writes to, and no notifier watches, a closed
    // descriptor.
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    g_writeEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}
