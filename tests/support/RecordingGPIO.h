// A GPIO object for tests that records every pin mode and value write in order, passing each
// on to another GPIO object when given one (a TSysfsGPIO on a simulated board), and decodes the
// recorded line changes of a bit-banged SPI port into the bits of each chip-select frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pxl/SysfsGPIO.h"
#include "tests/support/SpiFrames.h"

class RecordingGPIO : public TCustomGPIO {
public:
    using Change = PinChange;

    explicit RecordingGPIO(TCustomGPIO* Next = nullptr) : FNext(Next) {}

    void SetPinMode(int Pin, TPinMode Mode) override
    {
        if (FNext)
            FNext->SetPinMode(Pin, Mode);
        FModes[Pin] = Mode;
        Changes.push_back({Pin, Mode == pmInput ? 'i' : 'o'});
    }
    TPinMode PinMode(int Pin) override { return FNext ? FNext->PinMode(Pin) : FModes.at(Pin); }
    TPinValue PinValue(int Pin) override
    {
        if (FNext)
            return FNext->PinValue(Pin);
        const auto it = FLevels.find(Pin);
        return it != FLevels.end() ? it->second : pvHigh;
    }
    void SetPinValue(int Pin, TPinValue Value) override
    {
        if (FNext)
            FNext->SetPinValue(Pin, Value);
        FLevels[Pin] = Value;
        Changes.push_back({Pin, Value == pvHigh ? '1' : '0'});
    }
    // Level a test gives an input pin when there is no GPIO object behind.
    void SetInput(int Pin, TPinValue Value) { FLevels[Pin] = Value; }

    // The bits of each chip-select frame of an SPI port on these pins (see SpiFrames).
    std::vector<std::string> Frames(int Clock, int Data, int ChipSelect) const
    {
        return SpiFrames(Changes, Clock, Data, ChipSelect);
    }

    std::vector<Change> Changes;

private:
    TCustomGPIO* FNext;
    std::map<int, TPinMode> FModes;
    std::map<int, TPinValue> FLevels;
};
