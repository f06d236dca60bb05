// The real program on a simulated board under its own X server, with the test as the press on
// 127.0.0.2 and as the companion on "PRESSBUF" (or the simulated companion, killed and started
// again), when sets stop reaching the companion: one that stops reading and reads again, writes
// that the system refuses (a library preloaded into the program fails them while a file of the
// test's exists) during the start's message, after a full pipe, or while the message of an
// unsaved pairing or of a press update is on screen. What the bar says is true while it is on
// screen: values being lost while they are, with the present reason, and once sets go in again,
// what they cost; nothing the start, the pairing or the update says is cut short for it. How long
// a text held is judged by the program's own 2000 ms polls. The unsaved pairing's start runs
// under a file-size limit with its signal at the default, as a user's shell would hand it on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/LostValues.h"
#include "tests/e2e/MessageBar.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FileText.h"
#include "tests/support/FixtureFailure.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Require;

int BytesWaiting(int Fd)
{
    int n = 0;
    ::ioctl(Fd, FIONREAD, &n);
    return n;
}

class ValuesLostE2E : public RelayOnBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(X.Ok()) << "no X server on " << std::getenv("DISPLAY"); }

    // A board with the program and its configuration file Ini, a recording sudo first on PATH.
    void Prepare(const std::string& BoardOptions, const std::string& Ini)
    {
        Exe = NewBoard("--pty " + BoardOptions);
        WriteText(Board->Root() + "/BRISOLEX.INI", Ini);
        Board->Tree().Dir("bin");
        const std::string sudo = Board->Path("/bin/sudo");
        WriteText(sudo, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + Board->Path("/sudo.args") +
                            "'\nexit 0\n");
        fs::permissions(sudo, fs::perms::owner_all);
        Refusal = std::make_unique<RefusedWrites>(Board->Root() + "/refuse-writes");
    }

    // Starts the program with the refusing library preloaded, and waits for the bar.
    void StartRelay()
    {
        const char* path = std::getenv("PATH");
        auto env = RefusingWritesEnv(Refusal->Trigger());
        env["PATH"] = Board->Path("/bin") + ":" + (path ? path : "/usr/bin:/bin");
        StartOnBoard({Exe}, env);
        Require(Relay.Pid > 0, "cannot start " + Exe);
    }

    void WaitForBar()
    {
        Require(WaitUntil([&] { return X.FindWindow(Title) != 0; }, StartMs),
                "no window \"" + std::string(Title) + "\"; the program wrote:\n" + Relay.Output());
        Require(OpenCompanion() >= 0, "cannot open " + std::string(ValuesFifo));
    }

    void RefuseWrites(bool On) { Refusal->Refuse(On); }

    void SendSet() { Press.SendSet(); }
    int PollsReceived() { return Press.PollsReceived(); }

    // Sends a set every 100 ms while the bar shows Shown and Enough (given the polls so far)
    // does not hold; the polls of the program's own 2000 ms timer that came meanwhile, which
    // tell how long Shown held on the program's clock.
    template <class F>
    int PollsWhile(const MessageBar::Image& Shown, F&& Enough, int TimeoutMs)
    {
        int polls = 0;
        WaitUntil(
            [&] {
                SendSet();
                polls += PollsReceived();
                ::usleep(90000);
                return Bar.Now() != Shown || Enough(polls);
            },
            TimeoutMs);
        return polls;
    }

    // How often the program's output holds Line.
    int Said(const std::string& Line) const
    {
        const std::string out = Relay.Output();
        int n = 0;
        for (auto at = out.find(Line); at != std::string::npos; at = out.find(Line, at + 1))
            ++n;
        return n;
    }

    // Sends sets every few milliseconds, the companion reading all the while when Reading,
    // until the program's output holds Line Times times; false when that did not come within
    // TimeoutMs.
    bool SendUntilSaid(const std::string& Line, bool Reading, int TimeoutMs = ReplyMs, int Times = 1)
    {
        return WaitUntil(
            [&] {
                SendSet();
                ::usleep(5000);
                if (Reading && Companion >= 0)
                    Drain(Companion);
                return Said(Line) >= Times;
            },
            TimeoutMs);
    }

    // The companion holds the pipe open and stops reading. Sets go out paced by what arrived
    // until the pipe is full, so none is lost at a busy program's socket, then on until the
    // program says that it drops them.
    void FillUntilDropped()
    {
        const int fits = ::fcntl(Companion, F_GETPIPE_SZ) / 89;
        const int before = Press.Sent - BytesWaiting(Companion) / 89;
        while (BytesWaiting(Companion) / 89 < fits) {
            Require(WaitUntil([&] { return Press.Sent - before - BytesWaiting(Companion) / 89 < 32; }, ReplyMs),
                    "set " + std::to_string(BytesWaiting(Companion) / 89 + 1) + " never came");
            SendSet();
        }
        Require(SendUntilSaid(FullBegins, false, StartMs), "no set was dropped:\n" + Relay.Output());
    }

    // Starts the program paired with the press; the image of its waiting message.
    MessageBar::Image StartPaired()
    {
        Prepare("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
        StartRelay();
        WaitForBar();
        const MessageBar::Image waiting = Bar.NextText(StartMs);
        Require(!waiting.empty(), "no waiting message");
        return waiting;
    }

    // Starts it so and waits until the waiting message has gone from the bar, the companion
    // reading meanwhile.
    void StartPairedUntilTheBarIsFree()
    {
        StartPaired();
        Require(WaitUntil(
                    [&] {
                        SendSet();
                        Drain(Companion);
                        ::usleep(50000);
                        return !MessageBar::HasText(Bar.Now());
                    },
                    StartMs),
                "the start's message stayed");
    }

    // After an episode ended: the polls of the program while the bar still showed the episode's
    // notice (none or one when it gave way within a tick), and what it shows next.
    MessageBar::Image AfterTheEpisode(const MessageBar::Image& Notice, int& PollsWhileShown)
    {
        PollsReceived();
        PollsWhileShown = PollsWhile(Notice, [](int Polls) { return Polls >= 4; }, StartMs);
        return Bar.NextText([&](const auto& I) { return I != Notice; }, ReplyMs);
    }

    static constexpr const char* FullBegins =
        "Values not sent to the companion: pipe \"/tmp/PRESSBUF\" stayed full";
    static constexpr const char* RefusedBegins = "Values not sent to the companion: SimpleIPCClient1: Unable to write "
                                                 "named pipe \"/tmp/PRESSBUF\": Input/output error";
    static constexpr const char* Again = "Values sent to the companion again after ";

    std::string Exe;
    std::unique_ptr<RefusedWrites> Refusal;
    XDisplay X;
    MessageBar Bar{X};
    TestPress Press;
};

