// The board kit's serial port: a tty device opened non-blocking and set up raw, 8N1 at
// 115200 baud. Reading and writing return at once; neither ever waits for the device.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lcl/Object.h"

class TCustomSystemCore;

class TSysfsUART : public TObject {
public:
    // Opens SystemPath (under the board root, when one is set) and sets it up; raises
    // Exception with the port's message when either fails.
    TSysfsUART(TCustomSystemCore* ASystemCore, const std::string& ASystemPath);
    ~TSysfsUART() override;
    TSysfsUART(const TSysfsUART&) = delete;
    TSysfsUART& operator=(const TSysfsUART&) = delete;

    TCustomSystemCore* SystemCore() const { return FSystemCore; }
    const std::string& SystemPath() const { return FSystemPath; }

    std::uint32_t BaudRate() const { return FBaudRate; }
    // Raises Exception when the rate is not one the terminal interface knows or cannot be set.
    void SetBaudRate(std::uint32_t Value);

    // At most BufferSize bytes that are waiting now; 0 when none is, and on any error.
    int Read(void* Buffer, int BufferSize);
    // Hands the bytes to the device at once; the number it took, 0 on error.
    int Write(const void* Buffer, int BufferSize);

private:
    TCustomSystemCore* FSystemCore;
    std::string FSystemPath;
    int FHandle = -1;
    std::uint32_t FBaudRate = 115200;
};
