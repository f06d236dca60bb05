// The press side of the serial link for component tests: a pseudo-terminal linked as
// dev/ttyAMA0 under a private board root, a virtual clock for the link's timers, and helpers
// that play the press's half of an exchange byte by byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "links/serial/ModemFrame.h"
#include "links/serial/QVModem.h"
#include "platform/lcl/VirtualClock.h"
#include "pseudo_terminal.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempTree.h"

struct THostFrame {
    std::string Command;
    std::string Data;
    Bytes Wire;  // the whole frame as sent
};

// 09, M, M xor FF and a frame of the given command and data, as the press sends a reply.
Bytes ReplyBytes(const std::string& Cmd, const std::string& Data);
// The frame alone, without the announcement.
Bytes FrameBytes(const std::string& Cmd, const std::string& Data);

class TSerialPress {
public:
    TSerialPress();

    TempTree Board;
    TPressTerminal Terminal;
    ScopedEnv Root;
    VirtualClock Clock;
    ScopedScheduler Scheduler{Clock};

    // Advances the virtual clock by Count link ticks.
    void Ticks(int Count) { Clock.Advance(100ull * static_cast<unsigned>(Count)); }

    // Reads the host's offer; returns the announced block count, or nothing when no offer came.
    std::optional<int> TakeOffer();
    // Answers an offer with "ready", lets the link tick, and reads and decodes the frame it sends.
    THostFrame AcceptFrame(int Blocks);
    // The whole host side of one exchange up to the verdict: offer, ready, frame.
    THostFrame NextFrame();
    // Sends the verdict or a reply and ticks until the link has read all of it.
    void Answer(const Bytes& Reply);
    void Accept() { Answer({0x10}); }
    // Serves exchanges until the host offers nothing more, accepting each frame; returns them.
    std::vector<THostFrame> AcceptAll(int Max = 100);
    // Nothing has been written to the device.
    bool Silent() { return Terminal.ReceiveAll(20).empty(); }
};
