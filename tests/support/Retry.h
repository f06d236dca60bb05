// Tries something that may fail for a moment on a loaded machine (an X connection while the
// server is busy) a few times, with a growing pause between the attempts, before giving up.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Calls Attempt until its result converts to true, at most Attempts times, pausing 100 ms,
// 200 ms, 400 ms, ... in between (about 3 s for the default five); returns the last result.
template <class F>
auto Retried(F&& Attempt, int Attempts = 5)
{
    auto result = Attempt();
    auto pause = std::chrono::milliseconds(100);
    for (int i = 1; i < Attempts && !result; ++i) {
        std::this_thread::sleep_for(pause);
        pause *= 2;
        result = Attempt();
    }
    return result;
}

}  // namespace testsupport
