// The signals that ask the program to end: which are caught, and that a wait of the GUI thread
// ends on a request whichever thread the signal reached. A request stays for the rest of a
// process, so each case runs in a child of its own and reports through its exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "platform/lcl/EndSignals.h"
#include "tests/support/EndSignalElsewhere.h"

namespace {

// The exit status of Body run in a child process, or -1 when the child did not exit.
int InChild(const std::function<int()>& Body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(Body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

struct SignalCase {
    const char* Rule;
    int IgnoredAtStart;  // 0: every signal as the system starts a program
    int Raised;
    int Request;         // the signal of the request that follows, 0 for none
};

void PrintTo(const SignalCase& Case, std::ostream* Out)
{
    *Out << Case.Rule;
}

class EndSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndSignals, AreCaughtButASigHupIgnoredAtStartStaysIgnored)
{
    const SignalCase& c = GetParam();
    const int status = InChild([&] {
        if (c.IgnoredAtStart != 0)
            ::signal(c.IgnoredAtStart, SIG_IGN);
        InstallEndSignals();
        // Delivered to this thread before raise returns.
        ::raise(c.Raised);
        if (EndSignal() != c.Request)
            return 10 + EndSignal();
        struct sigaction now {};
        ::sigaction(SIGHUP, nullptr, &now);
        return c.IgnoredAtStart == SIGHUP && now.sa_handler != SIG_IGN ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "10 + n: the request came from signal n; 2: SIGHUP is no longer ignored";
}

INSTANTIATE_TEST_SUITE_P(Table, EndSignals, ::testing::Values(
    SignalCase{"SigHup", 0, SIGHUP, SIGHUP},
    SignalCase{"SigInt", 0, SIGINT, SIGINT},
    SignalCase{"SigTerm", 0, SIGTERM, SIGTERM},
    // Started under nohup: a hang-up is not a request, and the program stays up.
    SignalCase{"SigHupUnderNohup", SIGHUP, SIGHUP, 0},
    SignalCase{"SigTermUnderNohup", SIGHUP, SIGTERM, SIGTERM}),
    [](const ::testing::TestParamInfo<SignalCase>& Info) { return std::string(Info.param.Rule); });

TEST(EndSignalsWait, ASleepEndsOnARequestWhoseSignalReachedAnotherThread)
{
    if (!EndSignalElsewhere::Available())
        GTEST_SKIP() << "no /proc/<pid>/task/<tid>/syscall on this kernel";
    const int status = InChild([] {
        InstallEndSignals();
        EndSignalElsewhere elsewhere(SIGTERM);
        // Far longer than any machine takes to deliver a signal: only a missed wake-up lasts
        // half of it.
        const auto start = std::chrono::steady_clock::now();
        const bool sleptItOut = SleepUnlessEndRequested(30000);
        const bool woken = std::chrono::steady_clock::now() - start < std::chrono::seconds(15);
        if (!elsewhere.SignalledDuringThePoll())
            return 3;
        return sleptItOut || !woken ? 1 : EndSignal() == SIGTERM ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the sleep was not woken; 2: no request was seen; 3: the sleep never polled";
}

}  // namespace
