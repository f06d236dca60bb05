// The press control's command writers: one quantity to the press over the active link, the
// command word (quantity 0) with its plain and bit commands, the drive and tools commands,
// and the one-value commands of force supervision and calibration.
#include "press/PressControl.h"

#include "press/WireBytes.h"

void TPressControlD::SetParam(std::int32_t ParamNr, float Value)
{
    if (!IsQuantityNumber(ParamNr))
        return;
    FQuantities[ParamNr] = Value;

    if (FLinkMode == lmSerial)
        SerialSetParam(ParamNr, Value);
    else if (FLinkMode == lmUDP && (ParamNr == qStatusWord || ParamNr == qp))
        SendParamUDP(ParamNr);

    // The serial link has been given the value as written; only the table and the block get
    // the replacement of an L0 or s0 of 0 or less.
    switch (ParamNr) {
    case qF:
        if (FQuantities[qF] == 0.0f)
            if (TNotifyEvent handler = OnSetFZero)
                handler(this);
        break;
    case qs:
        if (FQuantities[qs] == 0.0f)
            if (TNotifyEvent handler = OnSetsZero)
                handler(this);
        break;
    case qL0:
        if (FQuantities[qL0] <= 0.0f)
            FQuantities[qL0] = 100.0f;
        FTestParameters.SetSingle(TTestParameterBlock::OffsetL0, FQuantities[qL0]);
        break;
    case qs0:
        if (FQuantities[qs0] <= 0.0f)
            FQuantities[qs0] = 100.0f;
        FTestParameters.SetSingle(TTestParameterBlock::OffsetS0, FQuantities[qs0]);
        break;
    default:
        break;
    }
}

void TPressControlD::TestExited()
{
    FIsInTest = false;
    if (TNotifyEvent handler = OnTestExit)
        handler(this);
}

namespace {
void Raise(const TNotifyEvent& Event, TObject* Sender)
{
    if (TNotifyEvent handler = Event)
        handler(Sender);
}
}  // namespace

// A bit command adds its bit to whatever quantity 0 holds now: the last status word
// received or the last command word written.
void TPressControlD::DoBitCommand(std::int64_t Bit)
{
    const std::int64_t word = RoundHalfEven(FQuantities[qStatusWord]) | Bit;
    SetParam(qStatusWord, static_cast<float>(word));
}

void TPressControlD::DoSetFZero()
{
    DoBitCommand(0x004);
    Raise(OnSetFZero, this);
}

void TPressControlD::DoSetsZero()
{
    DoBitCommand(0x008);
    Raise(OnSetsZero, this);
}

void TPressControlD::DoPerformHysterese()
{
    DoBitCommand(0x040);
}

void TPressControlD::DoYieldPoint()
{
    DoBitCommand(0x080);
}

void TPressControlD::DoPause()
{
    DoBitCommand(0x100);
}

void TPressControlD::DoExitPause()
{
    DoBitCommand(0x200);
}

void TPressControlD::DoStartTest()
{
    FIsInTest = true;
    SetParam(qStatusWord, 16.0f);
}

// The test stays on until the press reports its end.
void TPressControlD::DoExitTest()
{
    SetParam(qStatusWord, 32.0f);
}

void TPressControlD::DoDriveStop()
{
    SetParam(qStatusWord, 0.0f);
    Raise(OnDriveStop, this);
}

void TPressControlD::DoDriveUp()
{
    ReapplySpeedMode();
    SetParam(qStatusWord, 1.0f);
    Raise(OnDriveUp, this);
}

void TPressControlD::DoDriveDown()
{
    ReapplySpeedMode();
    SetParam(qStatusWord, 2.0f);
    Raise(OnDriveDown, this);
}

// Which way closes the tools depends on the machine's closing direction and, where the
// machine can have one, on its crosshead.
void TPressControlD::DriveTools(bool Close)
{
    FToolsDirection = FCrossheadPossible == chpIsPossible ? (static_cast<std::int32_t>(FCrossheadState) ^ 1) : 0;
    const std::int32_t x = static_cast<std::int32_t>(FToolsDrivingMode) ^ FToolsDirection;
    const bool down = Close ? x == 1 : x == 0;
    if (down)
        DoDriveDown();
    else
        DoDriveUp();
}

void TPressControlD::DoDriveCloseTools()
{
    DriveTools(true);
    Raise(OnDriveClose, this);
}

void TPressControlD::DoDriveOpenTools()
{
    DriveTools(false);
    Raise(OnDriveOpen, this);
}

void TPressControlD::SendValueCommand(const std::string& Cmd, std::int32_t Code, float Value)
{
    std::string data;
    AppendSingleLE(data, Value);
    if (FLinkMode == lmSerial)
        SerialSendFrame(Cmd, data);
    else if (FLinkMode == lmUDP)
        FUDP->SendAdvBuffer(0x00, 0x00, static_cast<std::uint8_t>(Code & 0xFF), data.data(),
                            static_cast<std::uint16_t>(data.size()));
}

void TPressControlD::SetSuperviseForce(float Value)
{
    if (Value == FSuperviseForce)
        return;
    FSuperviseForce = Value;
    SendValueCommand("FOCH", 6, Value);
}

void TPressControlD::SetCalibrateForce(float Value)
{
    if (Value != FCalibrateForce)
        SendValueCommand("CalF", 7, Value);
}

void TPressControlD::SetCalibrateSetFirstForce(bool Value)
{
    if (Value)
        SendValueCommand("SeFF", 8, 0.0f);
}

void TPressControlD::SetCalibrateSetSecondPoint(bool Value)
{
    if (Value)
        SendValueCommand("SeSP", 9, 0.0f);
}
