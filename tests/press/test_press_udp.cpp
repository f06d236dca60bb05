/*
 * Exercises the press control's UDP link through a fixture that runs a virtual clock and a
 * loopback peer standing in for the press. FromPress sends the control a frame built from a class
 * byte, a second header byte, a code and a payload. NextToPress reads back what the control sent,
 * split into A, B, C and Payload. The tests pin down how code 1 frames switch the link to UDP, how
 * replies and short frames are decoded, and which calls put what on the wire. They also cover how
 * deferred actions and the poll run on later clock ticks.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "press/WireBytes.h"
#include "tests/support/AdvFrameWire.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/UdpPeer.h"
#include "tests/press/PressUdpFixture.h"

using testsupport::AdvFrame;
using testsupport::Bytes;
using testsupport::DecodeAdvFrame;
using testsupport::SettleLoopback;
using testsupport::UdpPeer;

namespace {

using namespace presstest;

// Builds the event order a complete data frame must raise: one "paramN" for each quantity index
// from 0 to QuantityCount-1, ascending, then a single "datain" last.
std::vector<std::string> TwentyParamsThenDataIn()
{
    std::vector<std::string> v;
    for (int i = 0; i < QuantityCount; ++i)
        v.push_back("param" + std::to_string(i));
    v.push_back("datain");
    return v;
}

// The first code 1 frame adopts the sending peer as press address only because UDPHostIP is still
// empty at that moment. The following test shows that a preset address is kept.
TEST_F(PressUdpFixture, TheFirstCode1FrameAdoptsTheSenderSwitchesToUdpAndSendsOneCode12OnTheNextTick)
{
    SendToPress();
    ASSERT_EQ(Control->UDPHostIP(), "");
    FromPress(0x81, 0x00, 0x01, Values(SampleSet()));

    EXPECT_EQ(Events, TwentyParamsThenDataIn());
    EXPECT_EQ(Control->UDPHostIP(), "127.0.0.2");
    EXPECT_EQ(Control->LinkMode(), lmUDP);
    for (int i = 0; i < QuantityCount; ++i)
        EXPECT_EQ(Control->GetQuantity(i), SampleSet()[i]) << i;
    EXPECT_TRUE(Press->Quiet(20));  // nothing is sent from inside the receive handler

    bool code12BeforeRefresh = false;
    // The handler inspects the outgoing frames at the moment the refresh fires. This proves that
    // the code 12 frame (class 0, code 0x0C, empty payload) has already left before the refresh
    // event.
    Control->OnStateCHanged = [&](TObject*) {
        auto f = NextToPress(0);
        code12BeforeRefresh = f && f->A == 0x00 && f->B == 0x00 && f->C == 0x0C && f->Payload.empty();
        Events.push_back("refresh");
    };
    Events.clear();
    // One tick runs the actions that the receive handler queued instead of sending them itself.
    Clock.Advance(1);
    EXPECT_TRUE(code12BeforeRefresh);
    EXPECT_EQ(Events, (std::vector<std::string>{"refresh"}));
    Clock.Advance(100);
    EXPECT_EQ(Events.size(), 1u);  // the deferred timer stops once nothing is pending
    EXPECT_TRUE(Press->Quiet(20));
}

TEST_F(PressUdpFixture, ALaterCode1FrameFromAnotherSenderSendsNoSecondCode12AndKeepsTheAddress)
{
    SendToPress();
    EnterUdpMode();
    UdpPeer otherPress(Port, "127.0.0.3");
    FromPress(0x81, 0x00, 0x01, Values(SampleSet()), &otherPress);
    EXPECT_EQ(Events, TwentyParamsThenDataIn());
    Clock.Advance(10);
    EXPECT_EQ(Control->UDPHostIP(), "127.0.0.2");
    EXPECT_EQ(Control->FUDP->RemoteHost(), "127.0.0.3");
    EXPECT_TRUE(Press->Quiet(20));
}

TEST_F(PressUdpFixture, TheFirstCode1FrameKeepsAPressAddressAlreadySet)
{
    Control->SetUDPHostIP("192.0.2.77");
    FromPress(0x81, 0x00, 0x01, Values(SampleSet()));
    EXPECT_EQ(Control->UDPHostIP(), "192.0.2.77");
    EXPECT_EQ(Control->LinkMode(), lmUDP);
}

// 0x55 in the second header byte changes neither decoding nor the switch to UDP mode.
TEST_F(PressUdpFixture, HeaderByte1IsIgnored)
{
    FromPress(0x81, 0x55, 0x01, Values(SampleSet()));
    EXPECT_EQ(Control->LinkMode(), lmUDP);
    EXPECT_EQ(Events, TwentyParamsThenDataIn());
}

TEST_F(PressUdpFixture, ACode2FrameBeforeAnyCode1IsDecodedButLeavesTheModeAtNone)
{
    SendToPress();
    FromPress(0x81, 0x00, 0x02, Values(SampleSet()));
    EXPECT_EQ(Events, TwentyParamsThenDataIn());
    EXPECT_EQ(Control->LinkMode(), lmNone);
    EXPECT_EQ(Control->UDPHostIP(), "");
    // Even with a destination set, SetParam in none mode puts nothing on the wire within five
    // ticks.
    Control->SetParam(qp, 5.0f);
    Clock.Advance(5);
    EXPECT_TRUE(Press->Quiet(20));
}

// Class 0x81 frames with codes other than 1 and 2 store no quantity and switch no mode, yet still
// raise the data-in event.
TEST_F(PressUdpFixture, OtherCodesOfClass81RaiseOnlyOnPressDataIn)
{
    FromPress(0x81, 0x00, 0x05, Values(SampleSet()));
    EXPECT_EQ(Events, (std::vector<std::string>{"datain"}));
    EXPECT_EQ(Control->GetQuantity(1), 0.0f);
    EXPECT_EQ(Control->LinkMode(), lmNone);
}

TEST_F(PressUdpFixture, AReplyOfCode0DSetsQuantity4AndTheReplyNumberWithoutAnyEvent)
{
    // Bytes 0x01 0x02 give reply number 258 (1*256+2). The last four bytes, 00 00 80 3F, are the
    // little-endian single 1.0, which is stored as quantity qSX.
    FromPress(0x82, 0x00, 0x0D, Bytes({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_EQ(Control->GetQuantity(qSX), 1.0f);
    EXPECT_EQ(Control->ReplyValueNr(), 258);
    EXPECT_TRUE(Events.empty());
}

TEST_F(PressUdpFixture, AReplyTooShortForItsValueIsIgnored)
{
    // Seven bytes leave the value one byte short, so neither the quantity nor the reply number
    // changes.
    FromPress(0x82, 0x00, 0x0D, Bytes({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x80}));
    EXPECT_EQ(Control->GetQuantity(qSX), 0.0f);
    EXPECT_EQ(Control->ReplyValueNr(), 0);
}

TEST_F(PressUdpFixture, FramesOfOtherClassesOrCodesAreIgnored)
{
    // Each frame is wrong in a different way: class 0x83, class 0x82 with code 1, and class 0x00
    // with the reply code.
    FromPress(0x83, 0x00, 0x01, Values(SampleSet()));
    FromPress(0x82, 0x00, 0x01, Bytes({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x80, 0x3F}));
    FromPress(0x00, 0x00, 0x0D, Bytes({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x80, 0x3F}));
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Control->LinkMode(), lmNone);
    EXPECT_EQ(Control->GetQuantity(qSX), 0.0f);
}

TEST_F(PressUdpFixture, AShortDataFrameHandsOnOnlyTheValuesItHoldsWhole)
{
    auto set = SampleSet();
    // Three whole values (12 bytes) plus two bytes of the fourth are handed on as quantities 0 to
    // 2 only. The partial fourth value must not overwrite qp.
    std::string payload = Values(set, 3);
    payload += Bytes({0x00, 0x00});  // half of quantity 3
    Control->ParamReceived(nullptr, qp, 77.0f);
    Events.clear();
    FromPress(0x81, 0x00, 0x02, payload);
    EXPECT_EQ(Events, (std::vector<std::string>{"param0", "param1", "param2", "datain"}));
    EXPECT_EQ(Control->GetQuantity(qs), set[2]);
    EXPECT_EQ(Control->GetQuantity(qp), 77.0f);  // left as it was

    Events.clear();
    // An empty code 1 payload still raises data-in and still switches the link to UDP.
    FromPress(0x81, 0x00, 0x01, "");
    EXPECT_EQ(Events, (std::vector<std::string>{"datain"}));
    EXPECT_EQ(Control->LinkMode(), lmUDP);
}

TEST_F(PressUdpFixture, AnErrorInTheOwnersHandlerStopsTheLinkAndIsReportedAsSuch)
{
    Control->OnParamChanged = [](TObject*, std::int32_t nr, float) {
        if (nr == 5)
            throw std::runtime_error("owner failed");
    };
    // The throw at quantity 5 disables reception and is reported. Quantity 5 was stored before its
    // handler ran, while 6 and later never arrive.
    FromPress(0x81, 0x00, 0x02, Values(SampleSet()));
    EXPECT_FALSE(Control->FUDP->Enabled());
    EXPECT_EQ(Reports, std::vector<std::string>{"UDP reception stopped until the next start: owner failed"});
    EXPECT_EQ(Control->GetQuantity(5), SampleSet()[5]);
    EXPECT_EQ(Control->GetQuantity(6), 0.0f);  // the rest of the frame was dropped
    // The value handler itself is not left busy.
    Control->ParamReceived(nullptr, 6, 1.0f);
    EXPECT_EQ(Control->GetQuantity(6), 1.0f);
}

TEST_F(PressUdpFixture, SendSXValueSendsTheReturnedValueWhateverTheModeAndEnabled)
{
    SendToPress();
    Control->SetEnabled(false);
    ASSERT_EQ(Control->LinkMode(), lmNone);
    // The payload is 0x01, then the number as a little-endian 32-bit integer, then the value as a
    // little-endian single. Here that is 7 and 1.0.
    Control->SendSXValue(7, 1.0f);
    auto f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->A, 0x82);
    EXPECT_EQ(f->B, 0x01);
    EXPECT_EQ(f->C, 0x0D);
    EXPECT_EQ(f->Payload, Bytes({0x01, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}));
    // -2 travels in two's complement as FE FF FF FF, and -0.5 as 00 00 00 BF.
    Control->SendSXValue(-2, -0.5f);
    f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Payload, Bytes({0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xBF}));
}

TEST_F(PressUdpFixture, NothingGoesToThePressWhileTheDestinationIsEmpty)
{
    // Without SendToPress the destination stays empty, so neither the SX value nor the polls reach
    // the press.
    Control->SendSXValue(7, 1.0f);
    Clock.Advance(4000);  // two polls
    EXPECT_TRUE(Press->Quiet(20));
}

TEST_F(PressUdpFixture, SendParamUDPSendsTheNumberAndItsStoredValue)
{
    SendToPress();
    Control->ParamReceived(nullptr, qp, 50.0f);
    // Code 3 carries one number byte and then the stored single: 50.0 is 00 00 48 42.
    Control->SendParamUDP(3);
    auto f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->A, 0x00);
    EXPECT_EQ(f->B, 0x00);
    EXPECT_EQ(f->C, 0x03);
    EXPECT_EQ(f->Payload, Bytes({0x03, 0x00, 0x00, 0x48, 0x42}));
}

TEST_F(PressUdpFixture, InUdpModeSetParamSendsOnlyQuantities0And3)
{
    SendToPress();
    EnterUdpMode();
    // qVR is stored but not sent. qStatusWord goes out as number 0 with 5.0 encoded as 00 00 A0
    // 40.
    Control->SetParam(qVR, 2.0f);
    EXPECT_TRUE(Press->Quiet(20));
    EXPECT_EQ(Control->GetQuantity(qVR), 2.0f);
    Control->SetParam(qStatusWord, 5.0f);
    auto f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->C, 0x03);
    EXPECT_EQ(f->Payload, Bytes({0x00, 0x00, 0x00, 0xA0, 0x40}));
}

TEST_F(PressUdpFixture, ThePollGoesOutEvery2000MsWithTheSameFourDigitText)
{
    SendToPress();
    Clock.Advance(1998);  // 1999 ms since construction
    EXPECT_TRUE(Press->Quiet(20));
    // The poll fires at 2000 ms after construction and then every 2000 ms. Its four ASCII digits
    // repeat unchanged.
    Clock.Advance(1);
    auto first = NextToPress();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->A, 0x00);
    EXPECT_EQ(first->B, 0x00);
    EXPECT_EQ(first->C, 0x0B);
    ASSERT_EQ(first->Payload.size(), 4u);
    for (char ch : first->Payload)
        EXPECT_TRUE(ch >= '0' && ch <= '9');
    Clock.Advance(1999);
    EXPECT_TRUE(Press->Quiet(20));
    Clock.Advance(1);
    auto second = NextToPress();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Payload, first->Payload);
}

TEST_F(PressUdpFixture, ParameterPollingIntervalSetsThePollInUdpAndNoneModes)
{
    EXPECT_EQ(Control->ParameterPollingInterval(), 0);
    SendToPress();
    // The interval reads 0 until set. After setting it to 500, a frame appears after 500 ticks and
    // again after the next 500.
    Control->SetParameterPollingInterval(500);
    Clock.Advance(500);
    EXPECT_TRUE(NextToPress());
    Clock.Advance(500);
    EXPECT_TRUE(NextToPress());
    EXPECT_EQ(Control->ParameterPollingInterval(), 500);
}

TEST_F(PressUdpFixture, EnabledWithoutInterfaceUDPAllowedStopsReceivingButNotThePoll)
{
    SendToPress();
    Control->SetInterfaceUDPAllowed(false);
    EXPECT_FALSE(Control->FUDP->Enabled());
    // This datagram arrives while reception is off. It is only read one tick after reception is
    // allowed again, which then yields all 20 params.
    Press->SendTo(Port, BuildAdvFrame(0x81, 0x00, 0x02, Values(SampleSet())));
    Clock.Advance(2000);
    EXPECT_EQ(CountParams(), 0);
    EXPECT_TRUE(NextToPress());  // the poll
    Control->SetInterfaceUDPAllowed(true);
    Clock.Advance(1);
    EXPECT_EQ(CountParams(), 20);
}

TEST_F(PressUdpFixture, DeferredActionsRunInTheirFixedOrderOnTheNextTick)
{
    SendToPress();
    Control->OnStateCHanged = [this](TObject*) { Events.push_back("refresh"); };
    // The three requested actions run in a fixed order on the next tick: the D frame (code 4,
    // payload "d"), then code 12, then the refresh. The caption stays empty.
    Control->RequestAction(paRefresh | paSendCode12 | paSendD);
    EXPECT_TRUE(Press->Quiet(20));
    Clock.Advance(1);
    auto first = NextToPress();
    auto second = NextToPress();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->C, 0x04);
    EXPECT_EQ(first->Payload, "d");
    EXPECT_EQ(second->C, 0x0C);
    EXPECT_EQ(Events, (std::vector<std::string>{"refresh"}));
    EXPECT_EQ(Control->Caption(), "");
}

TEST_F(PressUdpFixture, SpeedTravelsAsQuantity3OnlyInSpeedModeAndWithin0To100)
{
    SendToPress();
    EnterUdpMode();
    // 150 lies outside 0 to 100, so it is kept as the speed but never sent.
    Control->SetSpeed(150);
    EXPECT_EQ(Control->Speed(), 150);
    EXPECT_TRUE(Press->Quiet(20));

    Control->SetControlActive(true);
    // While control is active the speed reads as before and nothing is sent. The 40 is still
    // remembered for when control is released.
    Control->SetSpeed(40);
    EXPECT_EQ(Control->Speed(), 150);
    EXPECT_TRUE(Press->Quiet(20));

    Control->SetControlActive(false);  // back to speed mode: the last speed, 40, goes out
    EXPECT_EQ(Control->Speed(), 40);
    auto f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->C, 0x03);
    // 40.0 goes out as quantity 3, encoded as 00 00 20 42.
    EXPECT_EQ(f->Payload, Bytes({0x03, 0x00, 0x00, 0x20, 0x42}));
    EXPECT_TRUE(Press->Quiet(20));
}

TEST_F(PressUdpFixture, DestPortZeroAtStartChangesNothingAndAChangeReachesTheLink)
{
    // The control is owned by Owner, so the fixture's owner frees it along with the others.
    TPressControlD* fresh = new TPressControlD(&Owner);
    fresh->SetDestPort(0);
    EXPECT_EQ(fresh->FUDP->DestPort(), 0);
    fresh->SetDestPort(2233);
    EXPECT_EQ(fresh->FUDP->DestPort(), 2233);
    // 2233 is 0x08B9, and the link holds its two bytes swapped as 0xB908.
    EXPECT_EQ(fresh->FUDP->DestPortNet(), 0xB908);
}

// Destroying the owner must also free the control's link and every timer. The later Advance then
// runs with no timer left to fire.
TEST(PressControlTimers, TheOwnerFreesThePressControlWithItsLinkAndTimers)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    {
        TComponent owner{nullptr};
        new TPressControlD(&owner);
        clock.Advance(3000);
    }
    EXPECT_EQ(clock.ActiveTimers(), 0u);
    clock.Advance(3000);
}

}  // namespace
