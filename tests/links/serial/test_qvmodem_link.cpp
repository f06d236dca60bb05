// The serial link component against a pseudo-terminal playing the press, on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/Timer.h"
#include "serial_link_fixture.h"

namespace {
using SerialLink = SerialLinkFixture;
}  // namespace

TEST(SerialLinkSetUp, ConstructionOpensTheDeviceAndLeavesTheLinkOff)
{
    TSerialPress press;
    // Construction opens the device, which the press fixture has linked as dev/ttyAMA0 under its
    // board root.
    TQVModem modem(nullptr);
    EXPECT_FALSE(modem.Enabled());
    EXPECT_TRUE(modem.LinkTimer()->Running());  // until the owner writes Enabled
    EXPECT_FALSE(modem.ParamTimer()->Running());
    EXPECT_EQ(modem.PortName(), "/dev/ttyAMA0");
    EXPECT_TRUE(modem.HasPort());
    EXPECT_EQ(modem.ParamCount, 10);
    EXPECT_EQ(modem.TimeOutScale(), 1);
    EXPECT_FALSE(modem.Connected());
    for (float v : modem.PendingValues()) {
        std::uint8_t b[4];
        SingleToLE(v, b);
        EXPECT_EQ(b[0] & b[1] & b[2] & b[3], 0x7F);
    }
    // The device is left in raw mode: with ICANON clear, bytes pass without waiting for a line
    // end.
    EXPECT_EQ(press.Terminal.SlaveAttributes().c_lflag & ICANON, 0u);

    // As the press control sets it up: the poll runs, the link stays off and sends nothing.
    modem.SetPollInterval(200);
    // Switching off stops the link timer but leaves the poll timer running at 200.
    modem.SetEnabled(false);
    EXPECT_FALSE(modem.LinkTimer()->Running());
    EXPECT_TRUE(modem.ParamTimer()->Running());
    EXPECT_EQ(modem.ParamTimer()->Interval(), 200u);
    modem.SetParam(3, 5.0f);
    modem.SendCommand("GeDi", "", false, false);
    // Twenty-five polls fall due in these 50 ticks, yet nothing is written or queued and the state
    // text stays empty.
    press.Ticks(50);
    EXPECT_TRUE(press.Silent());
    EXPECT_EQ(modem.SendQueueCount(), 0);
    EXPECT_EQ(modem.StateText(), "");
}

TEST(SerialLinkSetUp, ConstructionWithoutTheDeviceFailsWithTheOpenError)
{
    TempTree board;
    // The board root points at an empty tree, so no device is found under it.
    ScopedEnv root("BRISOLEX_BOARD_ROOT", board.Root());
    TComponent owner(nullptr);
    try {
        new TQVModem(&owner);
        FAIL() << "construction succeeded";
    } catch (const Exception& e) {
        // The error text names the requested path, not the one under the board root.
        EXPECT_STREQ(e.what(), "Cannot open UART file </dev/ttyAMA0> for reading and writing.");
    }
    EXPECT_EQ(owner.ComponentCount(), 0);  // the partly built link left its owner
}

TEST_F(SerialLink, AcceptedFrameEndsTheExchange)
{
    Modem->SendCommand("GeDi", "", false, false);
    const THostFrame frame = Press.NextFrame();
    EXPECT_EQ(frame.Command, "GeDi");
    // Wire is the frame as the press read it, compared byte for byte with a freshly built one.
    EXPECT_EQ(frame.Wire, FrameBytes("GeDi", ""));
    Press.Accept();
    EXPECT_EQ(Modem->LinkState(), 0);
    // Each finished exchange reports the port name, a colon and its result as the state text.
    EXPECT_EQ(States, (std::vector<std::string>{"/dev/ttyAMA0:CRC OK"}));
    // A lone accepted exchange raises "complete", then "state", then "connect" as the press
    // becomes connected.
    EXPECT_EQ(Events, (std::vector<std::string>{"complete", "state", "connect"}));
    EXPECT_TRUE(Modem->Connected());
}

