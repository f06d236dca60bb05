/*
 * Tests a ZORB UDP link on loopback, driven by a virtual clock. A datagram sent to the link waits
 * in its socket until a clock tick, and each tick reads one datagram, and only one whose source
 * port equals the link's local port number. Each good advanced frame raises OnAdvDataIn, and each
 * framing error raises OnError with ErrorType set for the duration of the call. A throwing data
 * handler drops the rest of its datagram, switches polling off through Enabled while Active stays
 * true, and is reported once. Sending needs a bound socket and a dotted destination address. The
 * polling timer shares the link's owner, and either can be freed first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "links/udp/ZORB_UDP.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/links/udp_component/LinkFixture.h"
#include "tests/support/AdvFrameWire.h"
#include "tests/support/UdpPeer.h"

using testsupport::Bytes;
using testsupport::DecodeAdvFrame;
using testsupport::SettleLoopback;
using testsupport::UdpPeer;

namespace {

TEST_F(LinkFixture, AFrameFromTheOwnPortRaisesOnAdvDataInWithHeaderPayloadAndSender)
{
    // The payload holds an AA, so the frame is stuffed on the wire. The datagram is read only when
    // the clock advances one tick.
    FromPress(Frame(0x81, 0x00, 0x01, Bytes({0x00, 0xAA, 0x01})));
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].A, 0x81);
    EXPECT_EQ(Frames[0].C, 0x01);
    EXPECT_EQ(Frames[0].Payload, Bytes({0x00, 0xAA, 0x01}));
    EXPECT_EQ(Frames[0].Host, "127.0.0.2");
}

TEST_F(LinkFixture, AnEmptyPayloadFrameOfElevenBytesIsReceivedLikeAnyOther)
{
    const std::string frame = Frame(0x81, 0x00, 0x05, "");
    // Eleven bytes are 2 for the start marker, 3 header bytes, 2 length bytes, 2 check bytes and 2
    // for the end marker.
    ASSERT_EQ(frame.size(), 11u);
    FromPress(frame);
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Payload, "");
}

TEST_F(LinkFixture, ADatagramFromAnotherSourcePortChangesNothingNotEvenRemoteHost)
{
    UdpPeer stranger(0, "127.0.0.3");
    // The stranger's source port differs from the link's local port number, so the source-port
    // filter must drop the datagram before RemoteHost or the receive state is touched.
    ASSERT_NE(stranger.Port(), Port);
    stranger.SendTo(Port, Frame(0x81, 0x00, 0x01, "x"));
    SettleLoopback();
    Clock.Advance(1);
    EXPECT_TRUE(Frames.empty());
    EXPECT_EQ(Link->RemoteHost(), "");
    // The receive state saw none of it: the press's next frame is taken whole.
    FromPress(Frame(0x81, 0x00, 0x02, "y"));
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Payload, "y");
}

TEST_F(LinkFixture, ADatagramWithoutACompleteFrameStillSetsRemoteHost)
{
    FromPress("no frame here");
    Clock.Advance(1);
    EXPECT_TRUE(Frames.empty());
    // RemoteHost is set by any datagram that passes the source-port filter, whether or not it
    // holds a frame.
    EXPECT_EQ(Link->RemoteHost(), "127.0.0.2");
}

TEST_F(LinkFixture, ASecondSetLocalPortKeepsTheSocketSwitchesOffAndFiltersOnTheNewNumber)
{
    UdpPeer other(0, "127.0.0.3");
    const std::uint16_t newPort = other.Port();
    // The second call leaves the socket bound to the old number, switches polling off, and moves
    // only the source-port filter to newPort.
    Link->SetLocalPort(newPort);
    EXPECT_FALSE(Link->Enabled());
    EXPECT_EQ(Link->GetLocalPort(), newPort);
    EXPECT_EQ(Link->NetCom().BoundPort(), Port);

    Link->SetEnabled(true);
    FromPress(Frame(0x81, 0x00, 0x01, "old"));  // source port Port: now filtered out
    Clock.Advance(1);
    EXPECT_TRUE(Frames.empty());
    // The filter now expects newPort as the source port, while the socket still listens on Port.
    other.SendTo(Port, Frame(0x81, 0x00, 0x01, "new"));  // source port newPort, to the old socket
    SettleLoopback();
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Payload, "new");
    EXPECT_EQ(Frames[0].Host, "127.0.0.3");
}

// What a data handler throws, and the reason the report gives for it.
struct HandlerError {
    const char* Name;
    void (*Throw)();
    const char* Reason;
};

// Googletest calls PrintTo to print a parameter, so failures show only the case name.
void PrintTo(const HandlerError& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class HandlerErrors : public LinkFixture, public ::testing::WithParamInterface<HandlerError> {};

TEST_P(HandlerErrors, DropTheRestSwitchOffAndAreReportedOnceTheLinkIsOff)
{
    const HandlerError& c = GetParam();
    Link->SetActive(true);
    int calls = 0;
    Link->OnAdvDataIn = [&](TObject*) {
        ++calls;
        c.Throw();
    };
    // A report may run a loop of its own: by then the link must be off.
    bool offWhenReported = false;
    SetExceptionReport([&](const std::string& m) {
        offWhenReported = !Link->Enabled();
        Reports.push_back(m);
    });
    // Both frames sit in one datagram, so the second one shows whether the rest of the datagram
    // was dropped after the first handler call threw.
    FromPress(Frame(0x81, 0x00, 0x01, "a") + Frame(0x81, 0x00, 0x01, "b"));
    Clock.Advance(1);
    EXPECT_EQ(calls, 1);  // the second frame of the datagram was dropped
    EXPECT_FALSE(Link->Enabled());
    EXPECT_TRUE(Link->Active());
    EXPECT_EQ(Reports, std::vector<std::string>{std::string("UDP reception stopped until the next start: ") + c.Reason});
    EXPECT_TRUE(offWhenReported);

    // Active already reads true, so writing it again does not restart polling. A second
    // press on the same port number tells by RemoteHost whether its datagram was read.
    UdpPeer secondPress(Port, "127.0.0.3");
    Link->SetActive(true);
    secondPress.SendTo(Port, "later");
    SettleLoopback();
    Clock.Advance(10);
    EXPECT_EQ(Link->RemoteHost(), "127.0.0.2");

    // Only Enabled brings polling back; the waiting datagram is then read.
    Link->SetEnabled(true);
    Clock.Advance(1);
    EXPECT_EQ(Link->RemoteHost(), "127.0.0.3");
    // "later" holds no frame, so reading it raises no data handler call.
    EXPECT_EQ(calls, 1);
}

// Each instance is named after its case, so the tests appear as StdException and NoStdException.
INSTANTIATE_TEST_SUITE_P(
    Thrown, HandlerErrors,
    ::testing::Values(HandlerError{"StdException", [] { throw std::runtime_error("handler failed"); }, "handler failed"},
                      // Something that is no std::exception has no text of its own to give.
                      HandlerError{"NoStdException", [] { throw 7; }, "Unknown error"}),
    [](const ::testing::TestParamInfo<HandlerError>& Info) { return std::string(Info.param.Name); });

TEST_F(LinkFixture, ActiveActsOnlyOnAChangeAndEnabledFalseStopsPollingUnderIt)
{
    Link->SetActive(true);
    Link->SetActive(true);
    EXPECT_TRUE(Link->Active());
    Link->SetEnabled(false);
    EXPECT_TRUE(Link->Active());
    FromPress(Frame(0x81, 0x00, 0x01, "x"));
    Clock.Advance(20);
    // With Enabled false under an unchanged Active, the frame waits in the socket for all 20
    // ticks.
    EXPECT_TRUE(Frames.empty());
    Link->SetActive(false);
    Link->SetActive(true);  // a real change starts the timer again
    Clock.Advance(1);
    EXPECT_EQ(Frames.size(), 1u);
}

TEST_F(LinkFixture, ThreeWaitingDatagramsAreReadOnThreeTicks)
{
    for (const char* p : {"1", "2", "3"})
        Press->SendTo(Port, Frame(0x81, 0x00, 0x01, p));
    SettleLoopback();
    for (std::size_t tick = 1; tick <= 3; ++tick) {
        Clock.Advance(1);
        ASSERT_EQ(Frames.size(), tick);
        EXPECT_EQ(Frames.back().Payload, std::to_string(tick));
    }
    // Once the three datagrams are read, further ticks find nothing more.
    Clock.Advance(5);
    EXPECT_EQ(Frames.size(), 3u);
}

TEST_F(LinkFixture, SendingWorksWhilePollingIsStopped)
{
    Link->SetEnabled(false);
    PointAtPress();
    Link->SendAdvData(0x01, 0x02, 0x03, "abc");
    auto d = Press->Receive();
    ASSERT_TRUE(d);
    // These are the same wire bytes as the advanced frame "abc" that the receive tests decode.
    EXPECT_EQ(d->Bytes, Bytes({0xAA, 0x81, 0x01, 0x02, 0x03, 0x61, 0x62, 0x63, 0x00, 0x03, 0x63, 0x00, 0xAA, 0xFF}));
    // The datagram leaves from the link's own port number, so the press's filter pairing works
    // both ways.
    EXPECT_EQ(d->Port, Port);
}

TEST_F(LinkFixture, NothingIsSentWhileDestHostIsEmptyOrNotADottedAddress)
{
    Link->SetDestPort(Port);
    for (const char* host : {"", "localhost", "127.0.0", "0.0.0.0", "127.0.0.2:2233"}) {
        Link->DestHost = host;
        Link->SendAdvData(0x00, 0x00, 0x0B, "0000");
    }
    EXPECT_TRUE(Press->Quiet());
    Link->DestHost = "127.0.0.2";
    Link->SendAdvData(0x00, 0x00, 0x0B, "0000");
    auto d = Press->Receive();
    ASSERT_TRUE(d);
    auto f = DecodeAdvFrame(d->Bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->C, 0x0B);
    EXPECT_EQ(f->Payload, "0000");
    // Exactly one datagram was sent, by the valid host.
    EXPECT_TRUE(Press->Quiet());
}

TEST_F(LinkFixture, SendAdvBufferWithSizeZeroSendsAnEmptyPayload)
{
    PointAtPress();
    // A null buffer with size zero is accepted and gives the 11-byte empty-payload frame.
    Link->SendAdvBuffer(0x00, 0x00, 0x0C, nullptr, 0);
    auto d = Press->Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Bytes, Bytes({0xAA, 0x81, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xFF}));
}

TEST_F(LinkFixture, DestPortIsKeptInBothByteOrders)
{
    Link->SetDestPort(2233);
    EXPECT_EQ(Link->DestPort(), 2233);
    // 2233 is 0x08B9. DestPortNet holds the same number in network byte order, which reads as
    // 0xB908 on a little-endian host.
    EXPECT_EQ(Link->DestPortNet(), 0xB908);
}

TEST_F(LinkFixture, OnErrorSeesTheKindAndErrorTypeReadsNoErrorAfterwards)
{
    std::vector<zorb_ErrorType> kinds;
    Link->OnError = [&](TObject*) {
        kinds.push_back(Link->ErrorType);
        // RemoteHost is already set from the datagram when the error hook runs.
        EXPECT_EQ(Link->RemoteHost(), "127.0.0.2");
    };
    FromPress(Bytes({0xAA, 0xFF}));  // an end marker with no open frame
    Clock.Advance(1);
    EXPECT_EQ(kinds, (std::vector<zorb_ErrorType>{zorb_BatchWrong}));
    // ErrorType is back to NoError once the hook returns.
    EXPECT_EQ(Link->ErrorType, zorb_NoError);
    EXPECT_TRUE(Link->Enabled());  // framing errors stop nothing
}

TEST_F(LinkFixture, AFrameSplitOverTwoDatagramsBetweenAnEscapeAndItsCodeIsOneFrame)
{
    const std::string frame = Frame(0x81, 0x00, 0x01, "split");
    // The first datagram stops on the AA of the end marker, so the pending escape must last until
    // the next tick's datagram supplies FF.
    FromPress(frame.substr(0, frame.size() - 1));  // ends in the AA of the end marker
    Clock.Advance(1);
    EXPECT_TRUE(Frames.empty());
    FromPress(frame.substr(frame.size() - 1));
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].Payload, "split");
}

TEST_F(LinkFixture, ADataHandlerMaySendThroughTheLinkWhileItsDatagramIsProcessed)
{
    PointAtPress();
    // The handler sends a reply from inside the receive loop for each frame.
    Link->OnAdvDataIn = [this](TObject*) {
        Frames.push_back({Link->Header[0], Link->Header[1], Link->Header[2], "", ""});
        Link->SendAdvData(0x00, 0x00, 0x0C, "");
    };
    FromPress(Frame(0x81, 0x00, 0x01, "a") + Frame(0x81, 0x00, 0x02, "b"));
    Clock.Advance(1);
    ASSERT_EQ(Frames.size(), 2u);
    // Sending from inside the handler left the receive state alone, so the second frame's header
    // still reads C = 02.
    EXPECT_EQ(Frames[1].C, 0x02);  // sending left the receive state alone
    for (int i = 0; i < 2; ++i) {
        auto d = Press->Receive();
        ASSERT_TRUE(d);
        auto f = DecodeAdvFrame(d->Bytes);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->C, 0x0C);
    }
}

// Reaches the link's error hook the way the receive state does.
struct ErrorProbe : TZORB_UDP {
    using TZORB_UDP::TZORB_UDP;
    // Report calls DoError with a chosen kind, so the error path can be driven without any
    // datagram.
    void Report(zorb_ErrorType Kind) { DoError(Kind); }
};

TEST(LinkErrors, NoErrorRaisesNoEventAndAThrowingHandlerStillResetsTheKind)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* link = new ErrorProbe(&owner);
    int events = 0;
    link->OnError = [&](TObject*) {
        ++events;
        throw std::runtime_error("error handler");
    };
    // zorb_NoError raises no event.
    link->Report(zorb_NoError);
    EXPECT_EQ(events, 0);
    EXPECT_THROW(link->Report(zorb_ChecksumWrong), std::runtime_error);
    EXPECT_EQ(events, 1);
    // The handler's exception propagates, yet ErrorType is reset to NoError anyway.
    EXPECT_EQ(link->ErrorType, zorb_NoError);
}

TEST(LinkLifetime, ALinkDestroyedBeforeItsTimerLeavesATimerThatNeverTicksIntoIt)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* link = new TZORB_UDP(&owner);
    link->SetActive(true);
    // The polling timer is a second component of the same owner.
    ASSERT_EQ(owner.ComponentCount(), 2);  // the link and its polling timer
    delete link;
    ASSERT_EQ(owner.ComponentCount(), 1);
    // Once the link is deleted, the timer is the owner's only component.
    auto* timer = dynamic_cast<TTimer*>(owner.Components()[0]);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->Running());
    timer->SetEnabled(false);
    timer->SetEnabled(true);  // even switched on again it has nothing to call
    // Advancing the clock must not call into the deleted link.
    clock.Advance(50);
}

TEST(LinkLifetime, ATimerFreedFirstLeavesALinkThatStillSwitches)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* link = new TZORB_UDP(&owner);
    // Index 1 is the polling timer, created after the link, so it is deleted before the link here.
    delete owner.Components()[1];
    link->SetEnabled(true);
    link->SetActive(true);
    clock.Advance(10);
    EXPECT_TRUE(link->Enabled());
}

TEST(LinkLifetime, ALinkWithoutAnOwnerFreesItsOwnTimer)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    auto* link = new TZORB_UDP(nullptr);
    // A timer is active as soon as the link is created.
    EXPECT_EQ(clock.ActiveTimers(), 1u);  // polling runs from creation
    delete link;
    // Without an owner, deleting the link also deletes its timer.
    EXPECT_EQ(clock.ActiveTimers(), 0u);
    clock.Advance(10);
}

TEST(LinkLifetime, TheOwnerFreesLinkAndTimerTogether)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    {
        TComponent owner{nullptr};
        new TZORB_UDP(&owner);
    }
    // Once the owner goes out of scope, no timer is left active.
    EXPECT_EQ(clock.ActiveTimers(), 0u);
}

TEST(LinkLifetime, ALinkWithoutASocketPollsAndSendsNothing)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    // No local port is ever set, so the link has no socket to send from or poll.
    auto* link = new TZORB_UDP(&owner);
    UdpPeer peer;
    link->DestHost = "127.0.0.1";
    link->SetDestPort(peer.Port());
    link->SendAdvData(1, 2, 3, "x");
    clock.Advance(5);
    EXPECT_TRUE(peer.Quiet());
    EXPECT_FALSE(link->Enabled());
}

TEST(LinkLifetime, APortThatCannotBeBoundLeavesTheLinkOff)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    ScopedEnv bind(TNetCom::BindAddressVariable, "127.0.0.1");
    // The holder keeps the port bound on the same address, so the link's own bind fails.
    UdpPeer holder(0, "127.0.0.1");
    TComponent owner{nullptr};
    auto* link = new TZORB_UDP(&owner);
    link->SetLocalPort(holder.Port());
    EXPECT_FALSE(link->Enabled());
    // The failed bind leaves the link switched off and its network object uninitialized.
    EXPECT_FALSE(link->NetCom().Initialized());
}

}  // namespace
