// The BCM2835 system core: opens "/dev/mem" (under the board root) and maps the system timer at
// the peripheral base + 0x3000. The base differs by board (0x20000000, 0x3F000000, 0xFE000000)
// and is read from the device tree's soc/ranges. Creation raises ESystemCoreError when the
// timer cannot be mapped.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lcl/Exceptions.h"
#include "platform/pxl/SystemCore.h"

class ESystemCoreError : public Exception {
public:
    using Exception::Exception;
};

class TFastSystemCore : public TCustomSystemCore {
public:
    static constexpr std::uint64_t SystemTimerOffset = 0x3000;
    // Used when no soc/ranges can be read: the first board's base.
    static constexpr std::uint64_t DefaultPeripheralBase = 0x20000000;

    TFastSystemCore();
    ~TFastSystemCore() override;
    TFastSystemCore(const TFastSystemCore&) = delete;
    TFastSystemCore& operator=(const TFastSystemCore&) = delete;

    std::uint64_t PeripheralBase() const { return FBase; }
    // The free-running 64-bit microsecond counter of the mapped timer (CHI:CLO). On a simulated
    // board it reads whatever the file holds, so the clock of GetTickCount stays the system's.
    std::uint64_t SystemTimerValue() const;

    // The peripheral base from the bytes of a soc/ranges file: the parent address of the first
    // range, in one or (when the first cell is 0) two big-endian cells; 0 when it cannot be read.
    static std::uint64_t ParseSocRanges(const std::string& Bytes);
    // From "/proc/device-tree/soc/ranges" under the board root, else the real one, else
    // DefaultPeripheralBase.
    static std::uint64_t DetectPeripheralBase();

private:
    std::uint64_t FBase = 0;
    int FFd = -1;
    volatile std::uint32_t* FTimer = nullptr;
};
