// The test-parameter block: every property at its byte offset, the derived properties and the
// block's transfer as the UDP message of code 5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/press/PressUdpFixture.h"

namespace {

using namespace presstest;

// Copies the control's test-parameter block into a string, so a test can compare it with a Bytes
// expectation or cut out a field at its offset with substr.
std::string BlockBytes(const TPressControlD& Control)
{
    const auto& bytes = Control.TestParameters().Bytes;
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(PressUdpFixture, TheBlockAsConstructedTravelsAsCode5WithL0AndS0Of100)
{
    SendToPress();
    EnterUdpMode();
    Control->TransferTestParameter();
    // NextToPress gives an optional frame; the ASSERT_TRUE stops the test before the empty case is
    // dereferenced.
    auto f = NextToPress();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->A, 0x00);
    EXPECT_EQ(f->B, 0x00);
    EXPECT_EQ(f->C, 0x05);
    // A freshly constructed block holds L0 and S0 as 100.0f, little-endian 00 00 C8 42, at offsets
    // 0 and 4. The other 40 bytes of the 48-byte block are all zero.
    EXPECT_EQ(f->Payload, Bytes({0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0xC8, 0x42}) + std::string(40, '\0'));
}

TEST_F(PressUdpFixture, EveryPropertyLiesAtItsOffsetInTheBlockOnTheWire)
{
    SendToPress();
    EnterUdpMode();
    TPressControlD& c = *Control;
    c.SetTest_L0(1.0f);
    c.SetTest_S0(2.0f);
    c.SetTest_VRSetPoint(3.0f);
    c.SetTest_VKSetPoint(4.0f);
    c.SetTest_ExitF(5.0f);
    c.SetTest_Exits(6.0f);
    c.SetTest_ControlMode(tcmManual);
    c.SetTest_SetF0(true);
    c.SetTest_Sets0(true);
    c.SetTest_SetS0Range(-2.0f);
    c.SetTest_Exit_Break(true);
    c.SetTest_DriveBack(dbsYes);
    c.SetTest_StartDriveStatus(dsUp);
    c.SetTest_RecordDriveBack(true);
    c.SetTest_DriveBackSpeed(0.5f);
    // The fields are packed without padding. Counting the bytes: six floats take offsets 0–23,
    // ControlMode 24–27, SetF0 28, Sets0 29, SetS0Range 30–33, Exit_Break 34, DriveBack 35–38,
    // StartDriveStatus 39–42, RecordDriveBack 43 and DriveBackSpeed 44–47.
    const std::string expected = Bytes({
        0x00, 0x00, 0x80, 0x3F,  // L0 1.0
        0x00, 0x00, 0x00, 0x40,  // S0 2.0
        0x00, 0x00, 0x40, 0x40,  // VRSetPoint 3.0
        0x00, 0x00, 0x80, 0x40,  // VKSetPoint 4.0
        0x00, 0x00, 0xA0, 0x40,  // Exit_F 5.0
        0x00, 0x00, 0xC0, 0x40,  // Exit_s 6.0
        0x02, 0x00, 0x00, 0x00,  // ControlMode tcmManual
        0x01,                    // SetF0
        0x01,                    // Sets0
        0x00, 0x00, 0x00, 0xC0,  // SetS0Range -2.0, off its alignment
        0x01,                    // Exit_Break
        0x02, 0x00, 0x00, 0x00,  // DriveBack dbsYes
        0x01, 0x00, 0x00, 0x00,  // StartDriveStatus dsUp
        0x01,                    // RecordDriveBack
        0x00, 0x00, 0x00, 0x3F,  // DriveBackSpeed 0.5
    });
    // Checking the length first means a miscounted expectation fails here with a clear message,
    // not as a confusing mismatch of the bytes.
    ASSERT_EQ(expected.size(), TTestParameterBlock::Size);
    EXPECT_EQ(BlockBytes(c), expected);

    EXPECT_EQ(c.Test_L0(), 1.0f);
    EXPECT_EQ(c.Test_S0(), 2.0f);
    EXPECT_EQ(c.Test_VRSetPoint(), 3.0f);
    EXPECT_EQ(c.Test_VKSetPoint(), 4.0f);
    EXPECT_EQ(c.Test_ExitF(), 5.0f);
    EXPECT_EQ(c.Test_Exits(), 6.0f);
    EXPECT_EQ(c.Test_ControlMode(), tcmManual);
    EXPECT_TRUE(c.Test_SetF0());
    EXPECT_TRUE(c.Test_Sets0());
    EXPECT_EQ(c.Test_SetS0Range(), -2.0f);
    EXPECT_TRUE(c.Test_Exit_Break());
    EXPECT_EQ(c.Test_DriveBack(), dbsYes);
    EXPECT_EQ(c.Test_StartDriveStatus(), dsUp);
    EXPECT_TRUE(c.Test_RecordDriveBack());
    EXPECT_EQ(c.Test_DriveBackSpeed(), 0.5f);

    c.SetTest_TransferTestParameter(true);
    c.SetTest_TransferTestParameter(true);
    // The fifteen setters above sent nothing, since only one frame arrives here. Writing a
    // property changes the local block only, and only the transfer flag sends it.
    const auto frames = AllToPress();
    ASSERT_EQ(frames.size(), 1u);  // once for the two writes of True
    EXPECT_EQ(frames[0].C, 0x05);
    EXPECT_EQ(frames[0].Payload, expected);
}

TEST_F(PressUdpFixture, PairsOfNamesShareOneField)
{
    // Each pair of spellings reads and writes one field, so a value written under either name is
    // read back under the other.
    Control->SetTest_ExitF(12.0f);
    EXPECT_EQ(Control->Test_Exit_F(), 12.0f);
    Control->SetTest_Exit_F(13.0f);
    EXPECT_EQ(Control->Test_ExitF(), 13.0f);
    Control->SetTest_Exits(3.0f);
    EXPECT_EQ(Control->Test_Exit_s(), 3.0f);
    Control->SetTest_Exit_s(4.0f);
    EXPECT_EQ(Control->Test_Exits(), 4.0f);
    Control->SetTest_SetF0(true);
    EXPECT_TRUE(Control->Test_SetFZero());
    Control->SetTest_SetFZero(false);
    EXPECT_FALSE(Control->Test_SetF0());
}

TEST_F(PressUdpFixture, TestSetsZeroSetsTheRangeAndSwitchesTheTravelZeroing)
{
    // SetsZero writes two fields at once: the Sets0 switch at offset 29 becomes 01, and 2.5f goes
    // into SetS0Range at 30–33 as 00 00 20 40.
    Control->SetTest_SetsZero(2.5f);
    std::string block = BlockBytes(*Control);
    EXPECT_EQ(block.substr(29, 5), Bytes({0x01, 0x00, 0x00, 0x20, 0x40}));
    EXPECT_TRUE(Control->Test_Sets0());
    EXPECT_EQ(Control->Test_SetS0Range(), 2.5f);
    EXPECT_EQ(Control->Test_SetsZero(), 2.5f);

    Control->SetTest_SetS0Range(1.5f);  // the range alone leaves the switch
    EXPECT_TRUE(Control->Test_Sets0());
    EXPECT_EQ(Control->Test_SetsZero(), 1.5f);

    // Writing zero turns the switch off again, so offset 29 goes back to 00.
    Control->SetTest_SetsZero(0.0f);
    EXPECT_EQ(BlockBytes(*Control)[29], '\0');
    EXPECT_FALSE(Control->Test_Sets0());
}

struct DriveModeCase {
    TToolsDrivingMode Tools;
    TCrossheadState Crosshead;
    TDriveStatus Open;
    TDriveStatus Close;
};

TEST_F(PressUdpFixture, TestDriveModeDerivesTheStartDriveStatusWithoutAskingWhetherACrossheadIsPossible)
{
    // Closing upward inverts the drive direction when a crosshead is present. Closing downward
    // inverts it once more. So closeUp with a crosshead opens by driving down, and closeDown
    // without one opens by driving down too.
    const DriveModeCase cases[] = {
        {tdmCloseUp, chsHasCrossHead, dsDown, dsUp},
        {tdmCloseUp, chsNoCHrossHead, dsUp, dsDown},
        {tdmCloseDown, chsHasCrossHead, dsUp, dsDown},
        {tdmCloseDown, chsNoCHrossHead, dsDown, dsUp},
    };
    for (float possibleBit : {0.0f, 2.0f}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(::testing::Message() << "tools " << tc.Tools << " crosshead " << tc.Crosshead << " flags +"
                                              << possibleBit);
            // In the flags value, 4 selects tdmCloseDown and 0 selects tdmCloseUp. The added 2
            // must leave every derived status unchanged.
            Control->ParamReceived(nullptr, qInfoFlags, (tc.Tools == tdmCloseDown ? 4.0f : 0.0f) + possibleBit);
            Control->SetCrossheadState(tc.Crosshead);
            // Writing the drive mode derives StartDriveStatus at once. The mode is read back
            // unchanged, and manual always yields dsStop whatever the tools and crosshead are.
            Control->SetTest_DriveMode(tdmOpen);
            EXPECT_EQ(Control->Test_StartDriveStatus(), tc.Open);
            EXPECT_EQ(Control->Test_DriveMode(), tdmOpen);
            Control->SetTest_DriveMode(tdmCLose);
            EXPECT_EQ(Control->Test_StartDriveStatus(), tc.Close);
            Control->SetTest_DriveMode(tdmManual);
            EXPECT_EQ(Control->Test_StartDriveStatus(), dsStop);
            EXPECT_EQ(Control->Test_DriveMode(), tdmManual);
        }
    }
}

