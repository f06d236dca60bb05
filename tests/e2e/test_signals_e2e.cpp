// The real program on a simulated board under its own X server, ended by SIGINT, SIGTERM and
// SIGHUP while it runs (inside an episode of lost values, so that the stop sequence is seen to
// have run by the last line it writes), while its start-up error report is open, while it waits for a pin it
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
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/LostValues.h"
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
        BeforeTheServer = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(StartRelay("--pty", {prlimit, "--nofile=" + limit + ":" + limit, "--"}));
        ASSERT_TRUE(WaitUntil([&] {
            if (LowestDescriptorOn(Relay.Pid, ValuesFifo) >= 0)
                return true;
            BeforeTheServer = std::chrono::steady_clock::now();
            return false;
        }, StartMs)) << Relay.Output();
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
    // The last look that found the server of the start with the failing connect not yet
    // holding the FIFO (or that start's launch): the connect, and the wait after it, can only
    // have begun later.
    std::chrono::steady_clock::time_point BeforeTheServer;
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
    ASSERT_TRUE(X.Ok()) << "no X server";
    const std::string exe = NewBoard("--pty");
    RefusedWrites refusal(Board->Root() + "/refuse-writes");
    StartOnBoard({exe}, RefusingWritesEnv(refusal.Trigger()));
    ASSERT_GT(Relay.Pid, 0);
    ASSERT_NO_FATAL_FAILURE(WaitForWindow(Title));
    ASSERT_EQ(::mkfifo(ReturnFifo, 0666), 0);
    int ret = -1;
    // A non-blocking open for writing succeeds once the receiver holds the FIFO for reading.
    ASSERT_TRUE(WaitUntil([&] { return (ret = ::open(ReturnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, ReplyMs));
    // The run is inside an episode of lost values: the stop sequence says what it cost, as its
    // last line. A way out past the stop sequence removes the FIFOs too, but says nothing.
    refusal.Refuse(true);
    TestPress press;
    ASSERT_TRUE(WaitUntil(
        [&] {
            press.SendSet();
            ::usleep(20000);
            return Relay.Output().find("Values not sent to the companion: ") != std::string::npos;
        },
        ReplyMs))
        << Relay.Output();
    ASSERT_NO_FATAL_FAILURE(Signal(GetParam().Signal));
    // The receiver may take its wait of 2000 ms to end; the rest is a ceiling far above the way
    // out (tens of milliseconds, seconds under a sanitizer on a loaded machine). A held signal
    // leaves the bar running for good, so no ceiling lets it pass.
    const auto status = Relay.WaitExit(2000 + EndMs);
    ::close(ret);
    ASSERT_TRUE(status) << GetParam().Name << " left the program running";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
    // Every set written since the refusal began was dropped, the last ones too.
    const std::string last = "Values still not sent to the companion at the end of the run, " +
                             std::to_string(refusal.Refused()) + " sets dropped\n";
    const std::string out = Relay.Output();
    EXPECT_TRUE(out.size() >= last.size() && out.compare(out.size() - last.size(), last.size(), last) == 0)
        << "the stop sequence did not run; the program wrote:\n" << out;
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
    const auto status = Relay.WaitExit(2000 + EndMs);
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
    // The wait's 5 s began after BeforeTheServer, so a program that held the signal through it
    // cannot have ended before BeforeTheServer + 5 s, however fast or slow the machine: this
    // bound never lets one pass. A program that is cut short needs only its way out within it,
    // which takes a fraction of that even under a sanitizer on a loaded machine; the bound
    // cannot lie any further out without letting a held signal pass.
    // The end is seen at the latest one look (10 ms) after it came, so it is judged by the time
    // it was seen, which a held signal cannot beat either.
    const auto heldEnd = BeforeTheServer + std::chrono::milliseconds(5000);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(heldEnd - std::chrono::steady_clock::now());
    const auto status = Relay.WaitExit(static_cast<int>(std::max<long long>(0, left.count())));
    const bool cutShort = std::chrono::steady_clock::now() < heldEnd;
    ASSERT_TRUE(status && cutShort) << "the wait of 5 s held the signal";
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

// The fields of /proc/Pid/stat after the program's name, from the state letter on; empty once
// the process is gone.
std::istringstream StatFields(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks; the fields after it do not.
    const auto paren = stat.rfind(')');
    return std::istringstream(paren == std::string::npos ? std::string() : stat.substr(paren + 1));
}

// The state letter of process Pid ('R', 'S', 'T' when stopped, ...); 0 once it is gone.
char ProcessState(pid_t Pid)
{
    char state = 0;
    StatFields(Pid) >> state;
    return state;
}

// CPU time that process Pid has used so far, all its threads together, in clock ticks; -1 once
// it is gone.
long long CpuTicks(pid_t Pid)
{
    auto fields = StatFields(Pid);
    std::string skipped;
    for (int field = 3; field <= 13; ++field)
        fields >> skipped;
    long long user = 0, system = 0;
    if (!(fields >> user >> system))
        return -1;
    return user + system;
}

// Waits for Condition while the program does work of a length no test can know: building and
// sizing a big tree takes a minute on a loaded machine under a sanitizer and a second on an
// idle one. The wait goes on as long as the program keeps using CPU time; it gives up once the
// program has ended, or has used none for a long stretch (it waits for something that will not
// come), or after a ceiling that only keeps a program that spins from holding the test.
template <class F>
bool WaitWhileWorking(ChildProcess& Program, F&& Condition)
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kIdleFor = std::chrono::seconds(30);
    constexpr auto kCeiling = std::chrono::seconds(240);
    const auto end = Clock::now() + kCeiling;
    long long ticks = CpuTicks(Program.Pid);
    auto lastWork = Clock::now();
    while (!Condition()) {
        if (!Program.Running())
            return Condition();
        const auto now = Clock::now();
        if (const long long t = CpuTicks(Program.Pid); t != ticks) {
            ticks = t;
            lastWork = now;
        } else if (now - lastWork > kIdleFor) {
            return false;
        }
        if (now > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The measuring-data check holds the GUI thread for as long as its work takes; a signal ends it
// at its next checkpoint. Each test stops the program (SIGSTOP) in the midst of that work, reads
// from the disk and /proc how far it got, which no clock can race, and sends SIGTERM to the GUI
// thread itself before it goes on: the handler then runs before the thread takes one more step
// of the work, so everything done after the signal is the program's own doing.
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

    // The entries of Folder; 0 once it is gone.
    static std::size_t Entries(const std::string& Folder)
    {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(Folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    void Freeze()
    {
        ASSERT_EQ(::kill(Relay.Pid, SIGSTOP), 0);
        ASSERT_TRUE(WaitUntil([&] { return ProcessState(Relay.Pid) == 'T'; }, ReplyMs)) << Relay.Output();
    }

    void Thaw() { ::kill(Relay.Pid, SIGCONT); }

    // SIGTERM to the frozen program's GUI thread, then on.
    void EndFrozen()
    {
        ASSERT_EQ(::syscall(SYS_tgkill, Relay.Pid, Relay.Pid, SIGTERM), 0);
        Thaw();
    }

    // The program ended the way a run ends: status 0, no FIFO left.
    void EndedAsARun(const std::optional<int>& Status)
    {
        ASSERT_TRUE(Status) << "the program runs on";
        EXPECT_EQ(*Status, 0) << Relay.Output();
        EXPECT_FALSE(Exists(ValuesFifo));
        EXPECT_FALSE(Exists(ReturnFifo));
    }

    std::string Exe, Test, Keep;
};

TEST_F(SignalDuringTheCheck, DuringTheSizingEndsTheProgramLongBeforeTheSizingCouldEndAndRemovesNothing)
{
    // Every link in the test folder leads through a chain of 39 links to a file of 1 GB, each
    // link of the chain a path of some 1600 steps, so each costs the sizing milliseconds and
    // the folder takes minutes to size; once sized, it would be far over the maximum and
    // removed.
    const std::string chain = Test + "chain/";
    fs::create_directories(chain + "a");
    ASSERT_NO_FATAL_FAILURE(TouchSparse(chain + "target", 1'000'000'000));
    // Short of the longest target a link may hold (4095 bytes).
    std::string detour;
    for (int step = 0; step < 790; ++step)
        detour += "a/../";
    std::string prev = "target";
    for (int i = 0; i < 39; ++i) {
        std::string link = "l";
        link += std::to_string(i);
        ASSERT_EQ(::symlink((detour + prev).c_str(), (chain + link).c_str()), 0);
        prev = link;
    }
    const std::string folder = Test + "Test_links/";
    fs::create_directories(folder);
    constexpr int kLinks = 150'000;
    for (int i = 0; i < kLinks; ++i)
        ASSERT_EQ(::symlink((chain + prev).c_str(), (folder + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(::symlink(Keep.c_str(), (folder + "keep").c_str()), 0);
    WriteLimits(0, 1000);

    // The way out is bounded by a ceiling far above what it takes on any machine (under a
    // sanitizer on a loaded machine, seconds), and the sizing must take ten times that: its
    // length is measured here, by the look-ups it makes, on this machine under its present load.
    constexpr auto kWayOutCeiling = std::chrono::seconds(30);
    constexpr int kProbes = 30;
    const auto probeStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kProbes; ++i) {
        struct stat st {};
        ASSERT_EQ(::stat((folder + std::to_string(i)).c_str(), &st), 0);
        ASSERT_EQ(st.st_size, 1'000'000'000);
    }
    const auto sizing = (std::chrono::steady_clock::now() - probeStart) * kLinks / kProbes;
    if (sizing < 10 * kWayOutCeiling)
        GTEST_SKIP() << "this machine sizes the folder in about "
                     << std::chrono::duration_cast<std::chrono::seconds>(sizing).count()
                     << " s: too little to tell a held signal from a way out";

    StartOnBoard({Exe});
    ASSERT_GT(Relay.Pid, 0);
    // The sizing of the folder holds it open from the first entry to the last.
    const std::string open = fs::canonical(folder).string();
    ASSERT_TRUE(WaitWhileWorking(Relay, [&] { return LowestDescriptorOn(Relay.Pid, open) >= 0; }))
        << Relay.Output();
    ASSERT_NO_FATAL_FAILURE(Freeze());
    const bool inTheSizing = LowestDescriptorOn(Relay.Pid, open) >= 0;
    if (!inTheSizing)
        Thaw();
    ASSERT_TRUE(inTheSizing) << "the sizing was over before the signal";
    ASSERT_NO_FATAL_FAILURE(EndFrozen());
    const auto status = Relay.WaitExit(static_cast<int>(std::chrono::milliseconds(kWayOutCeiling).count()));
    ASSERT_NO_FATAL_FAILURE(EndedAsARun(status));
    EXPECT_EQ(Entries(folder), static_cast<std::size_t>(kLinks) + 1) << "removed after the signal";
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);
    EXPECT_EQ(fs::file_size(chain + "target"), 1'000'000'000u);
}

TEST_F(SignalDuringTheCheck, DuringTheRemovalEndsTheProgramAtTheFolderInProgressAndTheNextStartRemovesTheRest)
{
    // Six test folders of 1 GB each with thousands of folders in them; all are over the
    // limits, and the removal takes them oldest first.
    constexpr int kFolders = 6, kSubfolders = 10000;
    constexpr std::size_t kWhole = kSubfolders + 2;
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
    ASSERT_TRUE(WaitWhileWorking(Relay, [&] { return Entries(oldestFirst[0]) < kWhole; })) << Relay.Output();
    ASSERT_NO_FATAL_FAILURE(Freeze());
    std::vector<std::size_t> before;
    for (const auto& f : oldestFirst)
        before.push_back(Entries(f));
    // A program that held the signal would go on to every folder still there; two of them
    // tell it from one that stops at the folder in progress.
    if (std::count_if(before.begin(), before.end(), [](std::size_t n) { return n > 0; }) < 2) {
        Thaw();
        GTEST_SKIP() << "the removal was nearly over before the test could stop the program";
    }
    ASSERT_NO_FATAL_FAILURE(EndFrozen());
    // A program that held the signal ends too, once it has removed the rest.
    ASSERT_TRUE(WaitWhileWorking(Relay, [&] { return !Relay.Running(); })) << Relay.Output();
    ASSERT_NO_FATAL_FAILURE(EndedAsARun(Relay.WaitExit(0)));
    // Only the folder in progress may have lost more; none that was whole.
    for (int i = 0; i < kFolders; ++i) {
        if (before[i] == kWhole) {
            EXPECT_EQ(Entries(oldestFirst[i]), kWhole) << oldestFirst[i] << " was touched after the signal";
        }
    }
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);

    // The next start finds what is left, the folder cut off half deleted too, and removes it.
    StartOnBoard({Exe});
    ASSERT_GT(Relay.Pid, 0);
    EXPECT_TRUE(WaitWhileWorking(Relay, [&] { return Entries(Test) == 0; })) << Relay.Output();
    EXPECT_TRUE(Relay.Running()) << Relay.Output();
    EXPECT_EQ(Entries(Test), 0u);
    EXPECT_EQ(fs::file_size(Keep), 5'000'000u);
}

}  // namespace
