#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/pxl/SysfsGPIO.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FileText.h"
#include "tests/support/SimBoard.h"

namespace {

struct GpioTest : ::testing::Test {
    SimBoard Board;
    std::string Gpio = Board.Path("/sys/class/gpio");
    void SetUp() override { Board.Use(); }
};

TEST_F(GpioTest, ExportedPinsAreSetAsInputsWithoutExportingAgainAndRead)
{
    TSysfsGPIO G("/sys/class/gpio");
    EXPECT_EQ(G.SystemPath(), Gpio);
    WriteText(Gpio + "/gpio18/direction", "out\n");
    WriteText(Gpio + "/gpio18/value", "0\n");
    for (int Pin : {27, 18, 17})
        G.SetPinMode(Pin, pmInput);
    EXPECT_EQ(ReadText(Gpio + "/gpio18/direction"), "in");
    EXPECT_EQ(G.PinMode(18), pmInput);
    EXPECT_EQ(ReadText(Gpio + "/export"), "");
    EXPECT_EQ(G.PinValue(17), pvHigh);
    EXPECT_EQ(G.PinValue(18), pvLow);
    EXPECT_EQ(G.PinValue(27), pvHigh);
}

TEST_F(GpioTest, OutputsTakeDirectionOutAndTheirValues)
{
    TSysfsGPIO G;
    G.SetPinMode(26, pmOutput);
    EXPECT_EQ(ReadText(Gpio + "/gpio26/direction"), "out");
    G.SetPinValue(26, pvHigh);
    EXPECT_EQ(ReadText(Gpio + "/gpio26/value"), "1");
    G.SetPinValue(26, pvLow);
    EXPECT_EQ(ReadText(Gpio + "/gpio26/value"), "0");
}

TEST_F(GpioTest, APinNotYetExportedIsExportedAndSetOnceItsFolderAppears)
{
    // Stands in for the kernel: makes the pin's folder when its number is written to export.
    // A kernel's folder appears with its attributes in it, so it is filled aside and renamed
    // into place; the relay's own write of the direction must come after, never before.
    std::atomic<bool> Stop{false};
    std::thread Kernel([&] {
        while (!Stop && ReadText(Gpio + "/export") != "5")
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::filesystem::create_directory(Gpio + "/.gpio5.new");
        WriteText(Gpio + "/.gpio5.new/direction", "in\n");
        std::filesystem::rename(Gpio + "/.gpio5.new", Gpio + "/gpio5");
    });
    TSysfsGPIO G;
    G.SetPinMode(5, pmOutput);
    Stop = true;
    Kernel.join();
    EXPECT_EQ(ReadText(Gpio + "/gpio5/direction"), "out");
}

TEST_F(GpioTest, APinWhoseFolderNeverAppearsRaises)
{
    TSysfsGPIO G;
    EXPECT_EQ(ErrorOf<EGPIOError>([&] { G.SetPinMode(4, pmInput); }),
              "GPIO 4: \"" + Gpio + "/gpio4\" did not appear after export");
    EXPECT_EQ(ReadText(Gpio + "/export"), "4");
}

TEST_F(GpioTest, ReadingAPinThatIsNotThereRaises)
{
    TSysfsGPIO G;
    EXPECT_EQ(ErrorOf<EGPIOError>([&] { G.PinValue(4); }),
              "GPIO 4: Unable to read \"" + Gpio + "/gpio4/value\": No such file or directory");
}

TEST(Gpio, WithoutSysfsGpioSettingAPinRaises)
{
    SimBoard Board;
    Board.Use();
    std::filesystem::remove_all(Board.Path("/sys/class/gpio"));
    TSysfsGPIO G;
    EXPECT_EQ(ErrorOf<EGPIOError>([&] { G.SetPinMode(17, pmInput); }),
              "GPIO 17: Unable to export through \"" + Board.Path("/sys/class/gpio/export") +
                  "\": No such file or directory");
}

struct ChipCase {
    const char* Options;
    int Base;
};

class ChipBase : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipBase, TheBcmNumberIsMappedThroughTheSocControllersBase)
{
    SimBoard Board(GetParam().Options);
    Board.Use();
    const std::string Gpio = Board.Path("/sys/class/gpio");
    // Another controller (the firmware's expander) never counts.
    std::filesystem::create_directory(Gpio + "/gpiochip600");
    WriteText(Gpio + "/gpiochip600/base", "600\n");
    WriteText(Gpio + "/gpiochip600/label", "raspberrypi-exp-gpio\n");
    TSysfsGPIO G;
    EXPECT_EQ(G.ChipBase(), GetParam().Base);
    EXPECT_EQ(G.SysfsNumber(17), GetParam().Base + 17);
    G.SetPinMode(17, pmInput);
    WriteText(Gpio + "/gpio" + std::to_string(GetParam().Base + 17) + "/value", "0\n");
    EXPECT_EQ(G.PinValue(17), pvLow);
    EXPECT_EQ(ReadText(Gpio + "/export"), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChipBase,
                         ::testing::Values(ChipCase{"", 0}, ChipCase{"--chip 0:pinctrl-bcm2835", 0},
                                           ChipCase{"--chip 512:pinctrl-bcm2711", 512},
                                           ChipCase{"--chip 512:pinctrl-bcm2835", 512}),
                         [](const auto& Info) { return "case" + std::to_string(Info.index); });

} // namespace
