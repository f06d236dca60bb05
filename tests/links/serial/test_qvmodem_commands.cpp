// The serial link's commands: parameter exchange, directory, port values, information text
// and the press's reset order, against the pseudo-terminal press.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/lcl/Timer.h"
#include "serial_link_fixture.h"
#include "tests/support/FileText.h"

namespace {
class SerialCommands : public SerialLinkFixture {
protected:
    // One poll: the request the host sends, answered with ReplyData.
    std::string Poll(const std::string& ReplyData)
    {
        // SendParams queues the PaHa request and NextFrame plays offer, ready and frame; the data
        // returned is the table of pending values the host sent.
        Modem->SendParams();
        const THostFrame request = Press.NextFrame();
        EXPECT_EQ(request.Command, "PaHa");
        Press.Answer(ReplyBytes("PaHa", ReplyData));
        return request.Data;
    }

    bool IsNoValue(float V)
    {
        std::uint8_t b[4];
        SingleToLE(V, b);
        // The no-value marker is a single whose four bytes are all 7F, so the bytes are compared
        // rather than the float.
        return b[0] == 0x7F && b[1] == 0x7F && b[2] == 0x7F && b[3] == 0x7F;
    }
};
}  // namespace

TEST_F(SerialCommands, PollWithNothingPendingReportsEveryValue)
{
    const std::string request = Poll(Singles({0, 1.5f, 2, 3, 4, 5, 6, 7, 8, 9}));
    // With nothing pending each of the ten values is the marker: 10 × 4 = 40 bytes of 7F.
    EXPECT_EQ(request, std::string(40, '\x7F'));
    ASSERT_EQ(Params.size(), 10u);
    // Params records each reported index and value; all ten are reported because no write is
    // pending.
    EXPECT_EQ(Params[1], (std::pair<int, float>{1, 1.5f}));
    EXPECT_EQ(Params[9], (std::pair<int, float>{9, 9.0f}));
    EXPECT_EQ(Modem->ParamValues()[1], 1.5f);
    for (float v : Modem->PendingValues())
        EXPECT_TRUE(IsNoValue(v));
}

TEST_F(SerialCommands, PendingWriteTravelsUntilThePressReportsItBack)
{
    // SetParam alone puts a request on the line: a frame follows with no SendParams call.
    Modem->SetParam(3, 5.0f);
    std::string request = Press.NextFrame().Data;
    EXPECT_EQ(SingleAt(request, 3), 5.0f);
    EXPECT_TRUE(IsNoValue(SingleAt(request, 2)));
    // The press reports only four values, and index 3 comes back as 4.0 while 5.0 is pending.
    Press.Answer(ReplyBytes("PaHa", Singles({0, 0, 0, 4.0f})));
    ASSERT_EQ(Params.size(), 3u);  // 0, 1, 2 but not 3: a different value is still pending
    EXPECT_EQ(Params.back().first, 2);

    Params.clear();
    // Once the press reports 5.0 back, that entry is reported and its pending slot returns to the
    // marker, so the following empty poll no longer carries it.
    request = Poll(Singles({0, 0, 0, 5.0f}));
    EXPECT_EQ(SingleAt(request, 3), 5.0f);
    ASSERT_EQ(Params.size(), 4u);
    EXPECT_EQ(Params[3], (std::pair<int, float>{3, 5.0f}));
    EXPECT_TRUE(IsNoValue(Modem->PendingValues()[3]));

    request = Poll("");
    EXPECT_TRUE(IsNoValue(SingleAt(request, 3)));
}

TEST_F(SerialCommands, ReplyLengthDecidesHowManyValuesAreHandled)
{
    const struct {
        std::size_t Bytes, Values;
    } cases[] = {{0, 0}, {7, 1}, {40, 10}, {48, 12}, {256, 60}};
    for (const auto& c : cases) {
        Params.clear();
        Poll(std::string(c.Bytes, '\x01'));
        EXPECT_EQ(Params.size(), c.Values) << c.Bytes << " bytes";
    }
}

