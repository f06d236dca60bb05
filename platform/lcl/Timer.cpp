#include "platform/lcl/Timer.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner)
{
    Restart();
}

TTimer::~TTimer()
{
    Halt();
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    Restart();
}

void TTimer::SetInterval(std::uint32_t Value)
{
    if (Value == FInterval)
        return;
    FInterval = Value;
    Restart();
}

void TTimer::SetWakeFd(int Fd)
{
    FWakeFd = Fd;
    if (FRunning)
        FScheduler->WakeOnReadable(FId, Fd);
}

void TTimer::Halt()
{
    if (FRunning) {
        FScheduler->Stop(FId);
        FRunning = false;
    }
}

void TTimer::Restart()
{
    Halt();
    if (!FEnabled || FInterval == 0)
        return;
    // The scheduler is taken when the countdown starts, so a timer keeps the clock it runs
    // on until it is stopped.
    FScheduler = &CurrentScheduler();
    FId = FScheduler->Start(FInterval, [this] {
        // A copy, so a handler that frees its own timer does not destroy what is running.
        TNotifyEvent handler = OnTimer;
        if (handler)
            handler(this);
    });
    FRunning = true;
    if (FWakeFd >= 0)
        FScheduler->WakeOnReadable(FId, FWakeFd);
}
