// The press control's command writers: one quantity to the press, and the two exclusive
// speed modes (drive speed as quantity 3, control speed over the serial link).
#include "press/PressControl.h"

#include "press/WireBytes.h"

void TPressControlD::SetParam(std::int32_t ParamNr, float Value)
{
    if (!IsQuantityNumber(ParamNr))
        return;
    FQuantities[ParamNr] = Value;

    if (FLinkMode == lmUDP && (ParamNr == qStatusWord || ParamNr == qp))
        SendParamUDP(ParamNr);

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

void TPressControlD::SetSpeed(std::int32_t Value)
{
    if (!FControlActive && !FBusyReceiving && Value != FSpeed) {
        FSpeed = Value;
        if (Value >= 0 && Value <= 100)
            SetParam(qp, static_cast<float>(Value));
    }
    if (Value != 0)
        FLastSpeed = Value;
}

void TPressControlD::SetControlSpeed(float Value)
{
    if (FControlActive && Value != FControlSpeed) {
        FControlSpeed = Value;
        std::string data;
        AppendSingleLE(data, FControlSpeed);
        SerialSendFrame("SeCS", data);
    }
    if (Value != 0.0f)
        FLastControlSpeed = Value;
}

void TPressControlD::SetControlActive(bool Value)
{
    if (Value == FControlActive)
        return;
    if (FControlActive) {
        if (FControlSpeed != 0.0f)
            FLastControlSpeed = FControlSpeed;
        FControlSpeed = 1.0f;
        SetControlSpeed(0.0f);
    } else if (FSpeed != 0) {
        FLastSpeed = FSpeed;
    }
    FControlActive = Value;
    if (Value) {
        FControlSpeed = FLastControlSpeed + 1.0f;
        SetControlSpeed(FLastControlSpeed);
    } else {
        // Any value other than FLastSpeed makes SetSpeed store and send it; wrapping keeps
        // the largest speed from overflowing.
        FSpeed = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLastSpeed) + 1u);
        SetSpeed(FLastSpeed);
    }
}

void TPressControlD::SetDefaultSpeedSwitch(std::int32_t Value)
{
    if (Value >= 0 && Value <= 100)
        FDefaultSpeedSwitch = Value;
}