TEST_F(SerialCommands, ParamCountSetsTheRequestLength)
{
    Modem->ParamCount = 0;
    // The request carries ParamCount values of 4 bytes each, so a count of 0 sends empty data.
    EXPECT_EQ(Poll(""), "");
    Modem->ParamCount = 3;
    EXPECT_EQ(Poll("").size(), 12u);
    Modem->ParamCount = 200;  // the tables hold 60
    // The request still carries 200 × 4 = 240 bytes.
    EXPECT_EQ(Poll("").size(), 240u);
}

TEST_F(SerialCommands, ParameterWrittenWhileOffTravelsInTheFirstRequestAfterSwitchingOn)
{
    Modem->SetEnabled(false);
    Modem->SetParam(7, 2.5f);
    Modem->SendParams();
    // While switched off, neither the write nor the poll puts anything on the device, not even an
    // offer.
    EXPECT_TRUE(Press.Silent());
    Modem->SetEnabled(true);
    Modem->SetParam(60, 1.0f);  // no such entry: ignored
    EXPECT_TRUE(Press.Silent());
    Modem->SendParams();
    EXPECT_EQ(SingleAt(Press.NextFrame().Data, 7), 2.5f);
}

TEST_F(SerialCommands, PollsNeverPileUpAndTheWaitingOneCarriesTheNewestTable)
{
    Modem->SetPollInterval(200);
    Modem->SendCommand("GeDi", "", false, false);
    Press.TakeOffer();
    Press.Ticks(14);  // seven polls while the press keeps quiet
    // However many polls fall due while GeDi waits for its ready, only one PaHa waits in the
    // queue.
    EXPECT_EQ(Modem->SendQueueCount(), 1);
    // A write while that PaHa waits queues nothing more; the waiting request carries the new value
    // when it goes out.
    Modem->SetParam(0, 9.0f);
    EXPECT_EQ(Modem->SendQueueCount(), 1);
    // The GeDi offer was already taken, so only the ready and the frame remain.
    Press.AcceptFrame(1);
    Press.Accept();
    const THostFrame poll = Press.NextFrame();
    EXPECT_EQ(poll.Command, "PaHa");
    EXPECT_EQ(SingleAt(poll.Data, 0), 9.0f);
}

TEST_F(SerialCommands, PollIntervalZeroDoesNotTick)
{
    // Interval 0 stops the poll; at 500 and 100 per tick the fifth tick polls, and the 40-byte
    // PaHa is offered as 4 blocks.
    Modem->SetPollInterval(0);
    Press.Ticks(50);
    EXPECT_TRUE(Press.Silent());
    Modem->SetPollInterval(500);
    Press.Ticks(5);
    EXPECT_EQ(Press.TakeOffer(), 4);
}

