/*
 * Reads the three key inputs into one word, and writes four bytes through a bit-banged SPI port.
 */
#include "app/gpio.h"

std::uint8_t ReadKeyWord(TCustomGPIO& GPIO)
{
    const int pin17 = GPIO.PinValue(KeyPairingResetPin) == pvHigh ? 1 : 0;
    const int pin18 = GPIO.PinValue(KeyShownPin) == pvHigh ? 1 : 0;
    const int pin27 = GPIO.PinValue(KeyPressUpdatePin) == pvHigh ? 1 : 0;
    // Example: GPIO 17 high, 18 low and 27 high give 1 + 0 + 4 = 5.
    return static_cast<std::uint8_t>(pin17 + 2 * pin18 + 4 * pin27);
}

TRpiGPIOBoard::TRpiGPIOBoard(TCustomSystemCore* SystemCore, TCustomGPIO* GPIO)
    : FSPI(std::make_unique<TSoftSPI>(SystemCore, GPIO, ClockPin, DataOutPin, -1, ChipSelectPin, csmActiveLow))
{
}

void TRpiGPIOBoard::WriteBytes(std::uint8_t B1, std::uint8_t B2, std::uint8_t B3, std::uint8_t B4)
{
    // The array order puts B1 on the line first.
    const std::uint8_t buffer[4] = {B1, B2, B3, B4};
    // The port writes the whole buffer or raises, so its count says nothing more.
    (void)FSPI->Write(buffer, 4);
}
