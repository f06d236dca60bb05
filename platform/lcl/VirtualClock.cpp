#include "platform/lcl/VirtualClock.h"

#include "platform/lcl/Dispatch.h"

IScheduler::TimerId VirtualClock::Start(std::uint32_t IntervalMs, std::function<void()> Tick)
{
    if (IntervalMs == 0)
        IntervalMs = 1;  // a zero period would never let time move on
    TimerId id = FNextId++;
    FTimers.emplace(id, std::make_shared<Entry>(Entry{IntervalMs, FNow + IntervalMs, std::move(Tick)}));
    return id;
}

void VirtualClock::Stop(TimerId Id)
{
    FTimers.erase(Id);
}

void VirtualClock::Advance(std::uint64_t Ms)
{
    const std::uint64_t target = FNow + Ms;
    for (;;) {
        // The earliest due timer; ids break ties so that timers started first fire first.
        std::shared_ptr<Entry> next;
        for (auto& [id, entry] : FTimers)
            if (entry->Due <= target && (!next || entry->Due < next->Due))
                next = entry;
        if (!next)
            break;
        if (next->Due > FNow)
            FNow = next->Due;
        // A tick that fell due during a Sleep fires late, once, as on a real event loop.
        next->Due = FNow + next->Interval;
        DispatchGuarded(next->Tick);
    }
    // A tick that slept may have carried time past the target; it never runs back.
    if (FNow < target)
        FNow = target;
}
