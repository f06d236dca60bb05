/*
 * Tests TSoftSPI, which drives an SPI bus by toggling GPIO lines. RecordingGPIO logs, per pin,
 * each switch to output ('o') and each level ('0' or '1'), and the tests compare that log with the
 * order the bus needs. Construction makes clock, data out and chip select outputs and leaves chip
 * select inactive. Each Write is one chip-select frame that sends bytes most significant bit
 * first, setting the data line before a low-then-high clock pulse. A sysfs run checks the levels
 * left once the object is gone, and a missing sysfs root shows that GPIO errors reach the caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pxl/SoftSPI.h"
#include "tests/support/FileText.h"
#include "tests/support/RecordingGPIO.h"
#include "tests/support/SimBoard.h"

namespace {

using Change = RecordingGPIO::Change;
constexpr int Clk = 21, Mosi = 20, Cs = 26;

TEST(SoftSPI, SetsUpClockAndDataAsOutputsAndChipSelectInactiveLeavingDataInAlone)
{
    RecordingGPIO gpio;
    // The data-in line is -1; the recorded log shows it is never touched.
    TSoftSPI spi(nullptr, &gpio, Clk, Mosi, -1, Cs, csmActiveLow);
    EXPECT_EQ(gpio.Changes, (std::vector<Change>{{Clk, 'o'}, {Mosi, 'o'}, {Cs, 'o'}, {Cs, '1'}}));
    EXPECT_EQ(spi.Mode(), 0);
}

TEST(SoftSPI, AByteGoesOutMostSignificantBitFirstEachBitBeforeALowHighClock)
{
    RecordingGPIO gpio;
    TSoftSPI spi(nullptr, &gpio, Clk, Mosi, -1, Cs, csmActiveLow);
    gpio.Changes.clear();
    const std::uint8_t byte = 0xA5;
    EXPECT_EQ(spi.Write(&byte, 1), 1);
    // Write first raises the clock, then pulls chip select low. 0xA5 is 10100101, so each
    // character below gives one data level.
    std::vector<Change> expected = {{Clk, '1'}, {Cs, '0'}};
    for (char bit : std::string("10100101")) {
        expected.push_back({Mosi, bit});
        expected.push_back({Clk, '0'});
        expected.push_back({Clk, '1'});
    }
    expected.push_back({Cs, '1'});
    EXPECT_EQ(gpio.Changes, expected);
}

TEST(SoftSPI, ABufferIsOneChipSelectFrame)
{
    RecordingGPIO gpio;
    TSoftSPI spi(nullptr, &gpio, Clk, Mosi, -1, Cs, csmActiveLow);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(spi.Write(bytes, 4), 4);
    // One string per chip-select frame holding the bits sent: 1, 2, 3 and 4 as four groups of
    // eight, most significant bit first.
    EXPECT_EQ(gpio.Frames(Clk, Mosi, Cs), (std::vector<std::string>{"00000001000000100000001100000100"}));
}

TEST(SoftSPI, ChipSelectFollowsItsMode)
{
    RecordingGPIO high;
    TSoftSPI activeHigh(nullptr, &high, Clk, Mosi, -1, Cs, csmActiveHigh);
    const std::uint8_t byte = 0x80;
    activeHigh.Write(&byte, 1);
    // Index 3 is the constructor parking chip select at its inactive level, which is low here.
    // Index 4 raises the clock, and index 5 then asserts chip select high.
    EXPECT_EQ(high.Changes[3], (Change{Cs, '0'}));
    EXPECT_EQ(high.Changes[5], (Change{Cs, '1'}));
    EXPECT_EQ(high.Changes.back(), (Change{Cs, '0'}));

    RecordingGPIO none;
    TSoftSPI disabled(nullptr, &none, Clk, Mosi, -1, Cs, csmDisabled);
    disabled.Write(&byte, 1);
    // In disabled mode, chip select is never set up or driven.
    for (const auto& c : none.Changes)
        EXPECT_NE(c.Pin, Cs);
}

TEST(SoftSPI, NothingToWriteTouchesNoLine)
{
    RecordingGPIO gpio;
    TSoftSPI spi(nullptr, &gpio, Clk, Mosi, -1, Cs, csmActiveLow);
    gpio.Changes.clear();
    EXPECT_EQ(spi.Write(nullptr, 4), 0);
    const std::uint8_t byte = 1;
    EXPECT_EQ(spi.Write(&byte, 0), 0);
    EXPECT_TRUE(gpio.Changes.empty());
}

TEST(SoftSPI, OnSysfsTheLinesStayOutputsAtTheirLastLevels)
{
    SimBoard board;
    board.Use();
    TSysfsGPIO sysfs;
    {
        TSoftSPI spi(nullptr, &sysfs, Clk, Mosi, -1, Cs, csmActiveLow);
        const std::uint8_t bytes[4] = {128, 128, 128, 128};
        spi.Write(bytes, 4);
    }
    for (int pin : {Clk, Mosi, Cs})
        EXPECT_EQ(ReadText(board.Path("/sys/class/gpio/gpio" + std::to_string(pin) + "/direction")), "out");
    // Chip select ends inactive at high, the clock ends high after its last pulse, and data ends
    // at 0, the last bit of 128.
    EXPECT_EQ(ReadText(board.Path("/sys/class/gpio/gpio26/value")), "1");
    EXPECT_EQ(ReadText(board.Path("/sys/class/gpio/gpio21/value")), "1");
    EXPECT_EQ(ReadText(board.Path("/sys/class/gpio/gpio20/value")), "0");
}

TEST(SoftSPI, AGpioErrorReachesTheCaller)
{
    TempTree empty;
    // A sysfs root that does not exist.
    TSysfsGPIO sysfs(empty.Path("no/gpio"));
    EXPECT_THROW(TSoftSPI(nullptr, &sysfs, Clk, Mosi, -1, Cs, csmActiveLow), EGPIOError);
}

}  // namespace
