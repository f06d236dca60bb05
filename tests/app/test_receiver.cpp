// The receiver of the return channel on a real FIFO in a private temporary directory: what it
// counts, which pair it keeps for the GUI thread, and that neither a stalled nor an oversized
// message can hold its stop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/MyThread.h"
#include "tests/app/RelayWire.h"
#include "tests/e2e/Processes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempTree.h"
#include "tests/support/Unheld.h"

namespace {

// Shared fixture for every receiver test. TEMP and TMP are blanked and TMPDIR points at the
// private tree, and the tests expect the return FIFO at Fifo inside that tree. Tmp is declared
// first, so its root exists before TmpDir reads it, and it is destroyed only after the variables
// are restored.
class Receiver : public ::testing::Test {
protected:
    TempTree Tmp;
    ScopedEnv Temp{"TEMP", ""};
    ScopedEnv TmpVar{"TMP", ""};
    ScopedEnv TmpDir{"TMPDIR", Tmp.Root()};
    std::string Fifo = Tmp.Path("PRESSBUF_RET");

    // lstat does not follow links, so a link planted at the path counts as no FIFO.
    bool IsFifo() const
    {
        struct stat st{};
        return lstat(Fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
};

TEST_F(Receiver, StartsItsChannelOnTheReturnFifoAndRunsWithNothingToTake)
{
    TMyThread r;
    EXPECT_TRUE(IsFifo());
    EXPECT_TRUE(r.Running());
    EXPECT_EQ(r.Count(), 0);
    std::int32_t index = -1;
    float value = -1;
    EXPECT_FALSE(r.TakePair(index, value));
    EXPECT_FALSE(r.LastPair(index, value));
    // The receiver thread is expected to run on a 4 MiB stack, which is 4194304 bytes.
    EXPECT_EQ(r.StackSize(), 4u * 1024 * 1024);
}

TEST_F(Receiver, UsesAFifoTheCompanionMadeAndDeletesItWhenStopped)
{
    // The FIFO is made before the receiver starts. The unchanged inode and mode show that the
    // receiver uses this FIFO rather than replacing it.
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    struct stat before{};
    lstat(Fifo.c_str(), &before);
    TMyThread r;
    struct stat during{};
    lstat(Fifo.c_str(), &during);
    EXPECT_EQ(during.st_ino, before.st_ino);
    EXPECT_EQ(during.st_mode, before.st_mode);
    r.Stop();
    EXPECT_FALSE(Tmp.Exists("PRESSBUF_RET"));
    EXPECT_FALSE(r.Running());
}

TEST_F(Receiver, OfTwoPairsOnlyTheNewerIsTakenAndOnlyOnce)
{
    TMyThread r;
    ReturnChannelPeer peer(Fifo);
    peer.Write(ChannelMessage(1, ReturnPair(7, 1.0f)));
    peer.Write(ChannelMessage(1, ReturnPair(8, 3.5f)));
    // Both messages must be counted before any take, so the only kept pair is the newer one: 8 and
    // 3.5. A second take then finds nothing.
    ASSERT_TRUE(WaitUntil([&] { return r.Count() == 2; }, 20000));
    std::int32_t index = 0;
    float value = 0;
    ASSERT_TRUE(r.TakePair(index, value));
    EXPECT_EQ(index, 8);
    EXPECT_EQ(value, 3.5f);
    EXPECT_FALSE(r.TakePair(index, value));
    // The last pair stays readable for a repeat send.
    index = 0;
    value = 0;
    EXPECT_TRUE(r.LastPair(index, value));
    EXPECT_EQ(index, 8);
    EXPECT_EQ(value, 3.5f);
}

// Bytes are written to the FIFO unchanged. Index and Value are checked only when GivesPair is
// true.
struct MessageCase {
    const char* Name;
    std::string Bytes;
    bool GivesPair;
    std::int32_t Index;
    float Value;
};

// Failure output names the case instead of dumping its raw bytes.
void PrintTo(const MessageCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class ReceiverMessages : public Receiver, public ::testing::WithParamInterface<MessageCase> {};

// Each case writes a single message and waits for a count of one, so a message that yields no pair
// is still counted.
TEST_P(ReceiverMessages, EachMessageIsCountedAndOnlyOneOfAtLeastEightBytesGivesAPair)
{
    const MessageCase& c = GetParam();
    TMyThread r;
    ReturnChannelPeer peer(Fifo);
    peer.Write(c.Bytes);
    ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }, 20000));
    std::int32_t index = 0;
    float value = 0;
    ASSERT_EQ(r.TakePair(index, value), c.GivesPair);
    if (c.GivesPair) {
        EXPECT_EQ(index, c.Index);
        EXPECT_EQ(value, c.Value);
    }
}

// Each case's Name becomes its test name. In "TwelveBytes" the four bytes after the 8-byte pair
// are ignored. In "LongerThan250" there are 308 payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiverMessages,
    ::testing::Values(
        MessageCase{"Type1", ChannelMessage(1, ReturnPair(7, 3.5f)), true, 7, 3.5f},
        MessageCase{"AnyTypeIsUsed", ChannelMessage(7, ReturnPair(-2, -0.25f)), true, -2, -0.25f},
        MessageCase{"TwelveBytesUseTheFirstEight",
                    ChannelMessage(1, ReturnPair(9, 1.5f) + "\xAA\xBB\xCC\xDD"), true, 9, 1.5f},
        MessageCase{"LongerThan250BytesIsReadWhole",
                    ChannelMessage(1, ReturnPair(4, 2.0f) + std::string(300, 'x')), true, 4, 2.0f},
        MessageCase{"EmptyGivesNoPair", ChannelMessage(1, ""), false, 0, 0},
        MessageCase{"NegativeLengthMeansNoData", AnnouncedMessage(1, -5, ""), false, 0, 0},
        MessageCase{"ShorterThanEightBytesGivesNoPair",
                    ChannelMessage(1, std::string("\x07\x00\x00\x00\x00", 5)), false, 0, 0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The second message must be found right after the 308-byte payload of the first. If the first
// were cut short, the newest pair would not be 2 and 2.0.
TEST_F(Receiver, AMessageAfterALongOneIsStillReadInStep)
{
    TMyThread r;
    ReturnChannelPeer peer(Fifo);
    peer.Write(ChannelMessage(1, ReturnPair(1, 1.0f) + std::string(300, 'x')));
    peer.Write(ChannelMessage(1, ReturnPair(2, 2.0f)));
    ASSERT_TRUE(WaitUntil([&] { return r.Count() == 2; }, 20000));
    std::int32_t index = 0;
    float value = 0;
    ASSERT_TRUE(r.TakePair(index, value));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(value, 2.0f);
}

TEST_F(Receiver, AMessageThatStopsHalfWayDoesNotHoldTheStop)
{
    TMyThread r;
    ReturnChannelPeer peer(Fifo);
    const std::string message = ChannelMessage(1, ReturnPair(1, 1.0f));
    // Only the first 12 bytes are written, so the receiver sits inside an unfinished message when
    // the stop comes.
    peer.Write(message.substr(0, 12));
    // The stop may take the receiver's wait of 2000 ms; one held by the half message would wait
    // for its rest for good.
    EXPECT_TRUE(testsupport::ReturnsUnheld([&] { r.Stop(); }, [&] { peer.Write(message.substr(12)); }))
        << "the stop waited for the rest of the message";
    EXPECT_EQ(r.Count(), 0);
    EXPECT_FALSE(Tmp.Exists("PRESSBUF_RET"));
}

// An announced length of 0x7FFFFFFF, which is 2147483647, makes the receiver finish its reading. A
// valid message written afterwards is neither counted nor taken.
TEST_F(Receiver, AnAnnouncedLengthBeyondAnySaneBoundEndsTheReadingButKeepsTheChannel)
{
    TMyThread r;
    ReturnChannelPeer peer(Fifo);
    peer.Write(AnnouncedMessage(1, 0x7FFFFFFF, ""));
    ASSERT_TRUE(WaitUntil([&] { return r.Finished(); }, 20000));
    // Still counted as running, so no second receiver is started; nothing more is read.
    EXPECT_TRUE(r.Running());
    peer.Write(ChannelMessage(1, ReturnPair(1, 1.0f)));
    std::int32_t index = 0;
    float value = 0;
    EXPECT_FALSE(r.TakePair(index, value));
    EXPECT_EQ(r.Count(), 0);
    r.Stop();
    // Unlike a normal stop, stopping a receiver whose reading already ended leaves the FIFO in
    // place. Destroying such a receiver, as the next test shows, deletes it.
    EXPECT_TRUE(Tmp.Exists("PRESSBUF_RET"));
}

TEST_F(Receiver, AReceiverEndedByAnErrorDeletesItsFifoWhenReleased)
{
    {
        TMyThread r;
        ReturnChannelPeer peer(Fifo);
        peer.Write(AnnouncedMessage(1, 0x7FFFFFFF, ""));
        ASSERT_TRUE(WaitUntil([&] { return r.Finished(); }, 20000));
    }
    EXPECT_FALSE(Tmp.Exists("PRESSBUF_RET"));
}

// A link at the FIFO path, pointing to a regular file, must make construction throw. The target
// must still read "keep" afterwards.
TEST_F(Receiver, APlantedLinkIsRefusedAndItsTargetLeftAlone)
{
    { std::ofstream(Tmp.Path("target")) << "keep"; }
    ASSERT_EQ(symlink(Tmp.Path("target").c_str(), Fifo.c_str()), 0);
    try {
        TMyThread r;
        ADD_FAILURE() << "a receiver started on a link";
    } catch (const std::exception& e) {
        // The receiver's channel has no component name.
        EXPECT_EQ(std::string(e.what()).substr(0, 2), ": ") << e.what();
    }
    std::ifstream in(Tmp.Path("target"));
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

}  // namespace
