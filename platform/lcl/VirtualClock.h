// A clock for tests: time moves only when the test advances it, and every timer that falls
// due on the way fires at its exact virtual time, in time order (ties in start order).
#pragma once

#include <map>
#include <memory>

#include "platform/lcl/Scheduler.h"

class VirtualClock : public IScheduler {
public:
    TimerId Start(std::uint32_t IntervalMs, std::function<void()> Tick) override;
    void Stop(TimerId Id) override;
    std::uint64_t NowMs() const override { return FNow; }
    // Moves time on without firing anything, as a thread that sleeps without handling events.
    void Sleep(std::uint32_t Ms) override { FNow += Ms; }

    // Moves time on by Ms (further when a tick sleeps), firing every tick that falls due up to
    // and including the new time.
    void Advance(std::uint64_t Ms);
    // Fires whatever is already due (after a Sleep) without moving time.
    void RunDue() { Advance(0); }
    // Number of timers running.
    std::size_t ActiveTimers() const { return FTimers.size(); }

private:
    struct Entry {
        std::uint32_t Interval;
        std::uint64_t Due;
        std::function<void()> Tick;
    };

    std::uint64_t FNow = 0;
    TimerId FNextId = 1;
    std::map<TimerId, std::shared_ptr<Entry>> FTimers;
};