TEST_F(SerialCommands, DirectoryReplyFillsTheListOneEntryPerLine)
{
    int dirEvents = 0;
    Modem->OnDirReceived = [&](TObject*) { ++dirEvents; };
    Modem->SendCommand("GeDi", "", false, false);
    Press.NextFrame();
    // SDir is the directory reply: its data is split into lines, raised once through OnDirReceived
    // and not passed on to Received.
    Press.Answer(ReplyBytes("SDir", std::string("a\r\nb\nc")));
    EXPECT_EQ(Modem->DirList(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(dirEvents, 1);
    EXPECT_TRUE(Received.empty());
}

TEST_F(SerialCommands, DirectoryReplyReadsAllDataBeyondTheReplyText)
{
    std::string listing;
    for (int i = 0; i < 100; ++i)
        listing += "file" + std::to_string(i) + "\n";
    // The listing is longer than 255 bytes, so all 100 entries arriving shows the list is taken
    // from the frame data and not from the 255-byte reply text.
    ASSERT_GT(listing.size(), 255u);
    Modem->SendCommand("GeDi", "", false, false);
    Press.NextFrame();
    Press.Answer(ReplyBytes("SDir", listing));
    ASSERT_EQ(Modem->DirList().size(), 100u);
    EXPECT_EQ(Modem->DirList().back(), "file99");
}

TEST_F(SerialCommands, PortValueReplyRaisesItsThreeNumbers)
{
    std::vector<std::array<int, 3>> values;
    Modem->OnGetPortVal = [&](TObject*, std::uint16_t Mode, std::uint16_t Addr, std::uint16_t Value) {
        values.push_back({Mode, Addr, Value});
    };
    // A six-byte and a five-byte GePo reply; only the first holds three whole words.
    for (const std::string& data : {std::string("\x01\x00\x34\x12\xFF\x00", 6), std::string("\x01\x00\x34\x12\xFF", 5)}) {
        Modem->SendCommand("GeDi", "", false, false);
        Press.NextFrame();
        Press.Answer(ReplyBytes("GePo", data));
    }
    // The short reply reports nothing rather than numbers made up from missing bytes.
    EXPECT_EQ(values, (std::vector<std::array<int, 3>>{{1, 0x1234, 255}}));
}

TEST_F(SerialCommands, InformationReplyIsStoredAsText)
{
    Modem->SendCommand("GeDi", "", false, false);
    Press.NextFrame();
    // The data of a GeDi reply becomes the information text.
    Press.Answer(ReplyBytes("GeDi", "Press V2.1"));
    EXPECT_EQ(Modem->GeDiText(), "Press V2.1");
}

TEST_F(SerialCommands, ResetOrderDropsAllWorkAndAnswersFirst)
{
    const TempTree dir;
    const std::string local = dir.Path("in.bin");
    Modem->ReceiveFile("remote.bin", local);
    Modem->ReceiveFile("second.bin", dir.Path("second.bin"));  // waits as a job
    EXPECT_EQ(Press.NextFrame().Command, "InFR");
    // The press answers InFR with the count "    5", and the host's next frame carries that count
    // as its data.
    Press.Answer(ReplyBytes("InFR", "    5"));
    ASSERT_EQ(Press.NextFrame().Data, "    5");
    Modem->SendCommand("TrFi", "x", false, false);
    Modem->SendCommand("TrFi", "y", false, false);
    // Receive state 2, one queued job and two waiting TrFi frames are the work the reset must
    // drop.
    ASSERT_EQ(Modem->RecvState(), 2);
    ASSERT_EQ(Modem->JobCount(), 1);
    // A TRST from the press is the reset order: receive state and jobs drop to 0, and the host's
    // next frame is its own TRST with no data.
    Press.Answer(ReplyBytes("TRST", ""));
    EXPECT_EQ(Modem->RecvState(), 0);
    EXPECT_EQ(Modem->JobCount(), 0);
    const THostFrame answer = Press.NextFrame();
    EXPECT_EQ(answer.Command, "TRST");
    EXPECT_EQ(answer.Data, "");
    Press.Accept();
    EXPECT_FALSE(Press.TakeOffer());  // nothing else was left
    // The receive file was closed: a new receive can create it again.
    Modem->ReceiveFile("remote.bin", local);
    EXPECT_EQ(Press.NextFrame().Command, "InFR");
}

TEST_F(SerialCommands, ResetOrderAlsoEndsARunningSend)
{
    const TempTree dir;
    WriteText(dir.Path("out.bin"), std::string(5000, 's'));
    Modem->SendFile(dir.Path("out.bin"), "out.bin");
    // SendState is 2 while the InFT waits for the press.
    EXPECT_EQ(Modem->SendState(), 2);
    EXPECT_EQ(Press.NextFrame().Command, "InFT");
    // TRST as the press's answer to InFT ends the send as well.
    Press.Answer(ReplyBytes("TRST", ""));
    EXPECT_EQ(Modem->SendState(), 0);
    EXPECT_EQ(Press.NextFrame().Command, "TRST");
    Press.Accept();
    // With no close reply to wait for, a new send starts at once instead of becoming a job.
    Modem->SendFile(dir.Path("out.bin"), "again.bin");
    EXPECT_EQ(Modem->JobCount(), 0);
    const THostFrame start = Press.NextFrame();
    EXPECT_EQ(start.Command, "InFT");
    EXPECT_EQ(start.Data, "again.bin");
}
