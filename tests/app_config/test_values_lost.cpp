// Sets that stop reaching the companion, on the started relay with both windows: the pipe that a
// companion never reads, and writes that the system refuses (the relay's own descriptor into
// "PRESSBUF" swapped for /dev/full). The operator is told once an episode, on a message window
// that nothing else needs at the time, for the notice's whole time; the output has the whole
// reason and, once sets go in again or the run ends, what the episode cost.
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
            const std::string now = Form_Message->Visible() ? Form_Message->Label_Message->Caption() : "";
            if (seen.empty() || seen.back().Text != now)
                seen.push_back({now, 0});
            ++seen.back().Ms;
            Clock.Advance(1);
        }
        return seen;
    }

    // From now on every write into "PRESSBUF" fails as on a full device: the relay's own
    // write-only descriptor on the FIFO (its server's reads and writes) now leads to /dev/full.
    static void RefuseWrites()
    {
        int client = -1;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(e.path(), ec) != ValuesFifo)
                continue;
            const int fd = std::stoi(e.path().filename().string());
            if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
                client = fd;
        }
        ASSERT_GE(client, 0) << "the relay holds no descriptor that writes into " << ValuesFifo;
        const int full = ::open("/dev/full", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(full, 0) << std::strerror(errno);
        ASSERT_EQ(::dup3(full, client, O_CLOEXEC), client);
        ::close(full);
    }

    // Sends sets from the press at 127.0.0.2 until one is dropped.
    void SendUntilDropped()
    {
        const auto before = Form->DroppedSets();
        for (int i = 0; i < 2000 && Form->DroppedSets() == before; ++i)
            Send(Press2, PressFrame(1, static_cast<float>(i)));
        ASSERT_GT(Form->DroppedSets(), before) << "no set was dropped";
    }

    // What the relay writes to its output meanwhile.
    struct Output {
        Output() { ::testing::internal::CaptureStderr(); }
        std::string Taken() { return ::testing::internal::GetCapturedStderr(); }
    };
};

// Each start message keeps its whole time, or gives way only to the start's own next message;
// the notice comes once the window is free, after one tick with nothing on screen, for its whole
// 30 s.
TEST_F(ValuesLost, WhileTheWaitingMessageIsOnScreenTheNoticeWaitsForItsEnd)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    ASSERT_NO_FATAL_FAILURE(RefuseWrites());
    Clock.Advance(100);
    Clock.Advance(2000);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    EXPECT_EQ(Watch(40000), (std::vector<Shown>{{"Wait for press with IP 127.0.0.2", 2999},
                                                 {"", 100},
                                                 {RefusedNotice, 30000},
                                                 {"", 6901}}));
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
                                  {RefusedNotice, 30000},
                                  {"", 9801}}));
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
                                                  {RefusedNotice, 30000},
                                                  {"", 901}}));
    EXPECT_FALSE(SudoArgs().empty());
}

// The relay holds the pipe open itself, so a companion that never reads only lets it fill.
TEST_F(ValuesLost, ACompanionThatNeverReadsIsToldOnceAnEpisodeAndTheOutputCountsWhatItCost)
{
    Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
    Output out;
    Clock.Advance(100);
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    for (int i = 0; i < 9; ++i)
        Send(Press2, PressFrame(1, 1));
    EXPECT_EQ(Form->DroppedSets(), 10u);
    const std::vector<Shown> first = Watch(40000);
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0].Text, "Wait for press with IP 127.0.0.2");
    EXPECT_EQ(first[1], (Shown{"", 100}));
    EXPECT_EQ(first[2], (Shown{NotReadNotice, 30000}));

    // The companion reads all that waits: the next set goes in and ends the episode.
    const int companion = ::open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(companion, 0);
    char buf[4096];
    while (::read(companion, buf, sizeof buf) > 0) {
    }
    Send(Press2, PressFrame(1, 2));
    EXPECT_EQ(Form->DroppedSets(), 10u);
    EXPECT_EQ(Watch(1000), (std::vector<Shown>{{"", 1000}})) << "an episode that ended was told again";

    // It stops reading again: a new episode, told anew, whose sets the end of the run counts.
    ASSERT_NO_FATAL_FAILURE(SendUntilDropped());
    Send(Press2, PressFrame(1, 3));
    EXPECT_EQ(Form->DroppedSets(), 12u);
    const std::vector<Shown> second = Watch(200);
    EXPECT_EQ(second.back().Text, NotReadNotice);
    Form->Button1->Click();
    ::close(companion);
    EXPECT_EQ(out.Taken(), "Values not sent to the companion: pipe \"/tmp/PRESSBUF\" stayed full, sets are dropped "
                           "until it has room\n"
                           "Values sent to the companion again after 10 sets dropped\n"
                           "Values not sent to the companion: pipe \"/tmp/PRESSBUF\" stayed full, sets are dropped "
                           "until it has room\n"
                           "Values still not sent to the companion at the end of the run, 2 sets dropped\n");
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
    EXPECT_EQ(out.Taken(),
              "Values not sent to the companion: SimpleIPCClient1: Unable to write named pipe \"/tmp/PRESSBUF\": "
              "No space left on device\n"
              "Values still not sent to the companion at the end of the run, 2 sets dropped\n");
}

}  // namespace
