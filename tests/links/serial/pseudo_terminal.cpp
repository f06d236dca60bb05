/*
 * Gives the test the master side of a fresh pseudo-terminal and keeps a descriptor of its own on
 * the slave. Send and the two receive calls work on the master, while the queue count and the
 * settings are read through that slave descriptor. Send waits until its bytes show up in the
 * slave's queue, so a later read by the code under test finds them.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
}

TPressTerminal::TPressTerminal()
{
    // Opening with O_NOCTTY, here and for the slave, keeps the terminal from becoming the test
    // process's controlling terminal; a failure in any of the three setup calls throws.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
        throw std::runtime_error("no pseudo-terminal");
    FSlavePath = ::ptsname(FMaster);
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FWatcher = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (FWatcher < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave");
}

TPressTerminal::~TPressTerminal()
{
    ::close(FWatcher);
    ::close(FMaster);
}

int TPressTerminal::InputQueued() const
{
    int n = 0;
    ::ioctl(FWatcher, FIONREAD, &n);
    return n;
}

termios TPressTerminal::SlaveAttributes() const
{
    termios tio{};
    ::tcgetattr(FWatcher, &tio);
    return tio;
}

void TPressTerminal::MakeRaw()
{
    // Terminal settings belong to the terminal, not to a descriptor, so setting them through the
    // watcher changes what the code under test gets when it opens the slave path.
    termios tio = SlaveAttributes();
    ::cfmakeraw(&tio);
    ::tcsetattr(FWatcher, TCSANOW, &tio);
}

void TPressTerminal::Send(const Bytes& Data)
{
    // The wait aims at the queue as it was plus these bytes: with 10 queued and 6 sent, it waits
    // for 16. If the code under test reads meanwhile, the count can stay below that, and only the
    // shared 5 s deadline ends the wait.
    const int target = InputQueued() + static_cast<int>(Data.size());
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < Data.size() && Clock::now() < deadline) {
        const ssize_t n = ::write(FMaster, Data.data() + done, Data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The terminal's input queue holds about 4 KiB; more stays in the pipeline until read.
    while (InputQueued() < target && InputQueued() < 4000 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

Bytes TPressTerminal::Receive(std::size_t Count, int TimeoutMs)
{
    Bytes out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    // Each poll waits only for the time left, and each read asks for at most the bytes still
    // missing, so no more than Count bytes are taken. On a timeout or a failed read, the bytes
    // gathered so far are returned.
    while (out.size() < Count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{FMaster, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(FMaster, buf, std::min(sizeof buf, Count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

Bytes TPressTerminal::ReceiveAll(int QuietMs)
{
    Bytes out;
    // The loop ends at the first gap of QuietMs with nothing to read, so a steady stream keeps it
    // reading.
    for (;;) {
        pollfd p{FMaster, POLLIN, 0};
        if (::poll(&p, 1, QuietMs) <= 0)
            break;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n <= 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}
