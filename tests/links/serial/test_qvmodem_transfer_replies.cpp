// File transfer against a press that answers out of turn: close replies to a send's early
// frames, replies out of step, requests merely accepted. However the press answers, the queue
// holds at most one copy of a send, and a running transfer always has a frame with the link,
// so a time-out stays armed.
#include <gtest/gtest.h>

#include <algorithm>

#include "serial_transfer_fixture.h"
#include "tests/support/FileText.h"

namespace {
// A file of three blocks: two of the largest frame data and one byte.
std::string ThreeBlocks()
{
    std::string content(2 * 4068 + 1, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13);
    return content;
}

std::vector<std::string> Commands(const std::vector<THostFrame>& Frames)
{
    std::vector<std::string> out;
    for (const auto& f : Frames)
        out.push_back(f.Command);
    return out;
}
}  // namespace

TEST_F(SerialTransfer, FailedCloseAnsweredToEveryFrameNeverQueuesASecondCopy)
{
    WriteText(Dir.Path("out"), ThreeBlocks());
    Modem->SendFile(Dir.Path("out"), "out");
    std::vector<THostFrame> frames;
    std::int32_t most = 0;
    for (int i = 0; i < 12; ++i) {
        frames.push_back(Press.NextFrame());
        Press.Answer(ReplyBytes("ClFT", "Fail"));
        most = std::max(most, Modem->SendQueueCount());
    }
    // Only the reply to the send's own close starts it again, once its frames have all gone.
    const std::vector<std::string> once = {"InFT", "TrFi", "TrFi", "TrFi", "GeDi", "ClFT"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Commands(frames), twice);
    EXPECT_EQ(most, 5);  // three blocks, "GeDi" and "ClFT" behind the "InFT" on the line
    EXPECT_EQ(frames[7].Data, ThreeBlocks().substr(0, 4068));
}

TEST_F(SerialTransfer, EarlyCloseSuccessEndsNothingThatIsStillQueued)
{
    WriteText(Dir.Path("one"), "first file");
    WriteText(Dir.Path("two"), "second file");
    Modem->SendFile(Dir.Path("one"), "one");
    Modem->SendFile(Dir.Path("two"), "two");  // waits as a job
    for (const char* cmd : {"InFT", "TrFi", "GeDi"}) {
        Expect(cmd, "ClFT", "G");
        EXPECT_EQ(Modem->SendState(), 2) << cmd;
        EXPECT_EQ(Modem->JobCount(), 1) << cmd;
    }
    Expect("ClFT", "ClFT", "G");  // the close of the first file
    EXPECT_EQ(Modem->JobCount(), 0);
    EXPECT_EQ(ExpectAccepted().Data, "two");
    EXPECT_EQ(ExpectAccepted().Data, "second file");
    EXPECT_EQ(ExpectAccepted().Command, "GeDi");
    Expect("ClFT", "ClFT", "G");
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_FALSE(Press.TakeOffer());
}

TEST_F(SerialTransfer, ReceiveRequestAnsweredOutOfStepIsAskedAgain)
{
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"InFR", "    2"}, {"ReFi", "A"}, {"ReFi", "B"}, {"ClFR", "G"}};
    const struct {
        const char* Name;
        Bytes Answer;
        std::string Command;  // the reply's command; empty for the verdict
    } answers[] = {
        {"accepted", {0x10}, ""},
        {"InFR", ReplyBytes("InFR", "    5"), "InFR"},
        {"ReFi", ReplyBytes("ReFi", "stray"), "ReFi"},
        {"ClFR good", ReplyBytes("ClFR", "G"), "ClFR"},
        {"ClFR failed", ReplyBytes("ClFR", "F"), "ClFR"},
        {"GeDi", ReplyBytes("GeDi", "info"), "GeDi"},
    };
    int run = 0;
    for (std::size_t at = 0; at < steps.size(); ++at) {
        for (const auto& a : answers) {
            if (a.Command == steps[at].first)
                continue;  // that one is in step
            SCOPED_TRACE(std::string(a.Name) + " to request " + std::to_string(at));
            const std::string local = Dir.Path("in" + std::to_string(run++));
            FilesReceived.clear();
            Modem->ReceiveFile("r", local);
            std::vector<std::string> requests;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                THostFrame f = Press.NextFrame();
                if (i == at) {
                    Press.Answer(a.Answer);
                    EXPECT_NE(Modem->RecvState(), 0);
                    EXPECT_TRUE(Modem->TimeOutArmed());
                    const THostFrame again = Press.NextFrame();
                    EXPECT_EQ(again.Command, f.Command);
                    EXPECT_EQ(again.Data, f.Data);
                }
                requests.push_back(f.Command + "[" + f.Data + "]");
                Press.Answer(ReplyBytes(steps[i].first, steps[i].second));
            }
            EXPECT_EQ(requests, (std::vector<std::string>{"InFR[r]", "ReFi[    2]", "ReFi[    1]", "ClFR[]"}));
            EXPECT_EQ(ReadText(local), "AB");
            EXPECT_EQ(FilesReceived, (std::vector<std::string>{"r"}));
            EXPECT_EQ(Modem->RecvState(), 0);
            EXPECT_TRUE(Press.Silent());
        }
    }
}

