// Sets that stop reaching the companion, on the started relay with both windows: the pipe that a
// companion does not read, and writes that the system refuses (the relay's own descriptor into
// "PRESSBUF" swapped for /dev/full). What the bar says of it is true while it is on screen:
// values being lost, with the present reason, while an episode runs; once sets go in again, what
// the episodes cost, for the notice's whole time. It never replaces or shortens what the start,
// the pairing or the update says. The output has the whole reason, each change of it, and what
// the episode cost once sets go in again or the run ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app_config/StartConfig.h"

namespace {

using namespace startconfig;

const std::string RefusedNotice = "Values lost! PRESSBUF: No space left on device";
const std::string NotReadNotice = "Values lost! The companion does not read them";
const std::string FullReport =
    "Values not sent to the companion: pipe \"/tmp/PRESSBUF\" stayed full, sets are dropped until it has room\n";
const std::string RefusedReport = "Values not sent to the companion: SimpleIPCClient1: Unable to write named pipe "
                                  "\"/tmp/PRESSBUF\": No space left on device\n";

std::string Cost(int Sets)
{
    return "Values lost! " + std::to_string(Sets) + " sets did not reach the companion";
}

// One stretch of what the message window shows: Text for Ms milliseconds ("" while hidden).
struct Shown {
    std::string Text;
    std::uint64_t Ms = 0;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& S, std::ostream* Out)
{
    *Out << "{\"" << S.Text << "\", " << S.Ms << "}";
}

class ValuesLost : public StartConfig {
protected:
    // What the message window shows over the next Ms of the virtual clock, looked at every
    // millisecond, as stretches of one text each.
    std::vector<Shown> Watch(std::uint64_t Ms)
    {
        std::vector<Shown> seen;
        for (std::uint64_t t = 0; t < Ms; ++t) {
            const std::string now = OnBar();
            if (seen.empty() || seen.back().Text != now)
                seen.push_back({now, 0});
            ++seen.back().Ms;
            Clock.Advance(1);
        }
        return seen;
    }
    static std::string OnBar() { return Form_Message->Visible() ? Form_Message->Label_Message->Caption() : ""; }

    // Puts Path, opened write-only, in place of the relay's descriptor into "PRESSBUF".
    void WriteInto(const char* Path)
    {
        if (Client < 0)
            Client = ValuesClientFd();
        ASSERT_GE(Client, 0) << "the relay holds no descriptor that writes into " << ValuesFifo;
        const int other = ::open(Path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other, 0) << Path << ": " << std::strerror(errno);
        ASSERT_EQ(::dup3(other, Client, O_CLOEXEC), Client);
        ::close(other);
    }
    // From now on every write into "PRESSBUF" fails as on a full device.
    void RefuseWrites() { WriteInto("/dev/full"); }
    // Writes go into the pipe again; its reader is the server's own descriptor or a companion.
    void AcceptWrites() { WriteInto(ValuesFifo); }
    int Client = -1;

    // Sends sets from the press at 127.0.0.2 until one is dropped.
    void SendUntilDropped()
    {
        const auto before = Form->DroppedSets();
        for (int i = 0; i < 2000 && Form->DroppedSets() == before; ++i)
            Send(Press2, PressFrame(1, static_cast<float>(i)));
        ASSERT_GT(Form->DroppedSets(), before) << "no set was dropped";
    }
    // Sends one set that must go in.
    void SendAccepted()
    {
        const auto before = Form->DroppedSets();
        Send(Press2, PressFrame(1, 99));
        ASSERT_EQ(Form->DroppedSets(), before) << "the set was dropped";
    }

    // The companion: reads all that waits in the pipe.
    void ReadAll()
    {
        if (Companion < 0)
            Companion = ::open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Companion, 0) << std::strerror(errno);
        char buf[4096];
        while (::read(Companion, buf, sizeof buf) > 0) {
        }
    }
    void TearDown() override
    {
        if (Companion >= 0)
            ::close(Companion);
        StartConfig::TearDown();
    }
    int Companion = -1;

    // What the relay writes to its output meanwhile.
    struct Output {
        Output() { ::testing::internal::CaptureStderr(); }
        std::string Taken() { return ::testing::internal::GetCapturedStderr(); }
    };
};

// Each start message keeps its whole time, or gives way only to the start's own next message;
// the notice comes once the window is free, after one tick with nothing on screen, and stays
// while the episode lasts.
TEST_F(ValuesLost, WhileTheWaitingMessageIsOnScreenTheNoticeWaitsForItsEnd)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(100);
    Clock.Advance(2000);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    EXPECT_EQ(Watch(40000), (std::vector<Shown>{{"Wait for press with IP 127.0.0.2", 2999},
                                                 {"", 100},
                                                 {RefusedNotice, 36901}}));
}