TEST_F(SerialLink, OfferGoesOutAtOnceAndFrameOnlyAfterReady)
{
    std::string data(40, 'x');
    Modem->SendCommand("SeTP", data, false, false);
    // The 40-byte SeTP frame is 64 bytes, so its offer 06 04 FB goes out at once.
    EXPECT_EQ(Press.Terminal.Receive(3), (Bytes{0x06, 0x04, 0xFB}));
    Press.Ticks(3);
    EXPECT_TRUE(Press.Silent());  // no frame without the press's ready
    // AcceptFrame(4) sends the ready and reads a four-block frame.
    const THostFrame frame = Press.AcceptFrame(4);
    EXPECT_EQ(frame.Wire.size(), 64u);
    EXPECT_EQ(frame.Data, data);
}

TEST_F(SerialLink, FramesHandedOverDuringAnExchangeWaitAndGoOutInOrder)
{
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendCommand("TrFi", "1", false, false);
    Modem->SendCommand("TrFi", "2", false, false);
    // GeDi is on the line; the two TrFi frames wait in the send queue.
    EXPECT_EQ(Modem->SendQueueCount(), 2);
    EXPECT_EQ(Press.NextFrame().Command, "GeDi");
    Press.Accept();
    // The state text still counts both waiting frames; the head went out, nothing completed.
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:Block[2]CRC OK");
    // No "complete" yet while frames still wait; it follows only the last accepted one.
    EXPECT_EQ(Events, (std::vector<std::string>{"state", "connect"}));
    EXPECT_EQ(Modem->SendQueueCount(), 1);
    EXPECT_EQ(Press.NextFrame().Data, "1");
    Press.Accept();
    EXPECT_EQ(Press.NextFrame().Data, "2");
    Press.Accept();
    EXPECT_EQ(Events.back(), "complete");
}

TEST_F(SerialLink, AtFrontFrameOvertakesWaitingFrames)
{
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendCommand("TrFi", "1", false, false);
    Modem->SendCommand("TrFi", "2", false, false);
    // The last argument true places SeCS ahead of the waiting frames, though not ahead of the GeDi
    // already on the line.
    Modem->SendCommand("SeCS", "3", false, true);
    std::vector<std::string> order;
    for (const auto& f : Press.AcceptAll())
        order.push_back(f.Command + f.Data);
    EXPECT_EQ(order, (std::vector<std::string>{"GeDi", "SeCS3", "TrFi1", "TrFi2"}));
}

