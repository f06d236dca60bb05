/*
 * Tests the press control's quantity table without any link. Values arrive through ParamReceived
 * or SetParam. The status and flag words are decoded, R, A and v are derived, display texts are
 * formatted, and values arriving during another are dropped. QuantityFixture records each
 * OnParamChanged and OnTestExit in order, so a test can check both the stored values and the exact
 * sequence of events raised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"

namespace {

// A test exit is recorded with Nr -1 and Value 0. PrintTo lets gtest print mismatching events
// readably.
struct Event {
    std::string Kind;
    std::int32_t Nr;
    float Value;
    bool operator==(const Event&) const = default;
    friend void PrintTo(const Event& e, std::ostream* os) { *os << e.Kind << "(" << e.Nr << ", " << e.Value << ")"; }
};

// A press control on the virtual clock that records its events in order.
struct QuantityFixture : ::testing::Test {
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    TComponent Owner{nullptr};
    TPressControlD* Press = new TPressControlD(&Owner);
    std::vector<Event> Events;

    void SetUp() override
    {
        // Receive passes a null sender, yet the event must name the control itself as its sender.
        Press->OnParamChanged = [this](TObject* sender, std::int32_t nr, float v) {
            EXPECT_EQ(sender, Press);
            Events.push_back({"param", nr, v});
        };
        Press->OnTestExit = [this](TObject*) { Events.push_back({"testexit", -1, 0}); };
    }
    // Feeds a value the same way a decoded frame does, through ParamReceived.
    void Receive(std::int32_t nr, float v) { Press->ParamReceived(nullptr, nr, v); }
};

TEST_F(QuantityFixture, ConstructionLeavesL0AndS0At100AndTheFlagsAtTheirStartValues)
{
    // L0 and s0 start at 100, so the divisors of the derived quantities are nonzero from
    // construction on.
    EXPECT_EQ(Press->GetQuantity(qL0), 100.0f);
    EXPECT_EQ(Press->GetQuantity(qs0), 100.0f);
    EXPECT_EQ(Press->GetQuantity(qp), 0.0f);
    EXPECT_FALSE(Press->IsPress());
    EXPECT_FALSE(Press->IsDrivingBack());
    EXPECT_FALSE(Press->RemoteControlable);
    EXPECT_EQ(Press->CrossheadPossible(), chpIsPossible);
    EXPECT_EQ(Press->ToolsDrivingMode(), tdmCloseUp);
    EXPECT_EQ(Press->SignFactorF(), 1.0f);
    EXPECT_EQ(Press->SignFactors(), 1.0f);
    EXPECT_EQ(Press->Speed(), 0);
    EXPECT_FALSE(Press->ControlActive());
    EXPECT_EQ(Press->DefaultSpeedSwitch(), 20);
}

TEST_F(QuantityFixture, StatusWord35IsStoredAs3AndTheTestExitComesBeforeTheParamEvent)
{
    // 35 is 32+2+1. Bits 0 and 1 give up and down, bit 5 gives the test exit and is not kept, so 3
    // is stored.
    Receive(0, 35.0f);
    EXPECT_EQ(Events, (std::vector<Event>{{"testexit", -1, 0}, {"param", 0, 3.0f}}));
    EXPECT_EQ(Press->GetQuantity(0), 3.0f);
    EXPECT_TRUE(Press->DriveUp());
    EXPECT_TRUE(Press->DriveDown());
    EXPECT_FALSE(Press->DriveStop());
    EXPECT_TRUE(Press->Test_Exit());
    EXPECT_FALSE(Press->IsInTest());
}

// One row per received status word: the value expected to be stored, and the four flags. Up
// follows bit 0 and down follows bit 1. Stop holds when both are clear, and exit follows bit 5 of
// the received value.
struct StatusCase {
    float Value;
    float Stored;
    bool Up, Down, Stop, Exit;
};

TEST_F(QuantityFixture, StatusWordDecodingTable)
{
    const StatusCase cases[] = {
        {65568.0f, 0.0f, false, false, true, true},      // bits 16 and 5: only bits 0-15 kept
        {65536.0f, 65536.0f, false, false, true, false}, // bit 16 alone stays
        {0.5f, 0.0f, false, false, true, false},         // half to even: 0
        {1.5f, 2.0f, false, true, false, false},         // half to even: 2
        {2.5f, 2.0f, false, true, false, false},
        {1.0f, 1.0f, true, false, false, false},
        {0.0f, 0.0f, false, false, true, false},
        {-1.0f, 65503.0f, true, true, false, true},      // every bit set: bit 5 ends the test
    };
    // Every row must end with a param event carrying the stored value. A testexit event comes
    // before it exactly when bit 5 was set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        Events.clear();
        Receive(0, c.Value);
        EXPECT_EQ(Press->GetQuantity(0), c.Stored);
        EXPECT_EQ(Press->DriveUp(), c.Up);
        EXPECT_EQ(Press->DriveDown(), c.Down);
        EXPECT_EQ(Press->DriveStop(), c.Stop);
        EXPECT_EQ(Press->Test_Exit(), c.Exit);
        ASSERT_FALSE(Events.empty());
        EXPECT_EQ(Events.back(), (Event{"param", 0, c.Stored}));
        EXPECT_EQ(Events.size(), c.Exit ? 2u : 1u);
    }
}

TEST_F(QuantityFixture, AStatusWordThatIsNoNumberCountsAsZero)
{
    for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
        // NaN and both infinities are stored as 0, which reads as stop without a test exit.
        Receive(0, v);
        EXPECT_EQ(Press->GetQuantity(0), 0.0f);
        EXPECT_TRUE(Press->DriveStop());
        EXPECT_FALSE(Press->Test_Exit());
    }
    Receive(0, 1e30f);  // beyond 64 bits: saturates, every low bit set
    EXPECT_TRUE(Press->Test_Exit());
    // 0xFFDF is all sixteen low bits with bit 5 removed.
    EXPECT_EQ(Press->GetQuantity(0), static_cast<float>(0xFFDF));
}

TEST_F(QuantityFixture, ForceAndTravelDeriveRAndA)
{
    // With s0 still 100 and L0 set to 50, F 10 gives R 100 and s 5 gives A 10. This matches
    // F*1000/s0 and s*100/L0.
    Press->SetParam(qL0, 50.0f);
    Receive(qF, 10.0f);
    Receive(qs, 5.0f);
    EXPECT_EQ(Press->GetQuantity(qR), 100.0f);
    EXPECT_EQ(Press->GetQuantity(qA), 10.0f);
    // Derived values are written without an event of their own.
    EXPECT_EQ(Events, (std::vector<Event>{{"param", qF, 10.0f}, {"param", qs, 5.0f}}));
}

TEST_F(QuantityFixture, VaDerivesV)
{
    Press->SetParam(qL0, 50.0f);
    // With L0 at 50, a VA of 20 yields v 10, and VA itself is stored unchanged.
    Receive(qVA, 20.0f);
    EXPECT_EQ(Press->GetQuantity(qv), 10.0f);
    EXPECT_EQ(Press->GetQuantity(qVA), 20.0f);
}

TEST_F(QuantityFixture, TravelLeavesRAndAAloneWhileTheirDivisorIsZero)
{
    Receive(qR, 7.0f);
    Receive(qA, 8.0f);
    Receive(qs0, 0.0f);  // received values are stored as they are, 0 included
    Receive(qL0, 0.0f);
    Receive(qF, 10.0f);
    Receive(qs, 5.0f);
    EXPECT_EQ(Press->GetQuantity(qR), 7.0f);
    EXPECT_EQ(Press->GetQuantity(qA), 8.0f);
    Receive(qVA, 20.0f);
    EXPECT_EQ(Press->GetQuantity(qv), 0.0f);
}

struct FlagsCase {
    float Value;
    bool IsPress, RemoteControlable, DrivingBack;
    TCrossheadPossible Crosshead;
    TToolsDrivingMode Tools;
};

// Bit 0 sets driving back. A 3 in bits 3 and 4 clears IsPress (8) and remote control (16). A 6 in
// bits 1 and 2 marks the crosshead as not possible and the tools closing down. The stored value
// stays unrounded, one event is raised, and both sign factors remain 1.
TEST_F(QuantityFixture, FlagsWordDecodingTable)
{
    const FlagsCase cases[] = {
        {8.0f, false, true, false, chpIsPossible, tdmCloseUp},
        {16.0f, true, false, false, chpIsPossible, tdmCloseUp},
        {7.0f, true, true, true, chpNotPossible, tdmCloseDown},
        {0.0f, true, true, false, chpIsPossible, tdmCloseUp},
        {31.0f, false, false, true, chpNotPossible, tdmCloseDown},
        {6.5f, true, true, false, chpNotPossible, tdmCloseDown},  // rounds to 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        Events.clear();
        Receive(qInfoFlags, c.Value);
        EXPECT_EQ(Press->GetQuantity(qInfoFlags), c.Value);
        EXPECT_EQ(Events, (std::vector<Event>{{"param", qInfoFlags, c.Value}}));
        EXPECT_EQ(Press->IsPress(), c.IsPress);
        EXPECT_EQ(Press->RemoteControlable, c.RemoteControlable);
        EXPECT_EQ(Press->IsDrivingBack(), c.DrivingBack);
        EXPECT_EQ(Press->CrossheadPossible(), c.Crosshead);
        EXPECT_EQ(Press->ToolsDrivingMode(), c.Tools);
        EXPECT_EQ(Press->SignFactorF(), 1.0f);
        EXPECT_EQ(Press->SignFactors(), 1.0f);
    }
}

TEST_F(QuantityFixture, AValueArrivingDuringAnotherIsDroppedWithoutTrace)
{
    // The nested Receive for 5 comes while 3 is still being handled. It is neither stored nor
    // reported.
    Press->OnParamChanged = [this](TObject*, std::int32_t nr, float v) {
        Events.push_back({"param", nr, v});
        if (nr == 3)
            Receive(5, 9.0f);
    };
    Receive(3, 1.0f);
    EXPECT_EQ(Events, (std::vector<Event>{{"param", 3, 1.0f}}));
    EXPECT_EQ(Press->GetQuantity(5), 0.0f);
}

TEST_F(QuantityFixture, AfterAHandlerThrowsTheNextValueIsHandled)
{
    Press->OnParamChanged = [](TObject*, std::int32_t nr, float) {
        if (nr == 3)
            throw std::runtime_error("handler");
    };
    // The handler's exception reaches the caller after the value was stored. The guard against
    // nested values is released, so the next value is handled.
    EXPECT_THROW(Receive(3, 1.0f), std::runtime_error);
    EXPECT_EQ(Press->GetQuantity(3), 1.0f);
    Receive(5, 2.0f);
    EXPECT_EQ(Press->GetQuantity(5), 2.0f);
}

TEST_F(QuantityFixture, NumbersOutsideTheTableAreIgnored)
{
    // Only numbers 0 to 19 are in the table. Numbers outside it are not stored, raise no event,
    // and format to an empty text.
    Receive(-1, 1.0f);
    Receive(20, 1.0f);
    Press->SetParam(20, 1.0f);
    Press->SetParam(-7, 1.0f);
    EXPECT_TRUE(Events.empty());
    EXPECT_EQ(Press->GetQuantity(20), 0.0f);
    EXPECT_EQ(Press->GetQuantity(-1), 0.0f);
    EXPECT_EQ(Press->QuantityText(20), "");
    EXPECT_EQ(Press->QuantityValueText(1.0f, -1), "");
}

struct TextCase {
    std::int32_t Nr;
    float Value;
    const char* Text;
};

TEST_F(QuantityFixture, DisplayTexts)
{
    // Texts are name, unit, colon and value, with a fixed number of decimals per quantity. Small
    // negatives round to an unsigned 0.0 or 0, the largest single prints all its digits, and NaN
    // and infinities print as words.
    const TextCase cases[] = {
        {1, 12.5f, "F[kN]:12.5"},
        {2, 1.23456f, "s[mm]:1.235"},
        {0, 3.0f, "ST[ ]:3"},
        {16, 2.0f, "FDir[]:2.0"},
        {8, 12.5f, "R[N/mm\"]:12.50"},
        {12, 3.0f, "v     [mm/min]:3.0"},
        {4, -0.04f, "SX[mm2]:0.0"},
        {4, -0.06f, "SX[mm2]:-0.1"},
        {1, 12345678.0f, "F[kN]:12345678.0"},
        {0, -0.4f, "ST[ ]:0"},
        {7, 5.0f, "Inf[-]:5"},
        {5, 1.005f, "VR[Ns/mm2]:1.00"},  // the single lies just below 1.005
        {19, 3.4028235e38f, "Border[]:340282346638528859811704183484516925440.0"},
        {1, std::numeric_limits<float>::quiet_NaN(), "F[kN]:NaN"},
        {1, std::numeric_limits<float>::infinity(), "F[kN]:Inf"},
        {1, -std::numeric_limits<float>::infinity(), "F[kN]:-Inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Press->QuantityValueText(c.Value, c.Nr), c.Text);
    }
}

TEST_F(QuantityFixture, QuantityTextReadsTheTableAndValueTextLeavesItAlone)
{
    // QuantityText formats the stored value, whereas QuantityValueText formats the given value and
    // leaves the table untouched.
    Receive(1, 12.5f);
    EXPECT_EQ(Press->QuantityText(1), "F[kN]:12.5");
    EXPECT_EQ(Press->QuantityValueText(7.0f, 1), "F[kN]:7.0");
    EXPECT_EQ(Press->GetQuantity(1), 12.5f);
}

TEST_F(QuantityFixture, SetParamReplacesAnL0OrS0OfZeroOrLessBy100InTableAndBlock)
{
    // Unlike a received value, an L0 or s0 of zero or less set here becomes 100. For L0 this
    // applies both in the table and at OffsetL0 of the test parameter block.
    Press->SetParam(qL0, 0.0f);
    EXPECT_EQ(Press->GetQuantity(qL0), 100.0f);
    EXPECT_EQ(Press->TestParameters().Single(TTestParameterBlock::OffsetL0), 100.0f);
    Press->SetParam(qs0, -3.0f);
    EXPECT_EQ(Press->GetQuantity(qs0), 100.0f);
    Press->SetParam(qL0, 60.0f);
    EXPECT_EQ(Press->GetQuantity(qL0), 60.0f);
    EXPECT_EQ(Press->TestParameters().Single(TTestParameterBlock::OffsetL0), 60.0f);
}

TEST_F(QuantityFixture, SetParamRaisesTheZeroEventsOnlyForAZero)
{
    int f = 0, s = 0;
    Press->OnSetFZero = [&](TObject*) { ++f; };
    Press->OnSetsZero = [&](TObject*) { ++s; };
    // 0.5 raises nothing; only an F or s of exactly 0 raises its zero event, once each.
    Press->SetParam(qF, 0.5f);
    Press->SetParam(qF, 0.0f);
    Press->SetParam(qs, 0.0f);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(s, 1);
}

}  // namespace
