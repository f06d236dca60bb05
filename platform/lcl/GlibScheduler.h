// Timers on the GLib main loop (the default context), as the program runs them.
#pragma once

#include <map>
#include <memory>

#include "platform/lcl/Scheduler.h"

class GlibScheduler : public IScheduler {
public:
    GlibScheduler() = default;
    ~GlibScheduler() override;

    TimerId Start(std::uint32_t IntervalMs, std::function<void()> Tick) override;
    void Stop(TimerId Id) override;
    std::uint64_t NowMs() const override;
    void Sleep(std::uint32_t Ms) override;
    void WakeOnReadable(TimerId Id, int Fd) override;

    static GlibScheduler& Instance();

private:
    struct Entry;
    static int Trampoline(void* Data);
    static int FdTrampoline(int Fd, unsigned Condition, void* Data);
    static void ArmTimeout(const std::shared_ptr<Entry>& E);

    TimerId FNextId = 1;
    std::map<TimerId, std::shared_ptr<Entry>> FTimers;
};
