// A pairing's save stopped dead, as a power cut stops it: a child saves the pairing under the
// test's trace and is killed at one system-call stop after another, from before its first call
// to after its last. Whatever point the kill hits, the file holds the old text or the new one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/Config.h"
#include "tests/support/FileText.h"
#include "tests/support/TempTree.h"

namespace fs = std::filesystem;

namespace {

const char* const OldText = "[NETWORK]\nPRESSIP=192.168.0.5\n[MeasData]\nMinimum MB=1000\nMaximum MB=2000\n";
const char* const NewText = "[NETWORK]\nPRESSIP=192.168.0.7\n[MeasData]\nMinimum MB=4000\nMaximum MB=12000\n";
const TRelayConfig Paired{"192.168.0.7", 4000, 12000};

enum class SaveEnd { Killed, Finished, Failed, NoTrace };

// Runs the pairing's save in a traced child and kills it at its Stop-th system-call stop (the
// entry and the exit of a call are two stops), or lets it finish when it makes fewer.
SaveEnd SaveKilledAt(const std::string& Ini, int Stop)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return SaveEnd::Failed;
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(2);
        ::raise(SIGSTOP);
        try {
            WriteRelayConfig(Ini, Paired);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return SaveEnd::Failed;
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 2 ? SaveEnd::NoTrace : SaveEnd::Failed;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int stops = 0;
    long pass = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pass) != 0 || ::waitpid(pid, &status, 0) != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return SaveEnd::Failed;
        }
        pass = 0;
        if (WIFEXITED(status))
            return WEXITSTATUS(status) == 0 ? SaveEnd::Finished : SaveEnd::Failed;
        if (WIFSIGNALED(status))
            return SaveEnd::Failed;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);  // a signal of the child's own goes on to it
            continue;
        }
        if (stops++ == Stop) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) == pid && !WIFSIGNALED(status) && !WIFEXITED(status)) {
            }
            return SaveEnd::Killed;
        }
    }
}

int TemporaryFiles(const std::string& Dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(Dir))
        n += e.path().filename().string().rfind("BRISOLEX.INI.tmp.", 0) == 0;
    return n;
}

TEST(PairingSaveAcrossPowerCuts, AKillAtAnyPointLeavesTheOldFileOrTheNewOneAndTheNextSaveClearsUp)
{
    TempTree tree;
    const std::string ini = tree.Path("BRISOLEX.INI");
    int olds = 0, news = 0, mostLeft = 0;
    for (int stop = 0;; ++stop) {
        ASSERT_LT(stop, 20000) << "the save never ends";
        WriteText(ini, OldText);
        const SaveEnd end = SaveKilledAt(ini, stop);
        if (end == SaveEnd::NoTrace)
            GTEST_SKIP() << "this machine does not let a test trace its child";
        ASSERT_NE(end, SaveEnd::Failed) << "at stop " << stop;
        const std::string text = ReadText(ini);
        if (text == OldText)
            ++olds;
        else if (text == NewText)
            ++news;
        else
            ADD_FAILURE() << "killed at system-call stop " << stop << ", the file holds:\n" << text;
        mostLeft = std::max(mostLeft, TemporaryFiles(tree.Root()));
        if (end == SaveEnd::Finished)
            break;
    }
    // The kills hit before, inside and after the save.
    EXPECT_GT(olds, 1);
    EXPECT_GT(news, 1);
    EXPECT_GT(mostLeft, 0) << "no kill left a temporary file: the clear-up below shows nothing";

    // The next start's save takes away what the killed saves left, and only that.
    WriteRelayConfig(ini, Paired);
    EXPECT_EQ(TemporaryFiles(tree.Root()), 0);
    EXPECT_EQ(ReadText(ini), NewText);
    EXPECT_EQ(std::distance(fs::directory_iterator(tree.Root()), fs::directory_iterator()), 1);
}

}  // namespace
