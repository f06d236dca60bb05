// A GPIO object for tests that records every pin mode and value write in order, passing each
// on to another GPIO object when given one (a TSysfsGPIO on a simulated board), and decodes the
// recorded line changes of a bit-banged SPI port into the bits of each chip-select frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/pxl/SysfsGPIO.h"

class RecordingGPIO : public TCustomGPIO {
public:
    struct Change {
        int Pin;
        char What;  // 'i' or 'o' for a pin mode, '0' or '1' for a value
        bool operator==(const Change&) const = default;
    };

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

    // One bit string per low phase of the chip select: the data line's level at every rising
    // clock edge within it. A data change while the clock is low, or a rising edge outside a
    // frame, is marked with '!' so it cannot pass unseen.
    std::vector<std::string> Frames(int Clock, int Data, int ChipSelect) const
    {
        std::vector<std::string> frames;
        std::map<int, char> level;
        bool inFrame = false;
        for (const auto& c : Changes) {
            if (c.What != '0' && c.What != '1')
                continue;
            const char before = level.count(c.Pin) ? level[c.Pin] : '?';
            level[c.Pin] = c.What;
            if (c.Pin == ChipSelect && c.What != before) {
                inFrame = c.What == '0';
                if (inFrame)
                    frames.emplace_back();
            } else if (c.Pin == Clock && before == '0' && c.What == '1') {
                if (!inFrame)
                    frames.emplace_back("!");
                else
                    frames.back() += level.count(Data) ? level[Data] : '?';
            } else if (c.Pin == Data && inFrame && level[Clock] == '0') {
                frames.back() += '!';
            }
        }
        return frames;
    }

    std::vector<Change> Changes;

private:
    TCustomGPIO* FNext;
    std::map<int, TPinMode> FModes;
    std::map<int, TPinValue> FLevels;
};