TEST_F(ValuesLost, AnUnsavedPairingsMessageIsShownWholeBeforeTheNotice)
{
    Start("--low 17", "[NETWORK]\nPRESSIP=10.9.9.9\n");
    // The save fails too: a folder in the file's place.
    fs::remove(IniPath);
    fs::create_directory(IniPath);
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(100);
    // One datagram: its set is dropped, then its data-in event completes the pairing unsaved.
    Send(Press2, PressFrame(1, 1));
    ASSERT_EQ(Form->DroppedSets(), 1u);
    EXPECT_EQ(Watch(70000),
              (std::vector<Shown>{{"Pairing reset! Pair with next connected press!", 99},
                                  {"Paired, not saved! BRISOLEX.INI: Is a directory", 30000},
                                  {"", 100},
                                  {RefusedNotice, 39801}}));
    EXPECT_EQ(Dest(), "127.0.0.2") << "the pairing held";
}

TEST_F(ValuesLost, TheUpdateMessagesAreShownWholeBeforeTheNotice)
{
    Prepare("--low 27", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Script();
    Sudo(0);
    Create();
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(100);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    // The update runs 20 s after the start and says so for 150 s, replacing its first message.
    EXPECT_EQ(Watch(201000), (std::vector<Shown>{{"Updating machine! Please wait! 127.0.0.2", 19999},
                                                  {"Press Update succesfull! Please reboot!127.0.0.2", 150000},
                                                  {"", 100},
                                                  {RefusedNotice, 30901}}));
    EXPECT_FALSE(SudoArgs().empty());
}

TEST_F(ValuesLost, ASetRefusedInTheDatagramThatPairsLeavesThePairingsMessageWhole)
{
    Start("--low 17", "[NETWORK]\nPRESSIP=10.9.9.9\n");
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(100);
    Send(Press2, PressFrame(1, 1));
    ASSERT_EQ(Form->DroppedSets(), 1u);
    EXPECT_EQ(Watch(40000), (std::vector<Shown>{{"Pairing reset! Pair with next connected press!", 99},
                                                 {"Pair to press with IP 127.0.0.2", 4900},
                                                 {"", 100},
                                                 {RefusedNotice, 34901}}));
}

// Sets flow again before the start's message is over: the bar never says that values are being
// lost, only what they cost.
TEST_F(ValuesLost, AnEpisodeThatEndsWhileTheStartIsSaidIsToldByWhatItCost)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(2100);
    for (int i = 0; i < 5; ++i)
        Send(Press2, PressFrame(1, 1));
    ASSERT_EQ(Form->DroppedSets(), 5u);
    ASSERT_NO_FATAL_FAILURE(AcceptWrites());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    EXPECT_EQ(Watch(40000), (std::vector<Shown>{{"Wait for press with IP 127.0.0.2", 2994},
                                                 {"", 100},
                                                 {Cost(5), 30000},
                                                 {"", 6906}}));
}

// The relay holds the pipe open itself, so a companion that stops reading only lets it fill.
TEST_F(ValuesLost, ACompanionThatStopsReadingIsToldWhileItDoesAndThenWhatItCost)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Output out;
    Clock.Advance(100);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    for (int i = 0; i < 9; ++i)
        Send(Press2, PressFrame(1, 1));
    EXPECT_EQ(Form->DroppedSets(), 10u);
    const std::vector<Shown> first = Watch(40000);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].Text, "Wait for press with IP 127.0.0.2");
    EXPECT_EQ(first[1], (Shown{"", 100}));
    EXPECT_EQ(first[2].Text, NotReadNotice);

    // The companion reads all that waits: the next set goes in, and within a tick the bar says
    // what the episode cost, for its whole time, and then nothing.
    ASSERT_NO_FATAL_FAILURE(ReadAll());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    const std::vector<Shown> after = Watch(31000);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].Text, NotReadNotice);
    EXPECT_LE(after[0].Ms, 100u);
    EXPECT_EQ(after[1], (Shown{Cost(10), 30000}));
    EXPECT_EQ(after[2].Text, "");
    EXPECT_EQ(Watch(1000), (std::vector<Shown>{{"", 1000}})) << "a cost that was told whole was told again";

    // It stops reading again: a new episode, told anew, whose sets the end of the run counts.
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    Send(Press2, PressFrame(1, 3));
    EXPECT_EQ(Form->DroppedSets(), 12u);
    EXPECT_EQ(Watch(200).back().Text, NotReadNotice);
    Form->Button1->Click();
    EXPECT_EQ(out.Taken(), FullReport + "Values sent to the companion again after 10 sets dropped\n" + FullReport +
                               "Values still not sent to the companion at the end of the run, 2 sets dropped\n");
}

