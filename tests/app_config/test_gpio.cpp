/*
 * Checks the sysfs GPIO layer on a simulated board: the key word read from input pins 17, 18 and
 * 27, and the frame TRpiGPIOBoard clocks out on pins 21, 20 and 26. SimBoard supplies the value
 * files under /sys/class/gpio, which the tests write to set an input's level or read to see an
 * output's. RecordingGPIO wraps the sysfs pins and logs mode and level changes, so the sent frames
 * can be rebuilt from the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/gpio.h"
#include "tests/support/FileText.h"
#include "tests/support/RecordingGPIO.h"
#include "tests/support/SimBoard.h"

namespace {

struct KeysAndBoardTest : ::testing::Test {
    SimBoard Board;
    std::string Value(int Pin) const { return Board.Path("/sys/class/gpio/gpio" + std::to_string(Pin) + "/value"); }
    void SetUp() override { Board.Use(); }
};

TEST_F(KeysAndBoardTest, TheKeyWordHasABitPerInputThatIsOneWhileItReadsHigh)
{
    TSysfsGPIO gpio;
    for (int pin : {27, 18, 17})
        gpio.SetPinMode(pin, pmInput);
    struct Case {
        const char *V17, *V18, *V27;
        int Word;
    };
    // Pin 17 is bit value 1, pin 18 is 2 and pin 27 is 4, each set while its file reads 1. With 27
    // low, that gives 1 + 2 = 3.
    const Case cases[] = {
        {"1\n", "1\n", "1\n", 7},  // nothing held
        {"0\n", "1\n", "1\n", 6},  // pairing reset
        {"1\n", "1\n", "0\n", 3},  // press update
        {"1\n", "0\n", "1\n", 5},  // shown only
        {"0\n", "0\n", "0\n", 0},
    };
    for (const auto& c : cases) {
        WriteText(Value(17), c.V17);
        WriteText(Value(18), c.V18);
        WriteText(Value(27), c.V27);
        EXPECT_EQ(ReadKeyWord(gpio), c.Word) << c.V17 << c.V18 << c.V27;
    }
}

TEST_F(KeysAndBoardTest, AKeyThatCannotBeReadIsAnErrorForTheCaller)
{
    TSysfsGPIO gpio;
    // Removing pin 18's directory makes its value unreadable, and the error must reach the caller
    // instead of becoming a zero bit.
    std::filesystem::remove_all(Board.Path("/sys/class/gpio/gpio18"));
    EXPECT_THROW(ReadKeyWord(gpio), EGPIOError);
}

TEST_F(KeysAndBoardTest, TheBoardWritesItsFourBytesAsOneFrameOnClock21Data20ChipSelect26)
{
    TSysfsGPIO sysfs;
    RecordingGPIO gpio(&sysfs);
    TRpiGPIOBoard board(nullptr, &gpio);
    // Building the board sets clock, data and chip select as outputs and raises chip select before
    // any frame is sent.
    EXPECT_EQ(gpio.Changes, (std::vector<RecordingGPIO::Change>{{21, 'o'}, {20, 'o'}, {26, 'o'}, {26, '1'}}));

    board.WriteBytes(128, 128, 128, 128);
    // The four bytes make one 32-bit frame, most significant bit first, so each 128 is a 1
    // followed by seven 0s.
    EXPECT_EQ(gpio.Frames(21, 20, 26), (std::vector<std::string>{"10000000100000001000000010000000"}));
    board.WriteBytes(1, 2, 3, 4);
    EXPECT_EQ(gpio.Frames(21, 20, 26).back(), "00000001000000100000001100000100");
    // After the frame, chip select and clock are both left high.
    EXPECT_EQ(ReadText(Value(26)), "1");
    EXPECT_EQ(ReadText(Value(21)), "1");
}

// Refuses one pin's set-up, as sysfs does when a pin cannot be exported.
struct RefusingGPIO : RecordingGPIO {
    int Refused;
    explicit RefusingGPIO(int Pin) : Refused(Pin) {}
    void SetPinMode(int Pin, TPinMode Mode) override
    {
        if (Pin == Refused)
            throw EGPIOError("GPIO " + std::to_string(Pin) + ": refused");
        RecordingGPIO::SetPinMode(Pin, Mode);
    }
};

TEST(GpioBoard, ABoardWhoseLinesCannotBeSetUpIsAnErrorForTheCaller)
{
    RefusingGPIO gpio(26);
    EXPECT_THROW(TRpiGPIOBoard(nullptr, &gpio), EGPIOError);
}

}  // namespace
