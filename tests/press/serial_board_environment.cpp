// Every press control opens the serial device when it is made. For the tests of this area
// that do not look at the serial side, one pseudo-terminal on a board of its own serves the
// whole test program; tests of the serial side put their own board in front of it.
#include <gtest/gtest.h>

#include <memory>

#include "tests/links/serial/pseudo_terminal.h"
#include "tests/support/PtyBoard.h"

namespace {

class SerialBoardEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        FTerminal = std::make_unique<TPressTerminal>();
        FTerminal->MakeRaw();
        FBoard = std::make_unique<PtyBoard>(FTerminal->SlavePath());
    }
    void TearDown() override
    {
        FBoard.reset();
        FTerminal.reset();
    }

private:
    std::unique_ptr<TPressTerminal> FTerminal;
    std::unique_ptr<PtyBoard> FBoard;
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new SerialBoardEnvironment);

}  // namespace
