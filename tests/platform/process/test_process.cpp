/*
 * Tests RunCommand and FindProgram. RunCommand starts a program found through PATH, with literal
 * arguments and a given working directory, and reports success only when the program exits with
 * status zero. Each test writes small shell scripts into a private bin folder that the fixture
 * puts on PATH. Other tests check what the started program inherits: no stray descriptors, and the
 * signal dispositions and mask that RecordStartSignals captured, not the caller's later changes.
 * Tests that install end-signal handling or alter signal state do it in a forked child, because
 * that state lasts for the whole process, and read the result from the child's exit status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lcl/EndSignals.h"
#include "platform/lcl/Process.h"
#include "platform/lcl/StartSignals.h"
#include "tests/support/EndSignalElsewhere.h"
#include "tests/support/FileText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/StatusMasks.h"
#include "tests/support/TempTree.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A private bin folder first on PATH, holding the scripts a test writes.
struct ProcessTest : ::testing::Test {
    TempTree Tree;
    fs::path Dir = Tree.Root();
    fs::path Bin = Dir / "bin";
    ScopedEnv Path{"PATH", ScopedEnv::PathWith(Bin.string())};

    void SetUp() override { fs::create_directory(Bin); }

    // Writes a /bin/sh script into Bin with the given Mode. A Mode without execute permission
    // yields a script that cannot be started.
    fs::path Script(const std::string& Name, const std::string& Body, fs::perms Mode = fs::perms::owner_all)
    {
        const fs::path p = Bin / Name;
        std::ofstream(p) << "#!/bin/sh\n" << Body;
        fs::permissions(p, Mode);
        return p;
    }
};

TEST_F(ProcessTest, ArgumentsReachTheProgramAsTheyAreWithoutAShell)
{
    const fs::path log = Dir / "args";
    // Appends each argument followed by '|', so an empty argument or one holding a newline stays
    // visible in the log.
    Script("record", "for a in \"$@\"; do printf '%s|' \"$a\" >> '" + log.string() + "'; done\n");
    // Shell syntax of every kind: a command separator, both forms of command substitution, quotes,
    // a glob, an empty string and a newline.
    const std::vector<std::string> args = {
        "bash", "/home/pi/Z_Update_Press.sh", "192.168.0.5 ; touch pwned", "$(touch pwned2)",
        "`id`", "'quoted'", "", "*", "a\nb"};
    ASSERT_TRUE(RunCommand({"record", args}, Dir.string()));
    std::string expected;
    for (const auto& a : args)
        expected += a + "|";
    EXPECT_EQ(ReadText(log.string()), expected);
    // These files would exist only if a shell had interpreted the arguments.
    EXPECT_FALSE(fs::exists(Dir / "pwned"));
    EXPECT_FALSE(fs::exists(Dir / "pwned2"));
}

TEST_F(ProcessTest, TheProgramRunsInTheGivenWorkingDirectory)
{
    // The space must survive as part of one path.
    const fs::path work = Dir / "home pi";
    fs::create_directory(work);
    Script("where", "pwd > '" + (Dir / "pwd").string() + "'\n");
    ASSERT_TRUE(RunCommand({"where", {}}, work.string()));
    // pwd prints the directory followed by a newline.
    EXPECT_EQ(ReadText((Dir / "pwd").string()), work.string() + "\n");
}

TEST_F(ProcessTest, SuccessOnlyOnExitStatusZero)
{
    struct Case {
        const char* Body;
        bool Ok;
    };
    // 255 is the largest exit status. The two kill cases end the script by a signal, which must
    // also count as failure.
    const Case cases[] = {
        {"exit 0\n", true},
        {"exit 1\n", false},
        {"exit 255\n", false},
        {"kill -KILL $$\n", false},
        {"kill -TERM $$\n", false},
    };
    for (const auto& c : cases) {
        Script("status", c.Body);
        EXPECT_EQ(RunCommand({"status", {}}, Dir.string()), c.Ok) << c.Body;
    }
}

TEST_F(ProcessTest, AProgramThatCannotBeStartedIsAFailureNotAnError)
{
    // Read and write permission only: the script is on PATH but not executable.
    Script("noexec", "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(Bin / "adir");
    // Each of these fails to start: an unknown name, a non-executable file, a directory, an empty
    // name, an absolute path to nothing, and a working directory that does not exist. RunCommand
    // must return false in every case rather than throw.
    EXPECT_FALSE(RunCommand({"no-such-program-anywhere", {}}, Dir.string()));
    EXPECT_FALSE(RunCommand({"noexec", {}}, Dir.string()));
    EXPECT_FALSE(RunCommand({"adir", {}}, Dir.string()));
    EXPECT_FALSE(RunCommand({"", {}}, Dir.string()));
    EXPECT_FALSE(RunCommand({(Dir / "missing").string(), {}}, Dir.string()));
    Script("fine", "exit 0\n");
    EXPECT_FALSE(RunCommand({"fine", {}}, (Dir / "no-such-dir").string()));
}

TEST_F(ProcessTest, AProgramIsFoundThroughPathButNeverInTheCurrentDirectoryByAnEmptyEntry)
{
    const fs::path here = Dir / "here";
    fs::create_directory(here);
    std::ofstream(here / "local") << "#!/bin/sh\nexit 0\n";
    fs::permissions(here / "local", fs::perms::owner_all);
    // PATH becomes ":<bin>::", with empty entries at the start, between and at the end. An empty
    // entry traditionally means the current directory, which here is where "local" sits.
    std::string path = ":";
    path += Bin.string();
    path += "::";
    ::setenv("PATH", path.c_str(), 1);
    // FindProgram returns an empty string when nothing is found.
    EXPECT_EQ(FindProgram("local"), "");
    EXPECT_FALSE(RunCommand({"local", {}}, here.string()));

    Script("onpath", "exit 0\n");
    EXPECT_EQ(FindProgram("onpath"), (Bin / "onpath").string());
    EXPECT_TRUE(RunCommand({"onpath", {}}, here.string()));
    // An absolute path still runs even though its folder is not on PATH.
    EXPECT_TRUE(RunCommand({(here / "local").string(), {}}, here.string()));
}

TEST_F(ProcessTest, MuchOutputOnBothStreamsIsDrainedSoTheProgramEnds)
{
    // Two million bytes go to each of stdout and stderr, far more than a pipe holds. The run can
    // end only if whatever receives both streams keeps reading them.
    Script("chatty", "head -c 2000000 /dev/zero; head -c 2000000 /dev/zero >&2; exit 0\n");
    EXPECT_TRUE(RunCommand({"chatty", {}}, Dir.string()));
}

TEST_F(ProcessTest, ABackgroundChildHoldingTheOutputDoesNotHoldTheWait)
{
    const fs::path pidFile = Dir / "bgpid";
    // The background sleep inherits the script's output streams and keeps them open for 30 s after
    // the script exits.
    Script("forks", "sleep 30 & echo $! > '" + pidFile.string() + "'\nexit 0\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunCommand({"forks", {}}, Dir.string()));
    const auto took = std::chrono::steady_clock::now() - start;
    const pid_t bg = static_cast<pid_t>(std::stoi(ReadText(pidFile.string())));
    ::kill(bg, SIGKILL);
    // Well under the sleep's 30 s. A wait that held on until the streams closed would fail here.
    EXPECT_LT(took, std::chrono::seconds(20));
}

// The runner is a process of its own, since a request to end stays for the rest of a process.
// Its child writes its pid, then runs Then; the runner must end within 20 s (the child sleeps
// 30), failed, with SIGTERM as the request, and leave the child running. With Elsewhere the
// signal reaches another thread of the runner than the one that waits.
void ExpectTheRequestEndsTheWaitAndLeavesTheChildRunning(ProcessTest& T, const std::string& Then, bool Elsewhere)
{
    const fs::path pidFile = T.Dir / "childpid";
    // The pid is written to a .part file and then renamed, so the parent never reads a
    // half-written number. Then runs next, and exec turns the shell into the sleep with that same
    // pid.
    T.Script("asks_end", "echo $$ > '" + pidFile.string() + "'.part && mv '" + pidFile.string() + "'.part '" +
                             pidFile.string() + "'\n" + Then + "exec sleep 30\n");
    // Forked, so the end request and the handlers installed below stay out of the test process.
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        InstallEndSignals();
        std::unique_ptr<EndSignalElsewhere> elsewhere;
        if (Elsewhere)
            elsewhere = std::make_unique<EndSignalElsewhere>(SIGTERM);
        // Once SIGTERM arrives, the run must return as a failure instead of waiting out the 30 s
        // sleep.
        const bool ran = RunCommand({"asks_end", {}}, T.Dir.string());
        // Exit 3 when the helper's signal did not arrive during the poll, since such a run proves
        // nothing about waking a waiting call.
        if (elsewhere && !elsewhere->SignalledDuringThePoll())
            ::_exit(3);
        ::_exit(ran ? 1 : EndSignal() == SIGTERM ? 0 : 2);
    }
    int status = 0;
    // WaitUntil polls for up to 20000 ms. A runner still alive after that is killed and reaped, so
    // no process is left behind.
    const bool ended = WaitUntil([&] { return ::waitpid(runner, &status, WNOHANG) == runner; }, 20000);
    if (!ended) {
        ::kill(runner, SIGKILL);
        ::waitpid(runner, &status, 0);
    }
    pid_t child = 0;
    // The request may end the wait before the child has got as far as writing its pid.
    if (WaitUntil([&] { return fs::exists(pidFile); }, 20000))
        child = static_cast<pid_t>(std::stoi(ReadText(pidFile.string())));
    ASSERT_TRUE(ended) << "the wait held the request to end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the run counted as a success, 2: no request was seen, 3: the signal came before the wait polled";
    ASSERT_GT(child, 0);
    // Signal 0 only checks that the child still exists.
    EXPECT_EQ(::kill(child, 0), 0) << "the child was ended with the wait";
    ::kill(child, SIGKILL);
}

TEST_F(ProcessTest, ASignalThatAsksTheProgramToEndEndsTheWaitAndLeavesTheChildRunning)
{
    // The child signals its runner itself, so nothing here races a clock.
    ExpectTheRequestEndsTheWaitAndLeavesTheChildRunning(*this, "kill -TERM $PPID\n", false);
}

TEST_F(ProcessTest, ARequestWhoseSignalReachedAnotherThreadEndsTheWaitToo)
{
    if (!EndSignalElsewhere::Available())
        GTEST_SKIP() << "no /proc/<pid>/task/<tid>/syscall on this kernel";
    // There is no Then here; the SIGTERM comes instead from the EndSignalElsewhere helper inside
    // the runner.
    ExpectTheRequestEndsTheWaitAndLeavesTheChildRunning(*this, "", true);
}

TEST_F(ProcessTest, TheProgramInheritsNoOpenDescriptorsOfTheCaller)
{
    // Deliberately without close-on-exec, at a number no shell uses for itself.
    const int fd = ::dup2(::open("/dev/null", O_RDONLY), 57);
    ASSERT_EQ(fd, 57);
    const fs::path log = Dir / "fds";
    // The script runs as the program itself, so /proc/$$/fd lists the descriptors it was started
    // with, plus any the listing itself opens.
    Script("fds", "ls /proc/$$/fd > '" + log.string() + "'\n");
    ASSERT_TRUE(RunCommand({"fds", {}}, Dir.string()));
    ::close(fd);
    std::istringstream in(ReadText(log.string()));
    std::vector<int> open;
    for (int n; in >> n;)
        open.push_back(n);
    // An empty list would mean the log was not read, not that descriptor 57 was closed.
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(std::count(open.begin(), open.end(), fd), 0);
}

// A handler that does nothing. A caught signal reverts to its default across exec, so the
// program's state depends on what RunCommand sets.
void CatchNothing(int) {}

// A program's signal state over its life: what it was handed at its start (and recorded then),
// and what it did to itself afterwards; the masks its child reports. SIGHUP is bit 0x1, SIGINT
// 0x2, SIGQUIT 0x4, SIGUSR1 0x200, SIGUSR2 0x800, SIGPIPE 0x1000, SIGXFSZ 0x1000000.
struct StartCase {
    const char* Name;
    std::vector<int> IgnoredAtStart, BlockedAtStart, IgnoredLater, CaughtLater, BlockedLater;
    // The expected SigIgn and SigBlk masks of the program, where signal n is bit 1 << (n - 1). For
    // example, SIGINT with SIGQUIT gives 0x2 | 0x4 = 0x6.
    std::uint64_t Ignored, Blocked;
};

TEST_F(ProcessTest, TheProgramStartsWithTheSignalStateTheCallerFoundAtItsStart)
{
    // The highest real-time signal, to cover the top of the range.
    const int top = SIGRTMAX;
    // In every case the expected masks match the start state alone. Ignores, catches and blocks
    // made after RecordStartSignals never reach the program, and a signal ignored at the start and
    // caught later comes back ignored.
    const StartCase cases[] = {
        {"nothing ignored or blocked", {}, {}, {}, {}, {}, 0, 0},
        {"SIGHUP ignored at the start, as under nohup", {SIGHUP}, {}, {}, {}, {}, 0x1, 0},
        {"SIGINT and SIGQUIT ignored at the start, as for a background job", {SIGINT, SIGQUIT}, {}, {}, {}, {}, 0x6, 0},
        {"SIGPIPE and SIGXFSZ ignored by the program after its start", {}, {}, {SIGPIPE, SIGXFSZ}, {}, {}, 0, 0},
        {"SIGHUP and SIGINT ignored at the start, then caught with SIGTERM", {SIGHUP, SIGINT}, {}, {},
         {SIGHUP, SIGINT, SIGTERM}, {}, 0x3, 0},
        {"SIGUSR1 blocked at the start, SIGUSR2 blocked later", {}, {SIGUSR1}, {}, {}, {SIGUSR2}, 0, 0x200},
        {"under nohup, then the relay's own ignores with the highest signal, catches and a block", {SIGHUP},
         {SIGUSR1}, {SIGPIPE, SIGXFSZ, top}, {SIGINT, SIGTERM, SIGHUP}, {SIGPIPE}, 0x1, 0x200},
    };
    const fs::path status = Dir / "status";
    // exec: the shell itself gives way to grep, which reads its own state as the shell got it.
    Script("masks", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status > '" + status.string() + "'\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(status);
        // The program is a process of its own, so this one's signal state stays as it is.
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // Resets every disposition, so handlers inherited from the test process do not leak
            // into the start state.
            for (int s = 1; s < NSIG; ++s)
                if (s != SIGKILL && s != SIGSTOP)
                    ::signal(s, SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            for (int s : c.BlockedAtStart)
                sigaddset(&set, s);
            ::pthread_sigmask(SIG_SETMASK, &set, nullptr);
            for (int s : c.IgnoredAtStart)
                ::signal(s, SIG_IGN);
            // Captures the start state after the start ignores and block are in place, and before
            // the later changes.
            RecordStartSignals();
            for (int s : c.IgnoredLater)
                ::signal(s, SIG_IGN);
            for (int s : c.CaughtLater)
                ::signal(s, &CatchNothing);
            sigemptyset(&set);
            for (int s : c.BlockedLater)
                sigaddset(&set, s);
            ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
            ::_exit(RunCommand({"masks", {}}, Dir.string()) ? 0 : 1);
        }
        int exit = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(program, &exit, WNOHANG) == program; }, 20000);
        if (!ended) {
            ::kill(program, SIGKILL);
            ::waitpid(program, &exit, 0);
        }
        ASSERT_TRUE(ended && WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "the child did not run";
        const std::string text = ReadText(status.string());
        // A value that is not found fails the assertion below, which then shows the file text.
        const auto ignored = StatusMask(text, "SigIgn");
        const auto blocked = StatusMask(text, "SigBlk");
        ASSERT_TRUE(ignored && blocked) << text;
        EXPECT_EQ(*ignored, c.Ignored) << std::hex << "SigIgn " << *ignored;
        EXPECT_EQ(*blocked, c.Blocked) << std::hex << "SigBlk " << *blocked;
    }
}

}  // namespace
