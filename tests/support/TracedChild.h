// A child process that runs a piece of the test under this test's trace and stops at the system
// calls it makes, so that a test can act at an exact point between two of them (kill the child
// there, or change what the child is about to meet) and then let it go on.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

class TracedChild {
public:
    struct Call {
        bool Entry = false;  // the entry of a call, else its exit
        std::uint64_t Nr = 0;
        std::uint64_t Args[6] = {};
    };

    // Body runs in the child once the trace holds; its result is the child's exit code, an
    // exception leaving it is exit code 1.
    explicit TracedChild(const std::function<int()>& Body)
    {
        FPid = ::fork();
        if (FPid == 0) {
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(NoTraceExit);
            ::raise(SIGSTOP);
            ExitWithResultOf(Body);
        }
        int status = 0;
        if (FPid < 0 || ::waitpid(FPid, &status, 0) != FPid) {
            FPid = -1;
            return;
        }
        if (WIFEXITED(status)) {
            FNoTrace = WEXITSTATUS(status) == NoTraceExit;
            FPid = -1;
            return;
        }
        ::ptrace(PTRACE_SETOPTIONS, FPid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    }
    ~TracedChild()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TracedChild(const TracedChild&) = delete;
    TracedChild& operator=(const TracedChild&) = delete;

    // False when this machine lets no test trace its child.
    bool Traced() const { return !FNoTrace; }
    // True while the child is stopped under the trace.
    bool Running() const { return FPid > 0 && !FDetached; }
    pid_t Pid() const { return FPid; }
    // Once it has ended: its exit code, -1 when a signal or the test ended it.
    std::optional<int> End() const { return FEnd; }

    // Runs the child on to its next system-call stop; nothing when it ended first.
    std::optional<Call> Step()
    {
        long pass = 0;
        for (;;) {
            int status = 0;
            if (!Running() || ::ptrace(PTRACE_SYSCALL, FPid, nullptr, pass) != 0 ||
                ::waitpid(FPid, &status, 0) != FPid) {
                Kill();
                return std::nullopt;
            }
            pass = 0;
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                FEnd = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                FPid = -1;
                return std::nullopt;
            }
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                pass = WSTOPSIG(status);  // a signal of the child's own goes on to it
                continue;
            }
            __ptrace_syscall_info info {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, FPid, sizeof info, &info) <= 0) {
                Kill();
                return std::nullopt;
            }
            Call c;
            c.Entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
            if (c.Entry) {
                c.Nr = info.entry.nr;
                for (int i = 0; i < 6; ++i)
                    c.Args[i] = info.entry.args[i];
            }
            return c;
        }
    }

    // Runs the child on to the entry of the next system call that Wanted accepts; nothing when
    // it ended first.
    std::optional<Call> RunToCall(const std::function<bool(const Call&)>& Wanted)
    {
        while (auto c = Step())
            if (c->Entry && Wanted(*c))
                return c;
        return std::nullopt;
    }

    // The NUL-terminated string at Address in the child's memory (at most 4096 bytes).
    std::string StringAt(std::uint64_t Address) const
    {
        std::string out;
        char buf[256];
        while (out.size() < 4096) {
            iovec local{buf, sizeof buf};
            iovec remote{reinterpret_cast<void*>(Address + out.size()), sizeof buf};
            const ssize_t n = ::process_vm_readv(FPid, &local, 1, &remote, 1, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\0')
                    return out;
                out += buf[i];
            }
        }
        return out;
    }

    // Lets the child run on, untraced, and waits up to Limit for its end: its exit code, -1 when
    // a signal ended it, nothing when it has not ended by then (it is then killed).
    std::optional<int> Finish(std::chrono::seconds Limit = std::chrono::seconds(60))
    {
        if (FPid > 0 && !FDetached) {
            ::ptrace(PTRACE_DETACH, FPid, nullptr, nullptr);
            FDetached = true;
        }
        if (FPid > 0) {
            FEnd = WaitForEnd(FPid, Limit);
            FPid = -1;
        }
        return FEnd;
    }

    // Kills the child where it stands.
    void Kill()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGKILL);
        int status = 0;
        while (::waitpid(FPid, &status, 0) == FPid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
        }
        FPid = -1;
        FEnd = -1;
    }

    // The calls that rename a file, whichever the C library uses.
    static bool IsRename(const Call& C)
    {
#ifdef SYS_rename
        if (C.Nr == SYS_rename)
            return true;
#endif
#ifdef SYS_renameat
        if (C.Nr == SYS_renameat)
            return true;
#endif
        return C.Nr == SYS_renameat2;
    }

private:
    static constexpr int NoTraceExit = 97;
    pid_t FPid = -1;
    bool FNoTrace = false;
    bool FDetached = false;
    std::optional<int> FEnd;
};

}  // namespace testsupport
