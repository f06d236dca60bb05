// The board's system core as the board kit's devices see it: a monotonic microsecond clock and a
// short delay. The serial port and the bit-banged SPI port take one; TFastSystemCore is the
// BCM2835 one that maps the hardware timer.
#pragma once

#include <cstdint>

#include "platform/lcl/Object.h"

class TCustomSystemCore : public TObject {
public:
    // Microseconds on a monotonic clock.
    virtual std::uint64_t GetTickCount() const;
    // Waits at least Microseconds.
    virtual void MicroDelay(std::uint32_t Microseconds) const;
};