TEST_F(ValuesLostE2E, ACompanionThatNeverReadsIsToldOnTheBarAndTheOutputCountsTheDroppedSets)
{
    const MessageBar::Image waiting = StartPaired();

    // The companion holds the pipe open and never reads.
    FillUntilDropped();

    // The bar says so once it is free, in a text of its own.
    const MessageBar::Image notice = Bar.NextText([&](const auto& I) { return I != waiting; }, StartMs);
    EXPECT_FALSE(notice.empty()) << "the operator was not told";

    // The companion reads again: the next set goes in, and the output says what the episode
    // cost, no more than the sets that never reached the pipe.
    long reached = Drain(Companion) / 89;
    const std::string again = "Values sent to the companion again after ";
    ASSERT_TRUE(WaitUntil(
        [&] {
            SendSet();
            ::usleep(20000);
            reached += Drain(Companion) / 89;
            return Relay.Output().find(again) != std::string::npos;
        },
        ReplyMs))
        << Relay.Output();
    const std::string out = Relay.Output();
    const long dropped = std::atol(out.c_str() + out.find(again) + again.size());
    EXPECT_GE(dropped, 1) << out;
    EXPECT_LE(dropped, Press.Sent - reached) << out;
    EXPECT_NE(out.find(again + std::to_string(dropped) + " sets dropped\n"), std::string::npos) << out;
    EXPECT_TRUE(Relay.Running());
}

