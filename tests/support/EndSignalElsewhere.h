// A request to end that lands on a thread other than the one that waits, as a signal to the
// process may on a program with threads: the waiting thread blocks the end signals, and a
// helper thread that leaves them open signals itself once the waiting thread sleeps in a
// poll, so the signal can only reach the wait through what the handler leaves behind.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

class EndSignalElsewhere {
public:
    // From the thread that is to wait; the signal follows once that thread's next poll blocks.
    explicit EndSignalElsewhere(int Signal) : FWaiter(static_cast<pid_t>(::syscall(SYS_gettid)))
    {
        sigset_t ends = EndSignals();
        ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
        FHelper = std::thread([this, Signal, ends] {
            ::pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
            // Bounded, so a wait that never polls still gets its signal and its test ends.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!WaiterPolls() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            FSawPoll = WaiterPolls();
            ::pthread_kill(::pthread_self(), Signal);
        });
    }
    ~EndSignalElsewhere()
    {
        if (FHelper.joinable())
            FHelper.join();
    }
    EndSignalElsewhere(const EndSignalElsewhere&) = delete;
    EndSignalElsewhere& operator=(const EndSignalElsewhere&) = delete;

    // Whether the kernel tells which system call a thread is blocked in, which this needs.
    static bool Available()
    {
        std::ifstream in("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/syscall");
        std::string word;
        return static_cast<bool>(in >> word);
    }

    // After the wait: whether the signal came while the waiter was seen blocked in a poll.
    bool SignalledDuringThePoll()
    {
        if (FHelper.joinable())
            FHelper.join();
        return FSawPoll;
    }

private:
    static sigset_t EndSignals()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGHUP);
        return s;
    }

    // The kernel names the system call a thread is blocked in by its number.
    bool WaiterPolls() const
    {
        std::ifstream in("/proc/self/task/" + std::to_string(FWaiter) + "/syscall");
        long number = -1;
        if (!(in >> number))
            return false;
#ifdef SYS_poll
        if (number == SYS_poll)
            return true;
#endif
        return number == SYS_ppoll;
    }

    const pid_t FWaiter;
    std::thread FHelper;
    bool FSawPoll = false;
};
