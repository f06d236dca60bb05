// GPIO pins through sysfs ("/sys/class/gpio", under the board root): export a pin when it is not
// yet exported, set its direction, read and write its value. Pins are BCM numbers; on kernels
// where the SoC's controller does not start at sysfs number 0 (512 from 6.6 on), the number is
// mapped through the base of that controller's gpiochip entry.
#pragma once

#include <optional>
#include <string>

#include "platform/lcl/Exceptions.h"
#include "platform/lcl/Object.h"

enum TPinMode { pmInput, pmOutput };
enum TPinValue { pvLow, pvHigh };

class EGPIOError : public Exception {
public:
    using Exception::Exception;
};

// The GPIO operations that the board kit's devices (the bit-banged SPI port) use.
class TCustomGPIO : public TObject {
public:
    virtual void SetPinMode(int Pin, TPinMode Mode) = 0;
    virtual TPinMode PinMode(int Pin) = 0;
    virtual TPinValue PinValue(int Pin) = 0;
    virtual void SetPinValue(int Pin, TPinValue Value) = 0;
};

class TSysfsGPIO : public TCustomGPIO {
public:
    // Stores the path (resolved under the board root); nothing is opened yet.
    explicit TSysfsGPIO(const std::string& SystemPath = "/sys/class/gpio");

    // Exports the pin when its folder is missing (waiting briefly for the folder and its
    // files to appear), then writes "in" or "out" to its direction. Raises EGPIOError; a
    // request to end (EndSignals.h) cuts that wait short with EEndRequested.
    void SetPinMode(int Pin, TPinMode Mode) override;
    TPinMode PinMode(int Pin) override;
    // pvHigh when the pin's value file reads "1", else pvLow; raises EGPIOError when the pin's
    // value cannot be read (for example because the pin was never set up).
    TPinValue PinValue(int Pin) override;
    void SetPinValue(int Pin, TPinValue Value) override;

    const std::string& SystemPath() const { return FSystemPath; }
    // The sysfs base of the SoC's controller (pinctrl-bcm2835 or pinctrl-bcm2711); 0 when no
    // such gpiochip entry is listed. Looked up once.
    int ChipBase();
    // The sysfs number of BCM pin Pin: ChipBase() + Pin.
    int SysfsNumber(int Pin) { return ChipBase() + Pin; }
    std::string PinFolder(int Pin) { return FSystemPath + "/gpio" + std::to_string(SysfsNumber(Pin)); }

private:
    std::string FSystemPath;
    std::optional<int> FChipBase;
};
