// Timers on the GLib main loop (the default context), as the program runs them.
#pragma once

#include <map>
#include <memory>

#include "platform/lcl/Scheduler.h"

struct _GSource;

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
    struct WakeSource;
    static int Trampoline(void* Data);
    static void ArmTimeout(const std::shared_ptr<Entry>& E);
    static void Disarm(Entry& E);

    // A timer that polls a descriptor runs on one source of its own for as long as it keeps
    // the descriptor (see WakeOnReadable).
    static void ArmWakeSource(const std::shared_ptr<Entry>& E);
    static int WakePrepare(_GSource* Source, int* Timeout);
    static int WakeCheck(_GSource* Source);
    static int WakeDispatch(_GSource* Source, int (*Callback)(void*), void* Data);
    static void WakeFinalize(_GSource* Source);

    TimerId FNextId = 1;
    std::map<TimerId, std::shared_ptr<Entry>> FTimers;
};