TEST_F(SerialTransfer, SendCloseNotAnsweredWithItsReplyIsAskedAgain)
{
    const Bytes answers[] = {{0x10}, ReplyBytes("GeDi", "info"), ReplyBytes("ClFR", "G")};
    for (const Bytes& answer : answers) {
        WriteText(Dir.Path("out"), "x");
        Modem->SendFile(Dir.Path("out"), "out");
        for (int i = 0; i < 3; ++i)
            ExpectAccepted();
        EXPECT_EQ(Press.NextFrame().Command, "ClFT");
        Press.Answer(answer);
        EXPECT_EQ(Modem->SendState(), 2);
        EXPECT_TRUE(Modem->TimeOutArmed());
        Expect("ClFT", "ClFT", "G");
        EXPECT_EQ(Modem->SendState(), 0);
        EXPECT_TRUE(Press.Silent());
    }
}

TEST_F(SerialTransfer, TransferRepliesInOtherExchangesAreNotTaken)
{
    WriteText(Dir.Path("out"), "x");
    const std::string local = Dir.Path("in");
    Modem->ReceiveFile("r", local);
    Modem->SendCommand("GeDi", "", false, false);  // waits ahead of the block request
    Expect("InFR", "InFR", "1");
    Expect("GeDi", "ReFi", "stray block");
    Modem->SendFile(Dir.Path("out"), "out");
    Expect("ReFi", "ReFi", "real");
    Expect("InFT", "ClFT", "Fail");  // not the send's close: nothing starts again
    Expect("TrFi", "ClFR", "G");     // not the receive's close
    EXPECT_EQ(Modem->RecvState(), 3);
    EXPECT_TRUE(FilesReceived.empty());
    Expect("GeDi", "ClFT", "G");
    EXPECT_EQ(Modem->SendState(), 2);
    Expect("ClFT", "ClFT", "G");
    Expect("ClFR", "ClFR", "G");
    EXPECT_EQ(ReadText(local), "real");
    EXPECT_EQ(FilesReceived, (std::vector<std::string>{"r"}));
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_FALSE(Press.TakeOffer());
}

TEST_F(SerialTransfer, RequestAskedAgainWaitsBehindTheFramesAlreadyQueued)
{
    // Every frame of a transfer joins the queue at its tail: a request asked again after the
    // press merely accepted it goes out after what the caller queued meanwhile.
    Modem->ReceiveFile("r", Dir.Path("in"));
    EXPECT_EQ(Press.NextFrame().Command, "InFR");
    Modem->SendCommand("GeDi", "1", false, false);
    Modem->SendCommand("GeDi", "2", false, false);
    Press.Accept();
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        const THostFrame f = Press.NextFrame();
        order.push_back(f.Command + "[" + f.Data + "]");
        Press.Accept();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"GeDi[1]", "GeDi[2]", "InFR[r]"}));
}

TEST_F(SerialTransfer, CloseSucceedsOnlyWhenTheReplyTextBeginsWithCapitalG)
{
    const struct {
        std::string Text;
        bool Success;
    } cases[] = {{"G", true}, {"Good", true}, {"g", false}, {"good", false}, {"", false}, {" G", false}};
    WriteText(Dir.Path("out"), "");
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.Text + '"');
        FilesReceived.clear();
        Modem->ReceiveFile("r", Dir.Path("in"));
        Expect("InFR", "InFR", "0");
        Expect("ClFR", "ClFR", c.Text);
        EXPECT_EQ(FilesReceived.size(), c.Success ? 1u : 0u);
        if (!c.Success) {
            Expect("InFR", "InFR", "0");
            Expect("ClFR", "ClFR", "G");
        }

        Modem->SendFile(Dir.Path("out"), "out");
        ExpectAccepted();
        ExpectAccepted();
        Expect("ClFT", "ClFT", c.Text);
        EXPECT_EQ(Modem->SendState(), c.Success ? 0 : 2);
        if (!c.Success) {
            EXPECT_EQ(ExpectAccepted().Command, "InFT");
            ExpectAccepted();
            Expect("ClFT", "ClFT", "G");
        }
        EXPECT_TRUE(Press.Silent());
    }
}
