// The press control's test-parameter block: the properties that derive a field (the speed set
// point in %/min, the start drive status, the travel zeroing) and its transfer to the press.
#include "press/PressControl.h"

void TPressControlD::SetTest_SetsZero(float Value)
{
    FTestParameters.SetSingle(TTestParameterBlock::OffsetSetS0Range, Value);
    FTestParameters.SetBool(TTestParameterBlock::OffsetSets0, Value != 0.0f);
}

float TPressControlD::Test_VASetPoint() const
{
    const float l0 = FQuantities[qL0];
    if (l0 == 0.0f)
        return 0.0f;
    return Test_VKSetPoint() / l0 * 100.0f;
}

void TPressControlD::SetTest_VASetPoint(float Value)
{
    SetTest_VKSetPoint(Value * FQuantities[qL0] / 100.0f);
}

// Unlike the tools commands, the start direction does not ask whether a crosshead is possible.
void TPressControlD::SetTest_DriveMode(TTestDriveMode Value)
{
    FTestDriveMode = Value;
    const bool same = static_cast<std::int32_t>(FToolsDrivingMode) == static_cast<std::int32_t>(FCrossheadState);
    switch (Value) {
    case tdmManual:
        SetTest_StartDriveStatus(dsStop);
        break;
    case tdmOpen:
        SetTest_StartDriveStatus(same ? dsDown : dsUp);
        break;
    case tdmCLose:
        SetTest_StartDriveStatus(same ? dsUp : dsDown);
        break;
    default:
        break;
    }
}

void TPressControlD::TransferTestParameter()
{
    const std::string block(FTestParameters.Bytes.begin(), FTestParameters.Bytes.end());
    if (FLinkMode == lmSerial)
        SerialSendFrame("SeTP", block);
    else if (FLinkMode == lmUDP)
        FUDP->SendAdvBuffer(0x00, 0x00, 0x05, block.data(), static_cast<std::uint16_t>(block.size()));
}
