// The real program on a simulated board under its own X server, ended by SIGINT, SIGTERM and
// SIGHUP while it runs and while its start-up error report is open, by SIGTERM after a
// hang-up that nohup had it ignore, and a start whose "PRESSBUF" FIFO another process removes
// between the channel server's start and the client's connect: each ends the normal way, with
// no FIFO left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/DescriptorLimitSkip.h"

namespace fs = std::filesystem;


namespace {

// The full path of a program found through PATH, or empty: the child is started without a
// search of its own.
std::string ProgramOnPath(const std::string& Name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t pos = 0; pos <= dirs.size();) {
        const auto end = std::min(dirs.find(':', pos), dirs.size());
        const std::string candidate = dirs.substr(pos, end - pos) + "/" + Name;
        if (end > pos && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        pos = end + 1;
    }
    return {};
}

// The lowest descriptor of process Pid that is open on Path, or -1.
int LowestDescriptorOn(pid_t Pid, const std::string& Path)
{
    int lowest = -1;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(e.path(), linkError) != Path)
            continue;
        const int fd = std::stoi(e.path().filename().string());
        lowest = lowest < 0 ? fd : std::min(lowest, fd);
    }
    return lowest;
}

// Whether the signal mask Field ("SigIgn", "SigCgt", ...) of process Pid holds Signal.
bool MaskHolds(pid_t Pid, const std::string& Field, int Signal)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(Field + ":", 0) == 0)
            return (std::stoull(line.substr(Field.size() + 1), nullptr, 16) >> (Signal - 1) & 1) != 0;
    return false;
}

class SignalsE2E : public RelayOnBoardTest {
protected:
    // Starts the program copied onto a fresh board, through Prefix (a command that runs it).
    void StartRelay(const std::string& BoardOptions, const std::vector<std::string>& Prefix = {})
    {
        ASSERT_TRUE(X.Ok()) << "no X server";
        std::vector<std::string> argv = Prefix;
        argv.push_back(NewBoard(BoardOptions));
        StartOnBoard(argv);
        ASSERT_GT(Relay.Pid, 0);
    }

    void WaitForWindow(const std::string& WindowTitle)
    {
        ASSERT_TRUE(WaitUntil([&] { return (Window = X.FindWindow(WindowTitle)) != 0; }, StartMs))
            << Relay.Output();
    }

    // The descriptor that the "PRESSBUF" server takes in a start on this board: the lowest one
    // open on the FIFO in a start that runs, where the server opens it before the client.
    void ServerDescriptor(int& Fd)
    {
        ASSERT_NO_FATAL_FAILURE(StartRelay("--pty"));
        ASSERT_NO_FATAL_FAILURE(WaitForWindow(Title));
        Fd = LowestDescriptorOn(Relay.Pid, ValuesFifo);
        Relay.Stop();
    }

    // A start whose client connect cannot get a descriptor, so it fails whatever the timing;
    // the FIFO is removed as soon as the server holds it, as another process would.
    void StartWithTheFifoRemovedBeforeTheConnect()
    {
        int server = -1;
        ASSERT_NO_FATAL_FAILURE(ServerDescriptor(server));
        ASSERT_GT(server, 2);
        const std::string limit = std::to_string(server + 1);
        const std::string prlimit = ProgramOnPath("prlimit");
        ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is missing";
        ASSERT_NO_FATAL_FAILURE(StartRelay("--pty", {prlimit, "--nofile=" + limit + ":" + limit, "--"}));
        ASSERT_TRUE(WaitUntil([&] { return LowestDescriptorOn(Relay.Pid, ValuesFifo) >= 0; }, StartMs))
            << Relay.Output();
        ASSERT_EQ(::unlink(ValuesFifo), 0);
    }

    // To the relay alone: never to a process group or to every process.
    void Signal(int Number)
    {
        ASSERT_GT(Relay.Pid, 0);
        ASSERT_EQ(::kill(Relay.Pid, Number), 0);
    }

    XDisplay X;
    unsigned long Window = 0;
};

struct SignalCase {
    int Signal;
    const char* Name;
};

