/*
 * Tests TFastSystemCore against a simulated board. ParseSocRanges takes the peripheral base from a
 * big-endian ranges blob. The core then reads the 64-bit system timer at that base plus 0x3000 in
 * dev/mem. A missing or too-small dev/mem raises ESystemCoreError naming the path and the timer
 * address.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/pxl/FastSystemCore.h"
#include "tests/support/ErrorText.h"
#include "tests/support/SimBoard.h"

namespace {

// Packs each 32-bit cell as four bytes, most significant first; for example, 0x7E000000 becomes 7E
// 00 00 00.
std::string BE(std::initializer_list<std::uint32_t> Cells)
{
    std::string S;
    for (std::uint32_t C : Cells)
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            S.push_back(static_cast<char>((C >> Shift) & 0xFF));
    return S;
}

TEST(PeripheralBase, ReadFromTheFirstRangeInOneOrTwoCells)
{
    EXPECT_EQ(TFastSystemCore::ParseSocRanges(BE({0x7E000000, 0x20000000, 0x01000000})), 0x20000000u);
    EXPECT_EQ(TFastSystemCore::ParseSocRanges(BE({0x7E000000, 0x3F000000, 0x01000000, 0x40000000,
                                                  0x40000000, 0x00001000})),
              0x3F000000u);
    EXPECT_EQ(TFastSystemCore::ParseSocRanges(BE({0x7E000000, 0, 0xFE000000, 0x01800000})), 0xFE000000u);
    // Here the parent address takes two cells, high then low: 4 and 0x7C000000 give 0x47C000000,
    // and a zero high cell gives just the low one.
    EXPECT_EQ(TFastSystemCore::ParseSocRanges(BE({0x7E000000, 4, 0x7C000000, 0x01800000})), 0x47C000000u);
    // A blob too short for a whole range yields 0.
    EXPECT_EQ(TFastSystemCore::ParseSocRanges("\x7E\x00"), 0u);
}

// Puts a counter value where the timer's CLO and CHI registers lie in the simulated dev/mem.
void PlantTimer(const std::string& Mem, std::uint64_t Base, std::uint32_t Lo, std::uint32_t Hi)
{
    int Fd = open(Mem.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    unsigned char B[8];
    for (int I = 0; I < 4; ++I) {
        B[I] = static_cast<unsigned char>(Lo >> (8 * I));
        B[4 + I] = static_cast<unsigned char>(Hi >> (8 * I));
    }
    // CLO sits 4 bytes into the timer block with CHI right after it, both written low byte first,
    // so the eight bytes land at Base + 0x3004.
    ASSERT_EQ(pwrite(Fd, B, 8, static_cast<off_t>(Base + 0x3000 + 4)), 8);
    close(Fd);
}

class SystemTimer : public ::testing::TestWithParam<const char*> {};

TEST_P(SystemTimer, IsMappedAtThePeripheralBasePlus0x3000)
{
    const std::uint64_t Base = std::stoull(GetParam(), nullptr, 16);
    SimBoard Board(std::string("--soc-ranges ") + GetParam());
    Board.Use();
    PlantTimer(Board.Path("/dev/mem"), Base, 0x89ABCDEF, 0x01234567);
    TFastSystemCore Core;
    EXPECT_EQ(Core.PeripheralBase(), Base);
    EXPECT_EQ(Core.SystemTimerValue(), 0x0123456789ABCDEFu);
}

INSTANTIATE_TEST_SUITE_P(Boards, SystemTimer, ::testing::Values("0x20000000", "0x3F000000", "0xFE000000"),
                         [](const auto& Info) { return std::string(Info.param).substr(2, 2); });

TEST(SystemCore, WithoutSocRangesTheFirstBoardsBaseIsUsed)
{
    // Runs only where no device-tree ranges file exists, so the fallback base 0x20000000 is what
    // gets asserted.
    if (access("/proc/device-tree/soc/ranges", F_OK) == 0)
        GTEST_SKIP() << "this machine has a device tree of its own";
    SimBoard Board;
    Board.Use();
    PlantTimer(Board.Path("/dev/mem"), 0x20000000, 42, 0);
    TFastSystemCore Core;
    EXPECT_EQ(Core.PeripheralBase(), 0x20000000u);
    EXPECT_EQ(Core.SystemTimerValue(), 42u);
}

TEST(SystemCore, AMissingDevMemRaisesAClearError)
{
    SimBoard Board("--no-mem --soc-ranges 0x3F000000");
    Board.Use();
    EXPECT_EQ(ErrorOf<ESystemCoreError>([] { TFastSystemCore Core; }),
              "Unable to open \"" + Board.Path("/dev/mem") +
                  "\": No such file or directory (needed to map the system timer at 0x3F003000)");
}

TEST(SystemCore, ADevMemTooSmallForTheTimerRaisesInsteadOfCrashing)
{
    SimBoard Board("--no-mem --soc-ranges 0xFE000000");
    Board.Tree().File("dev/mem", 1 << 20);
    Board.Use();
    EXPECT_EQ(ErrorOf<ESystemCoreError>([] { TFastSystemCore Core; }),
              "\"" + Board.Path("/dev/mem") +
                  "\" is too small (1048576 bytes) to hold the system timer at 0xFE003000");
}

TEST(SystemCore, TheTickCountIsMonotonicMicrosecondsEvenOnAStillTimer)
{
    SimBoard Board;
    Board.Use();
    TFastSystemCore Core;
    std::uint64_t T0 = Core.GetTickCount();
    Core.MicroDelay(2000);
    // The planted timer never moves, yet the tick count must still grow by at least the 2000
    // microseconds delayed.
    EXPECT_GE(Core.GetTickCount() - T0, 2000u);
}

} // namespace
