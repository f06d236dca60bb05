// Arbitrary press frames through the press control: the first input byte picks whether the
// rest is one advanced frame (three header bytes, then the payload) built and fed to the UDP
// link's datagram handler, or a raw datagram. The handler, the value decoding, the quantity
// table and its texts must neither crash nor take a value from outside the frame: a data
// frame of code 1 or 2 hands on exactly the values that lie whole in its payload.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"

namespace {
VirtualClock& Clock()
{
    static VirtualClock clock;
    static ScopedScheduler use{clock};
    return clock;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    VirtualClock& clock = Clock();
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
