// Waits for a condition that another process or thread brings about, looking every 10 ms, with
// a bound that is only there so a fault ends the test instead of holding it.
#pragma once

#include <chrono>
#include <thread>

// True once Condition holds, false when it still does not after TimeoutMs.
template <class F>
bool WaitUntil(F&& Condition, int TimeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