TEST_F(PressUdpFixture, AWrittenStartDriveStatusOverridesTheDerivedOneAndLeavesTheMode)
{
    Control->SetTest_DriveMode(tdmOpen);
    ASSERT_EQ(Control->Test_StartDriveStatus(), dsDown);
    // A direct write replaces the derived status without clearing or altering the stored drive
    // mode.
    Control->SetTest_StartDriveStatus(dsUp);
    EXPECT_EQ(Control->Test_StartDriveStatus(), dsUp);
    EXPECT_EQ(Control->Test_DriveMode(), tdmOpen);
    // A mode outside the enumeration is stored but derives nothing.
    Control->SetTest_DriveMode(static_cast<TTestDriveMode>(7));
    EXPECT_EQ(Control->Test_DriveMode(), 7);
    EXPECT_EQ(Control->Test_StartDriveStatus(), dsUp);
}

TEST_F(PressUdpFixture, TestVASetPointConvertsWithTheTablesL0NotTheBlocks)
{
    Control->SetParam(qL0, 50.0f);
    // The conversion uses the table's L0 of 50: VK = 10 × 50 / 100 = 5, and read back, VA = 5 ×
    // 100 / 50 = 10.
    Control->SetTest_VASetPoint(10.0f);
    EXPECT_EQ(Control->Test_VKSetPoint(), 5.0f);
    EXPECT_EQ(Control->Test_VASetPoint(), 10.0f);
    // Changing only the block's L0 to 80 leaves both values as they were, which shows that neither
    // direction of the conversion reads the block's L0.
    Control->SetTest_L0(80.0f);
    EXPECT_EQ(Control->Test_VKSetPoint(), 5.0f);
    EXPECT_EQ(Control->Test_VASetPoint(), 10.0f);
}

