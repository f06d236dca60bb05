// The real program on a simulated board under its own X server, asked at its start for a press
// update (key input 27 held low, the update script in place): the script, run through a test
// sudo 20 s after the start, finds the signal state the program was handed, not the one the
// program made for itself. The widget set ignores SIGPIPE and the program SIGXFSZ, and it
// catches SIGHUP unless that came ignored; the script is to see none of that, so a pipe's
// writer ends on its reader's end as in a login shell, and a hang-up ignored under nohup stays
// ignored for it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FileText.h"
#include "tests/support/StatusMasks.h"

namespace fs = std::filesystem;

namespace {

// The update runs on the program's own 20 s timer after a start that may itself take long on
// a busy machine; this bound is only there so a fault ends the test.
constexpr int UpdateRanMs = StartMs + 120000;

class UpdateSignalsE2E : public RelayOnBoardTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(X.Ok()) << "no X server";
        // The program is started as from a login shell, whatever ran this test: nothing
        // ignored (exec would pass an ignored signal on), nothing blocked.
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction old {};
            if (::sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
                ::signal(s, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    }

    // Starts the program through Prefix on a board that asks for the update; gives what the
    // update script wrote once it has run: the masks of one of its commands, then the status of
    // the writer of `yes | head -c 1`.
    std::string UpdateReport(const std::vector<std::string>& Prefix)
    {
        std::vector<std::string> argv = Prefix;
        argv.push_back(NewBoard("--pty --low 27"));
        WriteText(Board->Root() + "/BRISOLEX.INI", "[NETWORK]\nPRESSIP=127.0.0.2\n");
        const std::string report = Board->Path("/update.report");
        WriteText(Board->Path("/home/pi/Z_Update_Press.sh"),
                  "grep -E '^Sig(Ign|Blk):' /proc/self/status > '" + report + ".part'\n"
                  "yes | head -c 1 > /dev/null\n"
                  "echo \"yes: ${PIPESTATUS[0]}\" >> '" + report + ".part'\n"
                  "mv '" + report + ".part' '" + report + "'\n");
        Board->Tree().Dir("bin");
        const std::string sudo = Board->Path("/bin/sudo");
        WriteText(sudo, "#!/bin/sh\nexec \"$@\"\n");
        fs::permissions(sudo, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        StartOnBoard(argv, {{"PATH", Board->Path("/bin") + ":" + (path ? path : "/usr/bin:/bin")}});
        if (Relay.Pid <= 0)
            return "cannot start " + argv.front();
        if (!WaitUntil([&] { return fs::exists(report) || !Relay.Running(); }, UpdateRanMs) || !fs::exists(report))
            return "the update did not run; the program wrote:\n" + Relay.Output();
        return ReadText(report);
    }

    void ExpectUpdateSaw(const std::string& Report, std::uint64_t Ignored)
    {
        const auto ignored = StatusMask(Report, "SigIgn");
        const auto blocked = StatusMask(Report, "SigBlk");
        ASSERT_TRUE(ignored && blocked) << Report;
        EXPECT_EQ(*ignored, Ignored) << std::hex << "SigIgn " << *ignored;
        EXPECT_EQ(*blocked, 0U) << std::hex << "SigBlk " << *blocked;
        // 128 + SIGPIPE: the writer ended on the signal instead of failing its write.
        EXPECT_NE(Report.find("yes: 141\n"), std::string::npos) << Report;
    }

    XDisplay X;
};

TEST_F(UpdateSignalsE2E, TheUpdateScriptFindsNothingIgnoredOrBlocked)
{
    ExpectUpdateSaw(UpdateReport({}), 0);
}

TEST_F(UpdateSignalsE2E, AHangUpIgnoredAtTheStartStaysIgnoredForTheUpdateScriptAlone)
{
    // As nohup starts a program: SIGHUP ignored, then exec.
    ExpectUpdateSaw(UpdateReport({"/bin/sh", "-c", "trap '' HUP; exec \"$0\""}), 0x1);
}

}  // namespace
