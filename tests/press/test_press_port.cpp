#include <gtest/gtest.h>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "press/WireBytes.h"
#include "tests/support/AdvFrameWire.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/UdpPeer.h"

// These bind fixed ports (4464, 2233); the test area holds a resource lock on each.
namespace {

TEST(PressPort, PortValBindsTheLow16BitsOfTheValue)
{
    ScopedEnv bind(TNetCom::BindAddressVariable, "127.0.0.1");
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* control = new TPressControlD(&owner);
    control->SetPortVal(70000);
    EXPECT_EQ(control->PortVal(), 4464);
    EXPECT_EQ(control->FUDP->NetCom().BoundPort(), 4464);
}

// The relay's own set-up: both ports 2233, a press on 127.0.0.2:2233 beside it, the press
// address learnt from the first data frame and then used as the destination.
TEST(PressPort, ThePressOnItsFixedPortPairsAndIsPolled)
{
    ScopedEnv bind(TNetCom::BindAddressVariable, "127.0.0.1");
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* control = new TPressControlD(&owner);
    control->SetUDPHostIP("");
    control->SetDestPort(2233);
    control->SetEnabled(false);
    control->SetPortVal(2233);
    control->SetInterfaceUDPAllowed(true);
    control->SetEnabled(true);
    ASSERT_TRUE(control->FUDP->Enabled());

    testsupport::UdpPeer press(2233, "127.0.0.2");
    std::string values;
    for (int i = 0; i < QuantityCount; ++i)
        AppendSingleLE(values, i == 1 ? 12.5f : 0.0f);
    press.SendTo(2233, BuildAdvFrame(0x81, 0x00, 0x01, values));
    testsupport::SettleLoopback();
    clock.Advance(1);
    EXPECT_EQ(control->QuantityText(1), "F[kN]:12.5");
    ASSERT_EQ(control->UDPHostIP(), "127.0.0.2");

    // The deferred code-12 message has not run yet; it now finds the destination set.
    control->FUDP->DestHost = control->UDPHostIP();
    clock.Advance(2000);
    for (std::uint8_t code : {0x0C, 0x0B}) {
        auto d = press.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Port, 2233);
        auto f = testsupport::DecodeAdvFrame(d->Bytes);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->C, code);
    }
}

}  // namespace
