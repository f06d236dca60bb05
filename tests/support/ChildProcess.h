// A piece of a test run in a forked child: its result as the child's exit code, and a bounded
// wait for the child's end, so that a child that waits for good (say, for a lock) fails its test
// instead of hanging it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace testsupport {

// Ends the child with Body's result as its exit code; an exception leaving Body is exit code 1.
[[noreturn]] inline void ExitWithResultOf(const std::function<int()>& Body)
{
    int rc = 1;
    try {
        rc = Body();
    } catch (...) {
    }
    ::_exit(rc);
}

// The exit code of the child Pid, -1 when a signal ended it, nothing when it has not ended
// within Limit (it is then killed).
inline std::optional<int> WaitForEnd(pid_t Pid, std::chrono::seconds Limit)
{
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(Pid, &status, WNOHANG);
        if (r == Pid && (WIFEXITED(status) || WIFSIGNALED(status)))
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Body run in a child, waited for as WaitForEnd does.
inline std::optional<int> RunInChild(const std::function<int()>& Body,
                                     std::chrono::seconds Limit = std::chrono::seconds(60))
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0)
        ExitWithResultOf(Body);
    return WaitForEnd(pid, Limit);
}

}  // namespace testsupport
