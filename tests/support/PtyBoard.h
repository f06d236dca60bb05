// A board root whose dev/ttyAMA0 is a link to a given serial device (a pseudo-terminal's
// slave), made the board the board kit uses for as long as it lives. Lighter than the full
// simulated board, for code whose only board device is the serial port.
#pragma once

#include <optional>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempTree.h"

class PtyBoard {
public:
    explicit PtyBoard(const std::string& SerialDevice)
    {
        FTree.Dir("dev");
        FTree.Link(SerialDevice, "dev/ttyAMA0");
        FUse.emplace("BRISOLEX_BOARD_ROOT", FTree.Root());
    }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    const std::string& Root() const { return FTree.Root(); }
    const TempTree& Tree() const { return FTree; }

private:
    TempTree FTree;
    std::optional<ScopedEnv> FUse;
};
