#include <gtest/gtest.h>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "tests/support/ScopedEnv.h"

namespace {

// Binds the fixed port 4464; the test area holds a resource lock on it.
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

}  // namespace
