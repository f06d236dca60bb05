// The press control's two exclusive speed modes: the drive speed, sent as quantity 3, and the
// control speed, which always goes to the serial link. Each mode remembers its last non-zero
// speed and restores it when the mode is entered again or a drive command re-applies it.
#include "press/PressControl.h"

#include "press/WireBytes.h"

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

namespace {
// A control speed other than Value, so that writing Value afterwards stores and sends it; for
// speeds where adding 1 is lost to rounding, the negated value differs instead.
float OtherThan(float Value)
{
    const float other = Value + 1.0f;
    return other == Value ? -Value : other;
}
}  // namespace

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
        FControlSpeed = OtherThan(FLastControlSpeed);
        SetControlSpeed(FLastControlSpeed);
    } else {
        // Any value other than FLastSpeed makes SetSpeed store and send it; wrapping keeps
        // the largest speed from overflowing.
        FSpeed = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLastSpeed) + 1u);
        SetSpeed(FLastSpeed);
    }
}

// Runs the way into the current mode once more (ControlActive ends as it was), which sends
// that mode's last non-zero speed again, also after its speed was written 0.
void TPressControlD::ReapplySpeedMode()
{
    const bool current = FControlActive;
    FControlActive = !current;
    SetControlActive(current);
}

void TPressControlD::SetDefaultSpeedSwitch(std::int32_t Value)
{
    if (Value >= 0 && Value <= 100)
        FDefaultSpeedSwitch = Value;
}