TEST_F(PressUdpFixture, TestVASetPointReads0WhileThePressReportsAnL0Of0)
{
    Control->SetTest_VKSetPoint(5.0f);
    // With the table's L0 at 0, VA reads 0 rather than dividing by zero. Writing VA then stores a
    // VK of 10 × 0 / 100 = 0.
    Control->ParamReceived(nullptr, qL0, 0.0f);
    EXPECT_EQ(Control->Test_VASetPoint(), 0.0f);
    Control->SetTest_VASetPoint(10.0f);
    EXPECT_EQ(Control->Test_VKSetPoint(), 0.0f);
}

TEST_F(PressUdpFixture, SetParamWritesL0IntoTableAndBlockButTheBlockAloneKeepsTestL0)
{
    // SetParam writes both the quantity table and the block. SetTest_L0 writes the block only, so
    // the table keeps 60.
    Control->SetParam(qL0, 60.0f);
    EXPECT_EQ(Control->GetQuantity(qL0), 60.0f);
    EXPECT_EQ(Control->Test_L0(), 60.0f);
    Control->SetTest_L0(70.0f);
    EXPECT_EQ(Control->GetQuantity(qL0), 60.0f);
    Control->SetTest_S0(30.0f);
    // The table's s0 stays at its constructed 100 after the block's S0 is changed.
    EXPECT_EQ(Control->GetQuantity(qs0), 100.0f);
    // The press's own L0 and s0 change the table only.
    Control->ParamReceived(nullptr, qL0, 20.0f);
    Control->ParamReceived(nullptr, qs0, 25.0f);
    EXPECT_EQ(Control->Test_L0(), 70.0f);
    EXPECT_EQ(Control->Test_S0(), 30.0f);
}

}  // namespace
