// The class library's timer. Its rules are a contract that the relay's timing relies on:
// a different interval on a running timer restarts its countdown; the same interval, or
// switching on a running timer, changes nothing; a timer with interval 0 does not run;
// OnTimer fires every interval until the timer is switched off.
#pragma once

#include <cstdint>

#include "platform/lcl/Component.h"
#include "platform/lcl/Scheduler.h"

class TTimer : public TComponent {
public:
    // Enabled, with the class library's default interval of 1000 ms.
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    std::uint32_t Interval() const { return FInterval; }
    void SetInterval(std::uint32_t Value);
    // Whether a countdown is running now: enabled with a non-zero interval.
    bool Running() const { return FRunning; }
    // A timer whose ticks only poll Fd may sleep while Fd has nothing to read (see
    // IScheduler::WakeOnReadable); -1 ends that. Kept across restarts.
    void SetWakeFd(int Fd);

    TNotifyEvent OnTimer;

private:
    void Restart();
    void Halt();

    bool FEnabled = true;
    std::uint32_t FInterval = 1000;
    bool FRunning = false;
    IScheduler* FScheduler = nullptr;
    IScheduler::TimerId FId = 0;
    int FWakeFd = -1;
};