TEST_F(ValuesLostE2E, WritesRefusedWhileAnUnsavedPairingIsSaidWaitForItsWholeTimeUnderAFileSizeLimit)
{
    const std::string ini = "[NETWORK]\nPRESSIP=10.9.9.9\n";
    Prepare("--low 17", ini);
    {
        // Only a write past 16 bytes fails, the pairing's save among them; the signal such a
        // write raises comes at its default, which ends a program that does not ignore it.
        FileSizeLimit limit(16, SIG_DFL);
        StartRelay();
    }
    WaitForBar();
    const MessageBar::Image reset = Bar.NextText(StartMs);
    ASSERT_FALSE(reset.empty()) << "no pairing-reset message";

    SendSet();
    const MessageBar::Image unsaved = Bar.NextText([&](const auto& I) { return I != reset; }, ReplyMs);
    ASSERT_FALSE(unsaved.empty()) << "no message of the unsaved pairing; status " << Relay.WaitExit(0).value_or(-1);
    RefuseWrites(true);
    // The message is 30 s long: fifteen of the program's polls. The old notice took its place at
    // the next tick, before any; five leave room for a program held up on a busy machine.
    const int polls = PollsWhile(unsaved, [](int) { return false; }, StartMs);
    EXPECT_GE(polls, 5) << "the unsaved pairing's message gave way early";
    const MessageBar::Image notice =
        Bar.NextText([&](const auto& I) { return I != unsaved && I != reset; }, StartMs);
    EXPECT_FALSE(notice.empty()) << "the operator was not told of the refused sets";

    // Writes go through again: the paired press's sets reach the companion; the file stayed.
    RefuseWrites(false);
    Drain(Companion);
    EXPECT_TRUE(WaitUntil(
        [&] {
            SendSet();
            ::usleep(20000);
            return Drain(Companion) > 0;
        },
        ReplyMs));
    EXPECT_TRUE(Relay.Running());
    EXPECT_EQ(ReadText(Board->Root() + "/BRISOLEX.INI"), ini);
}

TEST_F(ValuesLostE2E, WritesRefusedWhileTheUpdateIsSaidLeaveItsMessagesOnScreen)
{
    Prepare("--low 27", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    WriteText(Board->Path("/home/pi/Z_Update_Press.sh"), "echo \"$1\"\n");
    StartRelay();
    WaitForBar();
    const MessageBar::Image updating = Bar.NextText(StartMs);
    ASSERT_FALSE(updating.empty()) << "no update message";
    RefuseWrites(true);
    ASSERT_TRUE(SendUntilSaid(RefusedBegins, false)) << Relay.Output();

    // The update message stays as it is until the update has run, 20 s after the start; the
    // update's own closing message then takes its place, and stays.
    const auto ran = [&] { return Board->Tree().Exists("sudo.args"); };
    PollsWhile(updating, [&](int) { return ran(); }, StartMs);
    EXPECT_TRUE(ran()) << "the update message gave way before the update ran";
    const MessageBar::Image finished = Bar.NextText([&](const auto& I) { return I != updating; }, ReplyMs);
    ASSERT_FALSE(finished.empty());
    PollsWhile(finished, [](int Polls) { return Polls >= 3; }, StartMs);
    EXPECT_EQ(Bar.Now(), finished) << "the update's closing message gave way";
    EXPECT_TRUE(Relay.Running());
}

// Sets flow again before the start's message is over: once the bar is free it says what they
// cost, not that values are being lost; a new episode takes its place at once, and gives way
// within a tick when it ends.
TEST_F(ValuesLostE2E, WritesRefusedDuringTheStartsMessageAreToldByWhatTheyCost)
{
    const MessageBar::Image waiting = StartPaired();
    RefuseWrites(true);
    ASSERT_TRUE(SendUntilSaid(RefusedBegins, true)) << Relay.Output();
    RefuseWrites(false);
    ASSERT_TRUE(SendUntilSaid(Again, true)) << Relay.Output();
    // Two of the program's polls later its status timer has surely ticked since: should the
    // start's message have gone before the set went in, the notice it showed meanwhile is gone.
    PollsReceived();
    int polls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            polls += PollsReceived();
            ::usleep(20000);
            return polls >= 2;
        },
        StartMs));

    const MessageBar::Image cost = Bar.NextText([&](const auto& I) { return I != waiting; }, StartMs);
    ASSERT_FALSE(cost.empty()) << "the operator was not told what the episode cost";
    // It is told for its time, 30 s: fifteen of the program's polls.
    polls = PollsWhile(cost, [](int Polls) { return Polls >= 8; }, StartMs);
    EXPECT_GE(polls, 8) << "the cost gave way early";

    RefuseWrites(true);
    ASSERT_TRUE(SendUntilSaid(RefusedBegins, true, ReplyMs, 2)) << Relay.Output();
    const MessageBar::Image lost = Bar.NextText([&](const auto& I) { return I != cost; }, ReplyMs);
    ASSERT_FALSE(lost.empty()) << "a new episode was not told while the cost of the last one was up";
    EXPECT_NE(lost, waiting);
    RefuseWrites(false);
    ASSERT_TRUE(SendUntilSaid(Again, true, ReplyMs, 2)) << Relay.Output();
    int shown = 0;
    const MessageBar::Image sum = AfterTheEpisode(lost, shown);
    EXPECT_LE(shown, 1) << "values were said to be lost after they went in again";
    EXPECT_FALSE(sum.empty());
    EXPECT_NE(sum, cost) << "the second cost is the sum of both";
}