TEST_F(SerialLink, ReplyAnnouncementAndFrameInOneTickAreHandledInOrder)
{
    Modem->SendParams();
    EXPECT_EQ(Press.NextFrame().Command, "PaHa");
    // Announcement, complement and reply frame arrive together and are all read within one tick.
    Press.Terminal.Send(ReplyBytes("PaHa", Singles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
    Press.Ticks(1);
    ASSERT_EQ(Params.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Params[static_cast<std::size_t>(i)].first, i);
        EXPECT_EQ(Params[static_cast<std::size_t>(i)].second, static_cast<float>(i + 1));
    }
    // REC is reported when the reply is announced and CRC OK once its frame checks good.
    EXPECT_EQ(States, (std::vector<std::string>{"/dev/ttyAMA0:REC", "/dev/ttyAMA0:CRC OK"}));
    EXPECT_TRUE(Modem->Connected());
    EXPECT_EQ(Modem->LinkState(), 0);
}

TEST_F(SerialLink, ReplyWithWrongCheckOrStartByteIsDroppedAndTheFrameOfferedAgain)
{
    for (int variant = 0; variant < 2; ++variant) {
        Modem->SendCommand("Xcmd", "", false, false);
        Press.NextFrame();
        const bool connected = Modem->Connected();
        // ReplyBytes puts 09, count and complement first, so the frame's start byte is at index 3
        // and its check text at 4 to 8.
        Bytes reply = ReplyBytes("GeDi", "text");
        if (variant == 0)
            reply[3 + 5] ^= 0x01;  // last digit of the check text
        else
            reply[3] = 0x03;  // start byte, outside the check value
        Press.Answer(reply);
        // A bad reply frame is dropped and the host offers its frame again; the text, the
        // connected flag and the state texts stay as they were, with only REC reported.
        EXPECT_EQ(Press.TakeOffer(), 1) << variant;
        EXPECT_EQ(Modem->GeDiText(), "");
        EXPECT_EQ(Modem->Connected(), connected);
        EXPECT_EQ(States, (std::vector<std::string>{"/dev/ttyAMA0:REC"}));
        // The same frame comes again; this time the press accepts it.
        Press.AcceptFrame(1);
        Press.Accept();
        States.clear();
    }
}

TEST_F(SerialLink, ReplyWhoseLengthRunsPastItsFrameIsNotHandedOn)
{
    Modem->SendCommand("Xcmd", "", false, false);
    Press.NextFrame();
    Bytes reply = ReplyBytes("GeDi", "abcd");
    // The length field sits at frame offsets 10 and 11, after the three announcement bytes.
    reply[3 + 10] = 0x10;  // length 0x1004 in a frame of one block
    reply[3 + 11] = 0x04;
    Press.Answer(reply);
    EXPECT_EQ(Modem->GeDiText(), "");
    // As with a bad check, the reply never reaches the GeDi text and the frame is offered again.
    EXPECT_EQ(Press.TakeOffer(), 1);
}

TEST_F(SerialLink, NoInputForFifteenTicksOffersTheSameFrameAgain)
{
    Modem->SendCommand("GeDi", "", false, false);
    Press.AcceptAll();  // connected
    Events.clear();
    Modem->SendCommand("InFT", "name", false, false);
    // The InFT offer goes out at once, and the 15-tick wait for the ready starts with it.
    const Bytes offer = Press.Terminal.Receive(3);
    Press.Ticks(10);
    Press.Terminal.Send({0x55});  // an unexpected byte: its tick does not count
    Press.Ticks(5);
    // Ten ticks plus five, one of them not counted, make only 14 toward the 15.
    EXPECT_TRUE(Press.Silent());
    Press.Ticks(1);
    EXPECT_EQ(Press.Terminal.Receive(3), offer);
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:No response from receiver");
    EXPECT_FALSE(Modem->Connected());
    EXPECT_EQ(Events, (std::vector<std::string>{"state"}));
    // The repeated offer carries the very same frame.
    EXPECT_EQ(Press.AcceptFrame(1).Wire, FrameBytes("InFT", "name"));
}

TEST_F(SerialLink, TimeOutsInTheirStatesWithTheirMessages)
{
    const struct {
        Bytes PressSends;
        int Ticks;
        const char* Msg;
    } cases[] = {
        {{}, 60, "No CRC"},
        {{0x09}, 3, "Unknown blocksize"},
        {{0x09, 0x01}, 3, "Unknown Blocksize"},
        {{0x09, 0x01, 0xFE}, 3, "No answer"},
        {{0x09, 0x01, 0xFE, 0x02, 0x20}, 3, "No data"},
    };
    for (const auto& c : cases) {
        Modem->SendCommand("GeDi", "", false, false);
        Press.NextFrame();
        if (!c.PressSends.empty())
            Press.Answer(c.PressSends);
        // One tick short of the time-out nothing is written; the next tick offers the one-block
        // GeDi again.
        Press.Ticks(c.Ticks - 1);
        EXPECT_TRUE(Press.Silent()) << c.Msg;
        Press.Ticks(1);
        EXPECT_EQ(Press.TakeOffer(), 1) << c.Msg;
        EXPECT_EQ(States.back(), std::string("/dev/ttyAMA0:") + c.Msg);
        // The repeated frame is accepted so the next row starts from an idle link.
        Press.AcceptFrame(1);
        Press.Accept();
    }
}

TEST_F(SerialLink, TimeOutScaleMultipliesEveryTimeOut)
{
    // Scale 2 doubles the 15-tick wait for the ready to 30.
    Modem->SetTimeOutScale(2);
    Modem->SendCommand("GeDi", "", false, false);
    Press.TakeOffer();
    Press.Ticks(29);
    EXPECT_TRUE(Press.Silent());
    Press.Ticks(1);
    EXPECT_EQ(Press.TakeOffer(), 1);

    Modem->SetTimeOutScale(0);
    Press.AcceptFrame(1);  // arms "No CRC" with scale 0
    // Scale 0 gives a one-tick wait, so the very next tick offers again.
    Press.Ticks(1);
    EXPECT_EQ(Press.TakeOffer(), 1);
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:No CRC");
}

TEST_F(SerialLink, RepeatsWithoutLimitAndWithoutGrowing)
{
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SetPollInterval(200);
    Press.Terminal.Receive(3);
    // A press that never answers: an hour of offers, one every 15 ticks, with the poll
    // ticking all the while.
    Bytes offers;
    for (int minute = 0; minute < 60; ++minute) {
        Press.Ticks(600);
        const Bytes more = Press.Terminal.ReceiveAll(5);
        offers.insert(offers.end(), more.begin(), more.end());
    }
    const Bytes rest = Press.Terminal.ReceiveAll(50);
    offers.insert(offers.end(), rest.begin(), rest.end());
    // 60 × 600 = 36000 ticks at one offer per 15 ticks give 2400 offers of three bytes, each for
    // the one-block GeDi.
    ASSERT_EQ(offers.size(), 3u * 2400);
    for (std::size_t i = 0; i < offers.size(); i += 3)
        ASSERT_EQ(Bytes(offers.begin() + static_cast<long>(i), offers.begin() + static_cast<long>(i + 3)), (Bytes{0x06, 0x01, 0xFE}));
    EXPECT_EQ(Modem->SendQueueCount(), 1);  // the one waiting "PaHa", kept up to date
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:No response from receiver");
}

TEST_F(SerialLink, WrongComplementLeavesTheLinkIdleUntilItsTimeOut)
{
    Modem->SendCommand("GeDi", "", false, false);
    Press.NextFrame();
    // The complement of 02 would be FD; 00 is wrong, so the link goes idle but keeps the
    // announcement's time-out.
    Press.Answer({0x09, 0x02, 0x00});
    EXPECT_EQ(Modem->LinkState(), 0);
    // The verdict was lost, so the frame is still out: one handed over now waits behind it.
    Modem->SendCommand("SeCS", "abcd", false, false);
    EXPECT_EQ(Modem->SendQueueCount(), 1);
    // The three-tick "Unknown Blocksize" wait ends on the third tick, and GeDi is offered again
    // before the waiting SeCS.
    Press.Ticks(2);
    EXPECT_TRUE(Press.Silent());
    Press.Ticks(1);
    ASSERT_FALSE(States.empty());
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:Unknown Blocksize");
    EXPECT_EQ(Press.NextFrame().Command, "GeDi");
    Press.Accept();
    EXPECT_EQ(Press.NextFrame().Command, "SeCS");
    Press.Accept();
    EXPECT_FALSE(Press.TakeOffer());
}

TEST_F(SerialLink, AnnouncementOfZeroBlocksIsTreatedAsAWrongComplement)
{
    Modem->SendCommand("GeDi", "", false, false);
    Press.NextFrame();
    Bytes noise(600, 0x41);
    Press.Answer({0x09, 0x00, 0xFF});
    // The 600 A bytes after the refused announcement are not collected; the frame is offered again
    // after the usual three ticks.
    Press.Answer(noise);
    EXPECT_EQ(Modem->LinkState(), 0);
    Press.Ticks(3);
    EXPECT_EQ(States.back(), "/dev/ttyAMA0:Unknown Blocksize");
    EXPECT_EQ(Press.TakeOffer(), 1);
}

TEST_F(SerialLink, LongReplyArrivesOverManyTicksOf250Bytes)
{
    Modem->SendCommand("ReFi", "    1", false, false);
    Press.NextFrame();
    const std::string block(4068, 'b');
    // 4068 data bytes make a 4080-byte frame, and with the three announcement bytes the press
    // sends 4083.
    const Bytes reply = ReplyBytes("Abcd", block);
    Press.Terminal.Send(reply);
    Press.Ticks(16);  // 4000 of the 4083 bytes
    EXPECT_TRUE(Received.empty());
    // The seventeenth tick reads the last 83 bytes and completes the reply.
    Press.Ticks(1);
    ASSERT_EQ(Received.size(), 1u);
    // The handler gets at most 255 bytes of the data as the reply text.
    EXPECT_EQ(Received[0].second, block.substr(0, 255));
}

TEST_F(SerialLink, UnhandledReplyGoesToOnCommandReceivedThenOnReceive)
{
    std::vector<std::string> offered;
    bool take = false;
    Modem->OnCommandReceived = [&](TObject*, const std::string& Cmd, const std::string& Param) {
        offered.push_back(Cmd + ":" + Param);
        // Returning true tells the link the reply was taken, so it is not passed on to OnReceive.
        return take;
    };
    const std::string longText(300, 'z');
    for (bool answer : {false, true}) {
        take = answer;
        Modem->SendCommand("GeDi", "", false, false);
        Press.NextFrame();
        Press.Answer(ReplyBytes("paha", longText));  // case matters: not the parameter exchange
    }
    // Both replies reach OnCommandReceived with the text cut to 255 bytes; only the refused first
    // one goes on to OnReceive.
    EXPECT_EQ(offered, (std::vector<std::string>{"paha:" + longText.substr(0, 255), "paha:" + longText.substr(0, 255)}));
    ASSERT_EQ(Received.size(), 1u);  // the second was taken by OnCommandReceived
    EXPECT_EQ(Received[0].first, "paha");
    EXPECT_EQ(Received[0].second.size(), 255u);
    EXPECT_TRUE(Params.empty());
}

TEST_F(SerialLink, ErrorInAHandlerStillEndsTheExchange)
{
    std::vector<std::string> reports;
    // Handler errors go to this exception report instead of escaping the tick; the old report is
    // put back afterwards.
    const TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    Modem->OnReceive = [](TObject*, const std::string&, const std::string&) { throw Exception("handler failed"); };
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendCommand("TrFi", "next", false, false);
    Press.NextFrame();
    Press.Answer(ReplyBytes("Abcd", ""));
    SetExceptionReport(old);
    EXPECT_EQ(reports, (std::vector<std::string>{"handler failed"}));
    // Although the handler threw, the exchange ended and the waiting TrFi goes out.
    EXPECT_EQ(Press.NextFrame().Data, "next");
}

TEST_F(SerialLink, ConnectedFlagEventsOnChangeOnly)
{
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendCommand("GeDi", "", false, false);
    Press.AcceptAll();
    // Two accepted exchanges raise "connect" once, when the flag first turns true.
    EXPECT_EQ(Events, (std::vector<std::string>{"state", "connect", "complete"}));
    Events.clear();
    Modem->SendCommand("GeDi", "", false, false);
    // The time-out after fifteen ticks raises "state" for its message.
    Press.Ticks(15);
    EXPECT_EQ(Events, (std::vector<std::string>{"state"}));
}

TEST_F(SerialLink, SwitchingOffKeepsWaitingFramesAndTheExchange)
{
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendParams();
    Press.NextFrame();
    // Switching off with GeDi on the line stops the link timer, so the 10 verdict on the device
    // stays unread and the PaHa stays queued.
    Modem->SetEnabled(false);
    EXPECT_FALSE(Modem->LinkTimer()->Running());
    Press.Terminal.Send({0x10});
    Press.Ticks(100);
    EXPECT_EQ(Modem->SendQueueCount(), 1);
    Modem->SetEnabled(true);
    // After switching on, the first tick reads the waiting verdict and the PaHa goes out next.
    Press.Ticks(1);
    const THostFrame poll = Press.NextFrame();
    EXPECT_EQ(poll.Command, "PaHa");
}

TEST_F(SerialLink, SameDeviceNameDoesNotReopenAndAnUnopenableOneLeavesNoPort)
{
    Modem->SendCommand("GeDi", "", false, false);
    EXPECT_EQ(Press.TakeOffer(), 1);
    // Reopening would discard the waiting "ready"; the same name keeps the device as it is.
    Press.Terminal.Send({0x06});
    Modem->SetPortName("/dev/ttyAMA0");
    Press.Ticks(1);
    // The ready sent before SetPortName is still read, so the frame follows it.
    EXPECT_EQ(Press.Terminal.Receive(16), FrameBytes("GeDi", ""));

    try {
        Modem->SetPortName("/nonexistent/tty");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot open UART file </nonexistent/tty> for reading and writing.");
    }
    // The new name is kept although opening failed, and there is no port until a name that opens
    // is set.
    EXPECT_EQ(Modem->PortName(), "/nonexistent/tty");
    EXPECT_FALSE(Modem->HasPort());
    Press.Ticks(100);  // ticks and re-offers without a port do no harm
    Modem->SetPortName("/dev/ttyAMA0");
    EXPECT_TRUE(Modem->HasPort());
}

TEST_F(SerialLink, FramesThatCannotBeBuiltAreDropped)
{
    // A seven-letter command, a two-letter command and 4069 data bytes, one more than fits, each
    // break a frame rule, and none is offered.
    Modem->SendFrame("TooLong", "", 0, false, false);
    Modem->SendFrame("Ab", "", 0, false, false);
    const std::string big(4069, 'x');
    Modem->SendFrame("TrFi", big.data(), 4069, false, false);
    EXPECT_TRUE(Press.Silent());
    EXPECT_EQ(Modem->LinkState(), 0);
}

TEST_F(SerialLink, AStateHandlerErrorAtTheEndOfAnExchangeDoesNotStopTheLink)
{
    std::vector<std::string> reports;
    const TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    // This handler throws at the end of each exchange; the report set above receives the error.
    Modem->OnStateChanged = [](TObject*) { throw Exception("state handler failed"); };
    Modem->SendCommand("GeDi", "", false, false);
    Modem->SendCommand("TrFi", "next", false, false);
    Press.NextFrame();
    Press.Accept();
    EXPECT_EQ(reports, (std::vector<std::string>{"state handler failed"}));
    // The exchange has ended all the same: the waiting frame goes out and the press counts
    // as connected.
    EXPECT_EQ(Press.NextFrame().Data, "next");
    EXPECT_TRUE(Modem->Connected());
    Press.Accept();
    EXPECT_EQ(Modem->LinkState(), 0);
    SetExceptionReport(old);
}

TEST_F(SerialLink, AStateHandlerErrorAtATimeOutStillOffersTheFrameAgain)
{
    std::vector<std::string> reports;
    const TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    Modem->SendCommand("GeDi", "", false, false);
    Press.AcceptAll();
    Modem->OnStateChanged = [](TObject*) { throw Exception("state handler failed"); };
    Modem->SendCommand("InFT", "name", false, false);
    EXPECT_EQ(Press.TakeOffer(), 1);
    // At the time-out the state handler throws, yet the frame is offered again and Connected is
    // cleared.
    Press.Ticks(15);
    EXPECT_EQ(reports, (std::vector<std::string>{"state handler failed"}));
    EXPECT_EQ(Press.TakeOffer(), 1);
    EXPECT_FALSE(Modem->Connected());
    // Only one report for the one time-out, and the next one comes 15 ticks later.
    Press.Ticks(14);
    EXPECT_EQ(reports.size(), 1u);
    Press.Ticks(1);
    EXPECT_EQ(Press.TakeOffer(), 1);
    SetExceptionReport(old);
}

TEST_F(SerialLink, AConnectHandlerErrorAtATimeOutStillOffersTheFrameAgain)
{
    std::vector<std::string> reports;
    const TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    Modem->SendCommand("GeDi", "", false, false);
    Press.AcceptAll();  // connected
    // This handler throws when the time-out clears Connected, yet the frame is still offered
    // again.
    Modem->OnConnectStateChanged = [](TObject*) { throw Exception("connect handler failed"); };
    Modem->SendCommand("InFT", "name", false, false);
    EXPECT_EQ(Press.TakeOffer(), 1);
    Press.Ticks(15);
    EXPECT_EQ(reports, (std::vector<std::string>{"connect handler failed"}));
    EXPECT_FALSE(Modem->Connected());
    EXPECT_EQ(Press.TakeOffer(), 1);
    SetExceptionReport(old);
}
