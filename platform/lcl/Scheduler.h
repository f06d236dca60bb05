// What timers run on. The program uses the GLib main loop; tests install a VirtualClock, on
// which a 20 s timer fires in microseconds and exactly on time.
#pragma once

#include <cstdint>
#include <functional>

class IScheduler {
public:
    using TimerId = std::uint64_t;

    virtual ~IScheduler() = default;

    // Calls Tick every IntervalMs milliseconds (IntervalMs > 0) until Stop. Tick runs at the
    // dispatch point, so an error leaving it is reported and the timer goes on.
    virtual TimerId Start(std::uint32_t IntervalMs, std::function<void()> Tick) = 0;
    // Safe from inside the timer's own tick; an unknown or stopped id is ignored.
    virtual void Stop(TimerId Id) = 0;
    // Milliseconds on this scheduler's clock (monotonic).
    virtual std::uint64_t NowMs() const = 0;
    // Waits without handling events; timers that fall due meanwhile fire afterwards. A signal
    // that asks the program to end cuts the wait short.
    virtual void Sleep(std::uint32_t Ms) = 0;
    // For a timer that polls the descriptor Fd and does nothing while Fd has nothing to read:
    // the scheduler may leave out the ticks that would find Fd empty, and then runs a tick as
    // soon as Fd becomes readable. So a 1 ms poll costs nothing while its peer is silent and
    // reads a datagram at once instead of up to an interval later. Fd -1 ends the hint. The
    // default keeps every tick.
    virtual void WakeOnReadable(TimerId Id, int Fd) { static_cast<void>(Id); static_cast<void>(Fd); }
};

// The scheduler that new timers use: the GLib one unless a test has put its own in place.
IScheduler& CurrentScheduler();
// Installs Scheduler (nullptr restores the GLib one) and returns the previous one.
IScheduler* SetCurrentScheduler(IScheduler* Scheduler);

// Installs a scheduler for the life of a scope, typically a test's VirtualClock.
class ScopedScheduler {
public:
    explicit ScopedScheduler(IScheduler& Scheduler) : FPrevious(SetCurrentScheduler(&Scheduler)) {}
    ~ScopedScheduler() { SetCurrentScheduler(FPrevious); }
    ScopedScheduler(const ScopedScheduler&) = delete;
    ScopedScheduler& operator=(const ScopedScheduler&) = delete;

private:
    IScheduler* FPrevious;
};
