// The real program on a simulated board under its own X server, ended by SIGINT, SIGTERM and
// SIGHUP while it runs, while its start-up error report is open, while it waits for a pin it
// exported and while it sizes or prunes its measuring-data folder, by SIGTERM after a hang-up
// that nohup had it ignore, and a start whose "PRESSBUF" FIFO another process removes between
// the channel server's start and the client's connect: each ends the normal way, with no FIFO
// left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

// Whether the main thread of process Pid is blocked in an open, as far as the kernel tells;
// nullopt where it tells no process's system call.
std::optional<bool> BlockedInOpen(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/syscall");
    std::string word;
    if (!(in >> word))
        return std::nullopt;
    // A thread that is not in a system call at all reads "running".
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::stol(word);
#ifdef SYS_open
    if (number == SYS_open)
        return true;
#endif
    return number == SYS_openat;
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

TEST_F(SignalsE2E, ASignalDuringTheWaitForAnExportedPinEndsTheStartAsARunEndsWith0)
{
    ASSERT_TRUE(X.Ok()) << "no X server";
    const std::string exe = NewBoard("--pty");
    // A kernel that takes the export of GPIO 27, the first pin the start sets, and never makes
    // its folder. The export is a FIFO, so the start waits in its open until the test reads,
    // with its signal handlers long in place, and the signal comes before the wait for the
    // folder begins, whatever the machine's speed.
    const std::string gpio = Board->Root() + "/sys/class/gpio/";
    fs::remove_all(gpio + "gpio27");
    fs::remove(gpio + "export");
    ASSERT_EQ(::mkfifo((gpio + "export").c_str(), 0600), 0);
    StartOnBoard({exe});
    ASSERT_GT(Relay.Pid, 0);
    bool blocked = false;
    ASSERT_TRUE(WaitUntil([&] {
        const auto b = BlockedInOpen(Relay.Pid);
        if (!b)
            return true;
        blocked = *b;
        return blocked || !Relay.Running();
    }, StartMs)) << Relay.Output();
    if (!BlockedInOpen(Relay.Pid))
        GTEST_SKIP() << "the kernel does not tell which system call a process is blocked in";
    ASSERT_TRUE(blocked && Relay.Running()) << Relay.Output();
    ASSERT_NO_FATAL_FAILURE(Signal(SIGTERM));
    // Held open until the end: a write into a FIFO without a reader would end the program.
    const int kernel = ::open((gpio + "export").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(kernel, 0);
    const auto status = Relay.WaitExit(EndMs);
    char taken[8] = {};
    const ssize_t n = ::read(kernel, taken, sizeof taken - 1);
    ::close(kernel);
    ASSERT_TRUE(status) << "the wait for the pin held the signal";
    EXPECT_EQ(std::string(taken, n > 0 ? static_cast<std::size_t>(n) : 0), "27") << "the export was not written";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_EQ(Relay.Output().find("GPIO 27"), std::string::npos) << "the cut wait was reported as a fault of the pin";
    EXPECT_FALSE(Exists(ValuesFifo));
}

// The measuring-data check holds the GUI thread for seconds; a signal must not wait for it.
// Sanitizer builds of the program run several times slower, their way out included.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
constexpr int kEndWithinMs = 1000 * kSlowdown;

class SignalDuringTheCheck : public SignalsE2E {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(X.Ok()) << "no X server";
        Exe = NewBoard("--pty");
        Test = Board->Root() + "/test/";
        // Outside the measuring-data folder: what the links in it point to must stay.
        Keep = Board->Root() + "/keep.dat";
        TouchSparse(Keep, 5'000'000);
    }

    void WriteLimits(int MinMB, int MaxMB)
    {
        std::ofstream(Board->Root() + "/BRISOLEX.INI")
            << "[MeasData]\nMinimum MB=" << MinMB << "\nMaximum MB=" << MaxMB << "\n";
    }

    static void TouchSparse(const std::string& Path, off_t Size)
    {
        const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << Path;
        ASSERT_EQ(::ftruncate(fd, Size), 0);
        ::close(fd);
    }

    static std::size_t Entries(const std::string& Folder)
    {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(Folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    // SIGTERM ends the program within the bound, the way a run ends: status 0, no FIFO left.
    void EndsSoonBySignal()
    {
        const auto sent = std::chrono::steady_clock::now();
        Signal(SIGTERM);
        // Long enough to see how long a program that waits for the whole check takes.
        const auto status = Relay.WaitExit(StartMs);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        ASSERT_TRUE(status) << "the program runs on";
        EXPECT_LE(ms.count(), kEndWithinMs) << "from the signal to the end";
        EXPECT_EQ(*status, 0) << Relay.Output();
        EXPECT_FALSE(Exists(ValuesFifo));
        EXPECT_FALSE(Exists(ReturnFifo));
    }

    std::string Exe, Test, Keep;
};

TEST_F(SignalDuringTheCheck, DuringTheSizingEndsTheProgramWithinASecondAndRemovesNothing)
{
    // Every link in the test folder leads through a chain of 39 links to a file of 1 GB, so
    // each costs the sizing a long look-up and the folder stays sized for seconds; once sized,
    // it would be far over the maximum and removed.
    const std::string chain = Test + "chain/";
    fs::create_directories(chain);
    ASSERT_NO_FATAL_FAILURE(TouchSparse(chain + "target", 1'000'000'000));
    std::string prev = chain + "target";
    for (int i = 0; i < 39; ++i) {
        const std::string link = chain + "l" + std::to_string(i);
        ASSERT_EQ(::symlink(prev.c_str(), link.c_str()), 0);
        prev = link;
    }
    const std::string folder = Test + "Test_links/";
    fs::create_directories(folder);
    constexpr int kLinks = 100'000;
    for (int i = 0; i < kLinks; ++i)
        ASSERT_EQ(::symlink(prev.c_str(), (folder + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(::symlink(Keep.c_str(), (folder + "keep").c_str()), 0);
    WriteLimits(0, 1000);

    StartOnBoard({Exe});
    ASSERT_GT(Relay.Pid, 0);
    // The check's window is drawn as the sizing begins; the bar only once the start is over.
    ASSERT_TRUE(WaitUntil([&] { return X.FindWindow("Measuring data files") != 0 || !Relay.Running(); }, StartMs))
        << Relay.Output();
    ASSERT_TRUE(Relay.Running()) << Relay.Output();
    ASSERT_EQ(X.FindWindow(Title), 0u) << "the sizing was over before the signal";
    ASSERT_NO_FATAL_FAILURE(EndsSoonBySignal());
    EXPECT_EQ(Entries(folder), static_cast<std::size_t>(kLinks) + 1) << "removed after the signal";
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);
    EXPECT_EQ(fs::file_size(chain + "target"), 1'000'000'000u);
}

TEST_F(SignalDuringTheCheck, DuringTheRemovalEndsTheProgramWithinASecondAndTheNextStartRemovesTheRest)
{
    // Four test folders of 1 GB each with thousands of folders in them, which take seconds to
    // delete; all four are over the limits.
    constexpr int kFolders = 4, kSubfolders = 40000;
    std::vector<std::string> oldestFirst;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = Test + "Test_" + std::to_string(i) + "/";
        fs::create_directories(folder);
        ASSERT_NO_FATAL_FAILURE(TouchSparse(folder + "data.raw", 1'000'000'000));
        ASSERT_EQ(::symlink(Keep.c_str(), (folder + "keep").c_str()), 0);
        for (int d = 0; d < kSubfolders; ++d)
            ASSERT_EQ(::mkdir((folder + "d" + std::to_string(d)).c_str(), 0755), 0);
        const timespec times[2] = {{1'000'000 + i, 0}, {1'000'000 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
        oldestFirst.push_back(folder);
    }
    WriteLimits(0, 1000);

    StartOnBoard({Exe});
    ASSERT_GT(Relay.Pid, 0);
    const std::size_t whole = Entries(oldestFirst[0]);
    ASSERT_TRUE(WaitUntil([&] { return Entries(oldestFirst[0]) < whole || !Relay.Running(); }, StartMs))
        << Relay.Output();
    ASSERT_TRUE(Relay.Running()) << Relay.Output();
    ASSERT_TRUE(fs::exists(oldestFirst[kFolders - 1] + "data.raw")) << "the removal was over before the signal";
    ASSERT_NO_FATAL_FAILURE(EndsSoonBySignal());
    EXPECT_EQ(Entries(oldestFirst[kFolders - 1]), static_cast<std::size_t>(kSubfolders) + 2)
        << "the newest folder was touched";
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);

    // The next start finds what is left, the folder cut off half deleted too, and removes it.
    StartOnBoard({Exe});
    ASSERT_GT(Relay.Pid, 0);
    ASSERT_TRUE(WaitUntil([&] { return Entries(Test) == 0 || !Relay.Running(); }, StartMs)) << Relay.Output();
    EXPECT_TRUE(Relay.Running()) << Relay.Output();
    EXPECT_EQ(Entries(Test), 0u);
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);
}

}  // namespace
