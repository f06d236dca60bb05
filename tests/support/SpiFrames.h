// The line changes of a bit-banged SPI port in the order they happened, and their decoding into
// the bits of each chip-select frame, as a receiver on the lines would sample them.
#pragma once

#include <map>
#include <string>
#include <vector>

struct PinChange {
    int Pin;
    char What;  // 'i' or 'o' for a pin mode, '0' or '1' for a value
    bool operator==(const PinChange&) const = default;
};

// One bit string per low phase of the chip select: the data line's level at every rising clock
// edge within it. A data change while the clock is low, or a rising edge outside a frame, is
// marked with '!' so it cannot pass unseen.
inline std::vector<std::string> SpiFrames(const std::vector<PinChange>& Changes, int Clock, int Data,
                                          int ChipSelect)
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
