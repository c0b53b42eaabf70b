/*
 * Forwards SIGINT and SIGTERM to the event loop through a pipe. The handler writes one byte to the
 * write end, and a QSocketNotifier on the read end wakes the event loop, which drains the pipe and
 * emits interrupted(). The write end sits in a global atomic because a handler can reach nothing
 * else. The destructor restores the default handlers and clears that global before it closes the
 * pipe.
 */
#include "InterruptNotifier.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end for the handler: a signal handler can reach nothing else.
std::atomic<int> g_interruptPipe{-1};

void ForwardInterrupt(int)
{
    const int fd = g_interruptPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
}

} // namespace

struct InterruptNotifier::Platform
{
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
};

InterruptNotifier::InterruptNotifier() : m_platform(std::make_unique<Platform>())
{
    int* const fds = m_platform->pipe;
    // On failure no notifier exists and no handler is installed, so ok() reports false.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_interruptPipe = fds[1];
    m_platform->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this, fds] {
        char bytes[16];
        // The read end is non-blocking, so this stops once the pipe is empty; several signals that
        // arrive before the loop wakes give one interrupted().
        while (read(fds[0], bytes, sizeof bytes) > 0) {
        }
        emit interrupted();
    });
    struct sigaction action = {};
    action.sa_handler = ForwardInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

InterruptNotifier::~InterruptNotifier()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Cleared once the defaults are back, so no handler writes to the descriptors closed below.
    g_interruptPipe = -1;
    m_platform->notifier.reset();
    for (int fd : m_platform->pipe)
        if (fd >= 0)
            close(fd);
}

bool InterruptNotifier::ok() const
{
    return m_platform->notifier != nullptr;
}