// A pipe that stays full and then refuses writes: the bar and the output say the present reason
// within a tick, and the cost counts the whole episode.
TEST_F(ValuesLost, AChangeOfReasonIsToldOnTheBarAndInTheOutput)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Output out;
    Watch(5200);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    EXPECT_EQ(Watch(200).back().Text, NotReadNotice);
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Send(Press2, PressFrame(1, 2));
    Send(Press2, PressFrame(1, 3));
    const std::vector<Shown> refused = Watch(200);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].Text, NotReadNotice);
    EXPECT_LE(refused[0].Ms, 100u);
    EXPECT_EQ(refused[1].Text, RefusedNotice);
    // Full again: the same reason as the episode's first is a change too.
    ASSERT_NO_FATAL_FAILURE(AcceptWrites());
    Send(Press2, PressFrame(1, 4));
    EXPECT_EQ(Watch(200).back().Text, NotReadNotice);
    EXPECT_EQ(Form->DroppedSets(), 4u);

    ASSERT_NO_FATAL_FAILURE(ReadAll());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    const std::vector<Shown> after = Watch(30200);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1], (Shown{Cost(4), 30000}));
    Form->Button1->Click();
    EXPECT_EQ(out.Taken(),
              FullReport + RefusedReport + FullReport + "Values sent to the companion again after 4 sets dropped\n");
}

// Among the relay's notices the latest state wins at once; episodes whose cost was not yet told
// whole are told as one, with their sum.
TEST_F(ValuesLost, ANewEpisodeReplacesTheCostAtOnceAndIsCountedWithIt)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Watch(5200);
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    for (int i = 0; i < 3; ++i)
        Send(Press2, PressFrame(1, 1));
    EXPECT_EQ(Watch(200).back().Text, RefusedNotice);
    ASSERT_NO_FATAL_FAILURE(AcceptWrites());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    EXPECT_EQ(Watch(200).back().Text, Cost(3));

    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Send(Press2, PressFrame(1, 1));
    Send(Press2, PressFrame(1, 1));
    const std::vector<Shown> again = Watch(200);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].Text, Cost(3));
    EXPECT_LE(again[0].Ms, 100u);
    EXPECT_EQ(again[1].Text, RefusedNotice);

    ASSERT_NO_FATAL_FAILURE(AcceptWrites());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    const std::vector<Shown> after = Watch(31000);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].Text, RefusedNotice);
    EXPECT_LE(after[0].Ms, 100u);
    EXPECT_EQ(after[1], (Shown{Cost(5), 30000}));
    EXPECT_EQ(after[2].Text, "");
}

// A message posted while a notice is up takes the window with its whole time, even one as long
// as the notice's; the cost, not yet told whole, then comes back whole.
TEST_F(ValuesLost, AMessagePostedOverTheNoticeGetsItsWholeTimeAndTheCostComesBackWhole)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Watch(5200);
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Send(Press2, PressFrame(1, 1));
    ASSERT_NO_FATAL_FAILURE(AcceptWrites());
    ASSERT_NO_FATAL_FAILURE(SendAccepted());
    const std::string oneSet = "Values lost! 1 set did not reach the companion";
    EXPECT_EQ(Watch(10000).back().Text, oneSet);
    Form->ShowMsg("Paired, not saved! BRISOLEX.INI: Is a directory", 30000);
    const std::vector<Shown> seen = Watch(61000);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_LE(seen[0].Ms, 100u);
    EXPECT_EQ(seen[1], (Shown{"Paired, not saved! BRISOLEX.INI: Is a directory", 30000}));
    EXPECT_EQ(seen[2], (Shown{"", 100}));
    EXPECT_EQ(seen[3], (Shown{oneSet, 30000}));
    EXPECT_EQ(seen[4].Text, "");
}

TEST_F(ValuesLost, ARefusedWriteGivesTheWholeErrorToTheOutputAndTheRelayGoesOn)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Output out;
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Send(Press2, PressFrame(1, 1));
    Send(Press2, PressFrame(1, 2));
    EXPECT_EQ(Form->DroppedSets(), 2u);
    EXPECT_EQ(Form->Values()[19], 2.0f);
    EXPECT_TRUE(Press().FUDP->Enabled());
    Form->Button1->Click();
    EXPECT_EQ(out.Taken(), RefusedReport +
                               "Values still not sent to the companion at the end of the run, 2 sets dropped\n");
}

}  // namespace
