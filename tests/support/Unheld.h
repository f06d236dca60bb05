// Calls that must return on their own however the other side behaves: a read of a message whose
// writer stopped half way, a stop that waits for such a read. The call runs on a thread of its
// own and the test waits for it with a ceiling far above what it takes; past the ceiling the test
// gives the call what it waits for, so a held call fails its test instead of hanging the binary.
#pragma once

#include <chrono>
#include <future>
#include <utility>

namespace testsupport {

// True when Call returned by itself within Ceiling; otherwise Release is called and the call's
// return awaited, and the result is false.
template <class Call, class Release>
bool ReturnsUnheld(Call&& C, Release&& R, std::chrono::milliseconds Ceiling = std::chrono::seconds(30))
{
    auto done = std::async(std::launch::async, std::forward<Call>(C));
    if (done.wait_for(Ceiling) == std::future_status::ready) {
        done.get();
        return true;
    }
    R();
    done.get();
    return false;
}

}  // namespace testsupport
