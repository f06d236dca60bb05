// The board's GPIO as the relay uses it: the key word of the three inputs read at start and
// shown every tick, and the GPIO board, a bit-banged SPI port on GPIO 21 (clock), 20 (data out)
// and 26 (chip select, active low) that writes four bytes in one transfer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pxl/SoftSPI.h"

// Bit 0 GPIO 17, bit 1 GPIO 18, bit 2 GPIO 27, each 1 while its input reads high; read afresh
// on every call, in that order. The GPIO object's errors go to the caller.
std::uint8_t ReadKeyWord(TCustomGPIO& GPIO);

constexpr int KeyPairingResetPin = 17;
constexpr int KeyShownPin = 18;
constexpr int KeyPressUpdatePin = 27;

class TRpiGPIOBoard : public TObject {
public:
    static constexpr int ClockPin = 21;
    static constexpr int DataOutPin = 20;
    static constexpr int ChipSelectPin = 26;

    // Sets up the SPI lines; an error leaves no half-built board behind and goes on.
    TRpiGPIOBoard(TCustomSystemCore* SystemCore, TCustomGPIO* GPIO);

    // The four bytes, first argument first, as one transfer.
    void WriteBytes(std::uint8_t B1, std::uint8_t B2, std::uint8_t B3, std::uint8_t B4);

private:
    std::unique_ptr<TSoftSPI> FSPI;
};
