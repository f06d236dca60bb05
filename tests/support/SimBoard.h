// A simulated board for tests: tools/make_sim_board.sh lays it out in a private temporary
// directory (dev/mem, sys/class/gpio with the key and SPI pins, home/pi, optionally a
// pseudo-terminal as dev/ttyAMA0), and Use() points BRISOLEX_BOARD_ROOT at it until the board
// goes away.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempTree.h"

class SimBoard {
public:
    // Options as make_sim_board.sh takes them, e.g. "--pty --low 17 --chip 512:pinctrl-bcm2711".
    explicit SimBoard(const std::string& Options = "")
    {
        const char* Source = std::getenv("BRISOLEX_TEST_SOURCE_DIR");
        if (!Source)
            throw std::runtime_error("BRISOLEX_TEST_SOURCE_DIR is not set");
        std::string Command = "bash '" + std::string(Source) + "/tools/make_sim_board.sh' '" +
                              FTree.Root() + "' --owner " + std::to_string(getpid()) + " " + Options;
        if (std::system(Command.c_str()) != 0)
            throw std::runtime_error("make_sim_board.sh failed: " + Command);
    }
    ~SimBoard()
    {
        // The pseudo-terminal's holder ends by itself once its link is gone; this ends it now.
        std::ifstream PidFile(Path("/pty.pid"));
        if (pid_t Pid = 0; PidFile >> Pid && Pid > 0)
            kill(Pid, SIGTERM);
    }
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    const std::string& Root() const { return FTree.Root(); }
    // A board path inside the simulated board: Path("/dev/mem") = <root>/dev/mem.
    std::string Path(const std::string& RealPath) const { return Root() + RealPath; }
    const TempTree& Tree() const { return FTree; }

    // Makes this board the one the board kit uses, until the board is destroyed.
    void Use()
    {
        if (!FUse)
            FUse.emplace("BRISOLEX_BOARD_ROOT", Root());
    }

private:
    TempTree FTree;
    std::optional<ScopedEnv> FUse;
};
