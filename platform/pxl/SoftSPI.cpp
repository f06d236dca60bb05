/*
 * Sends bytes by toggling GPIO pins. The constructor makes the pins outputs, Write shifts each
 * byte out bit by bit, and SetChipSelect turns active or inactive into a pin level according to
 * the chosen mode.
 */
#include "platform/pxl/SoftSPI.h"

TSoftSPI::TSoftSPI(TCustomSystemCore* SystemCore, TCustomGPIO* GPIO, int SCLKPin, int MOSIPin,
                   int MISOPin, int ChipSelectPin, TChipSelectMode ChipSelectMode)
    : FSystemCore(SystemCore),
      FGPIO(GPIO),
      FSCLKPin(SCLKPin),
      FMOSIPin(MOSIPin),
      FMISOPin(MISOPin),
      FChipSelectPin(ChipSelectPin),
      FChipSelectMode(ChipSelectMode)
{
    if (!FGPIO)
        throw EGPIOError("The SPI port needs a GPIO object");
    FGPIO->SetPinMode(FSCLKPin, pmOutput);
    FGPIO->SetPinMode(FMOSIPin, pmOutput);
    if (FChipSelectPin >= 0 && FChipSelectMode != csmDisabled) {
        FGPIO->SetPinMode(FChipSelectPin, pmOutput);
        SetChipSelect(false);
    }
}

void TSoftSPI::SetChipSelect(bool Active)
{
    if (FChipSelectPin < 0 || FChipSelectMode == csmDisabled)
        return;
    // Example: active-low with Active true gives high false, so the pin goes low; a disabled mode
    // never reaches here.
    const bool high = FChipSelectMode == csmActiveHigh ? Active : !Active;
    FGPIO->SetPinValue(FChipSelectPin, high ? pvHigh : pvLow);
}

int TSoftSPI::Write(const void* Buffer, int Count)
{
    if (!Buffer || Count <= 0)
        return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    FGPIO->SetPinValue(FSCLKPin, pvHigh);
    SetChipSelect(true);
    for (int i = 0; i < Count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // For byte 0xA5 the data line takes 1,0,1,0,0,1,0,1, from bit 7 down.
            FGPIO->SetPinValue(FMOSIPin, (bytes[i] >> bit) & 1 ? pvHigh : pvLow);
            FGPIO->SetPinValue(FSCLKPin, pvLow);
            FGPIO->SetPinValue(FSCLKPin, pvHigh);
        }
    }
    SetChipSelect(false);
    return Count;
}