void PrintTo(const SignalCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class EndSignal : public SignalsE2E, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndSignal, WhileTheBarRunsEndsTheWayClosingDoesAndRemovesBothFifos)
{
    ASSERT_NO_FATAL_FAILURE(StartRelay("--pty"));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow(Title));
    ASSERT_EQ(::mkfifo(ReturnFifo, 0666), 0);
    int ret = -1;
    // A non-blocking open for writing succeeds once the receiver holds the FIFO for reading.
    ASSERT_TRUE(WaitUntil([&] { return (ret = ::open(ReturnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, ReplyMs));
    ASSERT_NO_FATAL_FAILURE(Signal(GetParam().Signal));
    // The receiver may take its wait of 2000 ms to end; the rest is room for a busy machine
    // under a sanitizer (the end itself takes tens of milliseconds).
    const auto status = Relay.WaitExit(2000 + 8000);
    ::close(ret);
    ASSERT_TRUE(status) << GetParam().Name << " left the program running";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
}

TEST_P(EndSignal, WhileTheStartUpErrorReportIsOpenClosesItAndEndsWith1)
{
    ASSERT_NO_FATAL_FAILURE(StartRelay("--pty --no-mem"));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow("Error"));
    ASSERT_NO_FATAL_FAILURE(Signal(GetParam().Signal));
    // The report never closes by itself, so a generous bound still tells a held signal.
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status) << GetParam().Name << " left the program running with its report open";
    EXPECT_EQ(*status, 1) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_EQ(X.FindWindow("Error"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGHUP, "SIGHUP"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(SignalsE2E, UnderNohupAHangUpLeavesTheBarRunningAndSigTermStillEndsIt)
{
    const std::string nohup = ProgramOnPath("nohup");
    ASSERT_FALSE(nohup.empty()) << "nohup (coreutils) is missing";
    ASSERT_NO_FATAL_FAILURE(StartRelay("--pty", {nohup}));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow(Title));
    EXPECT_TRUE(MaskHolds(Relay.Pid, "SigIgn", SIGHUP)) << "the hang-up is caught";
    EXPECT_TRUE(MaskHolds(Relay.Pid, "SigCgt", SIGTERM));
    ASSERT_NO_FATAL_FAILURE(Signal(SIGHUP));
    // The status timer ticks after the hang-up and starts the receiver: the bar runs on.
    ASSERT_EQ(::mkfifo(ReturnFifo, 0666), 0);
    int ret = -1;
    ASSERT_TRUE(WaitUntil([&] { return (ret = ::open(ReturnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, ReplyMs));
    EXPECT_TRUE(Relay.Running()) << Relay.Output();
    EXPECT_TRUE(MaskHolds(Relay.Pid, "SigIgn", SIGHUP));
    ASSERT_NO_FATAL_FAILURE(Signal(SIGTERM));
    const auto status = Relay.WaitExit(2000 + 8000);
    ::close(ret);
    ASSERT_TRUE(status) << "SIGTERM left the program running";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
}

TEST_F(SignalsE2E, AFifoRemovedBeforeTheConnectShowsTheStopErrorAndClosingTheReportEndsWith0)
{
    SKIP_WHERE_CHECKS_NEED_DESCRIPTORS();
    ASSERT_NO_FATAL_FAILURE(StartWithTheFifoRemovedBeforeTheConnect());
    // After the wait of 5 s the server's stop cannot delete the FIFO: its report opens, and
    // nothing of the start that did not happen ticks meanwhile.
    ASSERT_NO_FATAL_FAILURE(WaitForWindow("Error"));
    EXPECT_TRUE(Relay.Running());
    X.RequestClose(Window);
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status) << "the report was closed, the program runs on";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_NE(Relay.Output().find("SimpleIPCServer1: Failed to remove named pipe: /tmp/PRESSBUF"), std::string::npos)
        << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_EQ(X.FindWindow(Title), 0u);
}

TEST_F(SignalsE2E, ASignalDuringTheWaitOfAFailedConnectEndsItAtOnceWith0)
{
    SKIP_WHERE_CHECKS_NEED_DESCRIPTORS();
    ASSERT_NO_FATAL_FAILURE(StartWithTheFifoRemovedBeforeTheConnect());
    ASSERT_NO_FATAL_FAILURE(Signal(SIGTERM));
    // Below the wait's 5 s, so a held signal still fails; the rest is room for a busy machine.
    const auto status = Relay.WaitExit(4000);
    ASSERT_TRUE(status) << "the wait of 5 s held the signal";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_EQ(X.FindWindow("Error"), 0u);
}

}  // namespace
