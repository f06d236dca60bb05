#include "platform/lcl/EndSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the request is latched inside a signal handler");

std::atomic<int> endSignal{0};
std::atomic<int> readFd{-1};
std::atomic<int> writeFd{-1};

void OnEndSignal(int Signal)
{
    const int savedErrno = errno;
    RequestEnd(Signal);
    errno = savedErrno;
}

void Catch(int Signal, bool KeepIgnored)
{
    struct sigaction old {};
    if (KeepIgnored && ::sigaction(Signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa {};
    sa.sa_handler = &OnEndSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted, so no read or write anywhere in the program has to expect EINTR because of us.
    sa.sa_flags = SA_RESTART;
    ::sigaction(Signal, &sa, nullptr);
}

std::uint64_t MonotonicMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

void InstallEndSignals()
{
    if (readFd.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeFd = fds[1];
    readFd = fds[0];
    // A request that came before the pipe existed still wakes whoever waits on it.
    if (endSignal.load() != 0)
        RequestEnd(endSignal.load());
    // Wakes the default context's loop, nested loops included. The byte is never read, so the
    // watch goes after its first call; every loop checks EndRequested() before it blocks.
    g_unix_fd_add(fds[0], G_IO_IN, [](gint, GIOCondition, gpointer) -> gboolean { return G_SOURCE_REMOVE; },
                  nullptr);
    Catch(SIGINT, false);
    Catch(SIGTERM, false);
    Catch(SIGHUP, true);
}

void RequestEnd(int Signal)
{
    int none = 0;
    endSignal.compare_exchange_strong(none, Signal);
    const int fd = writeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already says the same.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

bool EndRequested()
{
    return endSignal.load() != 0;
}

int EndSignal()
{
    return endSignal.load();
}

int EndRequestFd()
{
    return readFd.load();
}

bool SleepUnlessEndRequested(std::uint32_t Ms)
{
    const std::uint64_t end = MonotonicMs() + Ms;
    for (;;) {
        if (EndRequested())
            return false;
        const std::uint64_t now = MonotonicMs();
        if (now >= end)
            return true;
        // Before InstallEndSignals the descriptor is -1, which poll skips: a plain sleep.
        pollfd p{EndRequestFd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<std::uint64_t>(end - now, 1000000)));
    }
}
