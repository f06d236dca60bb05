// Arbitrary press frames through the press control: the first input byte picks whether the
// rest is one advanced frame (three header bytes, then the payload) built and fed to the UDP
// link's datagram handler, a raw datagram, or values as the serial link's parameter exchange
// hands them on (a parameter number 0 to 59 and a single, five bytes each) followed by the
// commands that build on the received state. The handler, the value decoding, the quantity
// table, its texts and the commands must neither crash nor take a value from outside the
// frame: a data frame of code 1 or 2 hands on exactly the values that lie whole in its payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "tests/links/serial/pseudo_terminal.h"
#include "tests/support/PtyBoard.h"

namespace {
VirtualClock& Clock()
{
    static VirtualClock clock;
    static ScopedScheduler use{clock};
    return clock;
}

// The press control opens the serial device when it is made; a pseudo-terminal serves.
void SerialDevice()
{
    static TPressTerminal terminal;
    static PtyBoard board{terminal.SlavePath()};
}

// Serial values, then the commands that read the state they leave: the command word's bits,
// the speed restore of a drive command and the speed set point's conversion by L0.
void SerialValues(TPressControlD& Control, const std::uint8_t* Data, std::size_t Size)
{
    for (std::size_t i = 0; i + 5 <= Size; i += 5) {
        float value;
        std::memcpy(&value, Data + i + 1, sizeof value);
        Control.ParamReceived(Control.FModem, Data[i] % ModemParamTableSize, value);
    }
    Control.SetF_Zero(true);
    Control.SetTest_Pause(true);
    Control.SetDriveCloseTools(true);
    Control.SetTest_DriveMode(static_cast<TTestDriveMode>(Size % 4));
    Control.SetTest_VASetPoint(Control.Test_VASetPoint());
    Control.TransferTestParameter();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    VirtualClock& clock = Clock();
    SerialDevice();
    TComponent owner{nullptr};
    auto* control = new TPressControlD(&owner);
    control->SetInterfaceUDPAllowed(true);
    control->SetEnabled(true);

    int params = 0;
    int dataIn = 0;
    std::size_t textBytes = 0;
    control->OnParamChanged = [&](TObject*, std::int32_t nr, float) {
        ++params;
        textBytes += control->QuantityText(nr).size();
    };
    control->OnPressDataIn = [&](TObject*) { ++dataIn; };

    if (Data[0] & 2) {
        SerialValues(*control, Data + 1, Size - 1);
        clock.Advance(3);
        for (std::int32_t i = 0; i < QuantityCount; ++i)
            textBytes += control->QuantityText(i).size();
        static volatile std::size_t serialSink;
        serialSink = serialSink + textBytes + static_cast<std::size_t>(params);
        return 0;
    }
    const bool raw = Data[0] & 1;
    std::string datagram;
    if (raw) {
        datagram.assign(reinterpret_cast<const char*>(Data + 1), Size - 1);
    } else {
        if (Size < 4)
            return 0;
        std::string payload(reinterpret_cast<const char*>(Data + 4), Size - 4);
        if (payload.size() > ZorbMaxRxPayload)
            payload.resize(ZorbMaxRxPayload);
        datagram = BuildAdvFrame(Data[1], Data[2], Data[3], payload);
        // Twice: the second frame meets the state the first one left (link mode, address).
        datagram += datagram;
    }
    TZORB_UDP& link = *control->FUDP;
    link.NetComReceive(nullptr, "192.0.2.1", link.GetLocalPort(),
                       reinterpret_cast<const std::uint8_t*>(datagram.data()), static_cast<int>(datagram.size()));
    clock.Advance(3);  // the deferred actions the frames asked for

    if (!raw && Data[1] == 0x81 && (Data[3] == 1 || Data[3] == 2)) {
        const std::size_t whole = (Size - 4 > ZorbMaxRxPayload ? ZorbMaxRxPayload : Size - 4) / 4;
        const int expected = static_cast<int>(whole < QuantityCount ? whole : QuantityCount);
        if (params != 2 * expected || dataIn != 2)
            __builtin_trap();
    }
    for (std::int32_t i = -1; i <= QuantityCount; ++i) {
        textBytes += control->QuantityText(i).size();
        textBytes += control->QuantityValueText(control->GetQuantity(i), i).size();
    }
    // Keeps the texts from being optimised away.
    static volatile std::size_t textSink;
    textSink = textSink + textBytes;
    return 0;
}
