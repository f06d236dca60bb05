// The press control's handling of received values: status and flags words, sign factors,
// the derived R, A and v, and the display texts.
#include "press/PressControl.h"

namespace {
// Clears the busy flag however the handling ends, an owner's handler that throws included.
struct BusyGuard {
    bool& Flag;
    explicit BusyGuard(bool& F) : Flag(F) { Flag = true; }
    ~BusyGuard() { Flag = false; }
};
}  // namespace

void TPressControlD::ParamReceived(TObject*, std::int32_t ParamNr, float Value)
{
    // A value that arrives while an earlier one is still being handled, for example from inside
    // the OnParamChanged handler called at the end, is dropped rather than queued. Numbers outside
    // the 20-entry table are ignored as well.
    if (FBusyReceiving || !IsQuantityNumber(ParamNr))
        return;
    BusyGuard busy(FBusyReceiving);

    switch (ParamNr) {
    case qStatusWord:
        DecodeStatusWord(Value);
        break;
    case qF:
        FQuantities[qF] = Value * FSignFactorF;
        break;
    case qs:
        FQuantities[qs] = Value * FSignFactors;
        // R uses the F stored last, which already carries its sign factor, and is recomputed only
        // when s arrives. For example, F 12.5 and s0 100 give R 12.5 / 100 * 1000 = 125. With s0
        // 0, R keeps its previous value.
        if (FQuantities[qs0] != 0.0f)
            FQuantities[qR] = FQuantities[qF] / FQuantities[qs0] * 1000.0f;
        // With L0 0, A keeps its previous value. For example, s 2 and L0 100 give A 2 / 100 * 100
        // = 2.
        if (FQuantities[qL0] != 0.0f)
            FQuantities[qA] = FQuantities[qs] / FQuantities[qL0] * 100.0f;
        break;
    case qVA:
        FQuantities[qVA] = Value;
        // With VA 20 and L0 100, v is 20 / 100 * 100 = 20. With L0 0, v becomes 0.
        FQuantities[qv] = Value / 100.0f * FQuantities[qL0];
        break;
    case qInfoFlags:
        DecodeInfoFlags(Value);
        break;
    default:
        FQuantities[ParamNr] = Value;
        break;
    }

    // The handler receives the stored value, not the raw one. For F and s that is the value after
    // the sign factor, and for the status word it is the word with bit 0x20 cleared.
    if (TParamChangeEvent handler = OnParamChanged)
        handler(this, ParamNr, FQuantities[ParamNr]);
}

void TPressControlD::DecodeStatusWord(float Value)
{
    const std::int64_t w = RoundHalfEven(Value);
    FTest_Exit = (w & 0x20) != 0;
    if (FTest_Exit) {
        // Only the low 16 bits are kept, with bit 0x20 cleared. A word of 0x23 is stored as 3, and
        // TestExited runs. FTest_Exit is set directly here, so SetTest_Exit's DoExitTest does not
        // run.
        FQuantities[qStatusWord] = static_cast<float>(w & 0xFFDF);
        TestExited();
    } else {
        FQuantities[qStatusWord] = static_cast<float>(w);
    }
    FDriveDown = (w & 0x02) != 0;
    FDriveUp = (w & 0x01) != 0;
    // When both bits are set, FDriveUp and FDriveDown are both true and FDriveStop is false.
    FDriveStop = (w & 0x03) == 0;
}

void TPressControlD::DecodeInfoFlags(float Value)
{
    FQuantities[qInfoFlags] = Value;
    const std::int64_t f = RoundHalfEven(Value);
    FIsDrivingBack = (f & 0x01) != 0;
    FCrossheadPossible = (f & 0x02) ? chpNotPossible : chpIsPossible;
    FToolsDrivingMode = (f & 0x04) ? tdmCloseDown : tdmCloseUp;
    FIsPress = (f & 0x08) == 0;
    RemoteControlable = (f & 0x10) == 0;
    // A press always uses +1, and the invert flags apply only while bit 0x08 is set. The new
    // factors affect only the F and s values received from now on, not the values already stored.
    UpdateFSignFactors();
}

void TPressControlD::UpdateFSignFactors()
{
    if (FIsPress) {
        FSignFactorF = 1.0f;
        FSignFactors = 1.0f;
    } else {
        FSignFactorF = FInvertSignF ? -1.0f : 1.0f;
        FSignFactors = FInvertSigns ? -1.0f : 1.0f;
    }
}

float TPressControlD::GetQuantity(std::int32_t Index) const
{
    return IsQuantityNumber(Index) ? FQuantities[Index] : 0.0f;
}

std::string TPressControlD::QuantityText(std::int32_t Index) const
{
    return FormatQuantityText(Index, GetQuantity(Index));
}

std::string TPressControlD::QuantityValueText(float Value, std::int32_t Index) const
{
    return FormatQuantityText(Index, Value);
}
