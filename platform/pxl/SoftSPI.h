// Bit-banged SPI port on GPIO outputs: a clock line, a data-out line and an optional chip
// select, written one line change at a time through the board's GPIO with no delay between
// changes. Write sends a buffer as one transfer, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pxl/SysfsGPIO.h"
#include "platform/pxl/SystemCore.h"

enum TChipSelectMode : int { csmDisabled = 0, csmActiveLow = 1, csmActiveHigh = 2 };

class TSoftSPI : public TObject {
public:
    // Sets the clock and data-out pins as outputs and the chip-select pin (when there is one
    // and the mode is not disabled) as an output at its inactive level. The data-in pin is left
    // alone (-1: none). Errors of the GPIO object go to the caller.
    TSoftSPI(TCustomSystemCore* SystemCore, TCustomGPIO* GPIO, int SCLKPin, int MOSIPin, int MISOPin,
             int ChipSelectPin, TChipSelectMode ChipSelectMode);

    // One transfer of Count bytes: clock high, chip select active, then for every bit the data
    // line takes it and the clock goes low and high again; chip select inactive at the end.
    // Returns the count written.
    int Write(const void* Buffer, int Count);

    // The port's SPI mode; only mode 0 is driven, and nothing changes it.
    int Mode() const { return 0; }
    TChipSelectMode ChipSelectMode() const { return FChipSelectMode; }
    TCustomSystemCore* SystemCore() const { return FSystemCore; }
    // The data-in pin, -1 for none; this port only writes.
    int MISOPin() const { return FMISOPin; }

private:
    void SetChipSelect(bool Active);

    TCustomSystemCore* FSystemCore;
    TCustomGPIO* FGPIO;
    int FSCLKPin;
    int FMOSIPin;
    int FMISOPin;
    int FChipSelectPin;
    TChipSelectMode FChipSelectMode;
};