// A companion that stops reading for 10 s and reads again: the notice holds while it does not
// read, and gives way within a tick once a set goes in, to what the episode cost.
TEST_F(ValuesLostE2E, ACompanionThatStopsReadingFor10sAndReadsAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartPairedUntilTheBarIsFree());

    FillUntilDropped();
    const MessageBar::Image lost = Bar.NextText(ReplyMs);
    ASSERT_FALSE(lost.empty()) << "the operator was not told";
    EXPECT_GE(PollsWhile(lost, [](int Polls) { return Polls >= 5; }, StartMs), 5)
        << "the notice gave way while values were still lost";

    ASSERT_TRUE(SendUntilSaid(Again, true)) << Relay.Output();
    int shown = 0;
    const MessageBar::Image cost = AfterTheEpisode(lost, shown);
    EXPECT_LE(shown, 1) << "values were said to be lost after they went in again";
    ASSERT_FALSE(cost.empty()) << "the operator was not told what the episode cost";
    EXPECT_GE(PollsWhile(cost, [](int Polls) { return Polls >= 8; }, StartMs), 8) << "the cost gave way early";
}

// The simulated companion killed, and started again: it reads what waited, sets go in again, and
// the bar says so within a tick.
TEST_F(ValuesLostE2E, ACompanionKilledAndStartedAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartPairedUntilTheBarIsFree());
    // From here on the simulated companion is the only one that reads.
    ::close(Companion);
    Companion = -1;

    const auto companion = [&](const char* Log) {
        return ChildProcess::Start({BRISOLEX_SIM_COMPANION, "--dir", "/tmp"}, {}, Board->Root() + "/" + Log);
    };
    ChildProcess first = companion("companion1.log");
    // It prints every set it reads.
    ASSERT_TRUE(WaitUntil(
        [&] {
            SendSet();
            ::usleep(5000);
            return !first.Output().empty();
        },
        StartMs))
        << "the companion read nothing";
    ::kill(first.Pid, SIGKILL);
    ASSERT_TRUE(first.WaitExit(EndMs).has_value());
    ASSERT_TRUE(SendUntilSaid(FullBegins, false, StartMs)) << Relay.Output();
    const MessageBar::Image lost = Bar.NextText(ReplyMs);
    ASSERT_FALSE(lost.empty()) << "the operator was not told";
    EXPECT_GE(PollsWhile(lost, [](int Polls) { return Polls >= 2; }, StartMs), 2);

    ChildProcess second = companion("companion2.log");
    ASSERT_TRUE(SendUntilSaid(Again, false)) << Relay.Output();
    int shown = 0;
    const MessageBar::Image cost = AfterTheEpisode(lost, shown);
    EXPECT_LE(shown, 1) << "values were said to be lost after they went in again";
    EXPECT_FALSE(cost.empty()) << "the operator was not told what the episode cost";
    second.Stop();
}

// A pipe that stays full, and then writes the system refuses: the output and the bar say the new
// reason within a tick.
TEST_F(ValuesLostE2E, AFullPipeThatThenRefusesWritesIsToldWithItsNewReason)
{
    ASSERT_NO_FATAL_FAILURE(StartPairedUntilTheBarIsFree());

    FillUntilDropped();
    const MessageBar::Image full = Bar.NextText(ReplyMs);
    ASSERT_FALSE(full.empty()) << "the operator was not told";
    RefuseWrites(true);
    ASSERT_TRUE(SendUntilSaid(RefusedBegins, false)) << "the new reason was not told:\n" << Relay.Output();
    int shown = 0;
    const MessageBar::Image refused = AfterTheEpisode(full, shown);
    EXPECT_LE(shown, 1) << "the bar kept the old reason";
    EXPECT_FALSE(refused.empty()) << "the bar does not say the new reason";

    RefuseWrites(false);
    ASSERT_TRUE(SendUntilSaid(Again, true)) << Relay.Output();
    const MessageBar::Image cost = AfterTheEpisode(refused, shown);
    EXPECT_LE(shown, 1) << "values were said to be lost after they went in again";
    EXPECT_FALSE(cost.empty());
    EXPECT_NE(cost, full);
}

}  // namespace
