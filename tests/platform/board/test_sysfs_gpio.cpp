#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/lcl/VirtualClock.h"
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

// A virtual clock on which the stand-in kernel acts while the GPIO code waits, on the same
// thread: so the settle time is tested exactly, with no thread racing a real deadline.
class KernelActsWhileTheRelayWaits : public VirtualClock {
public:
    std::function<void(std::uint64_t)> OnWait;
    void Sleep(std::uint32_t Ms) override
    {
        VirtualClock::Sleep(Ms);
        if (OnWait)
            OnWait(NowMs());
    }
};

TEST_F(GpioTest, APinNotYetExportedIsExportedAndSetOnceItsFilesAppearWithinTheSettleTime)
{
    // The kernel makes the folder at the first wait or at the last moment the wait allows; its
    // direction file may come later still (udev), up to that same moment.
    struct Case {
        std::uint64_t FolderAt, DirectionAt;
    };
    for (Case C : {Case{5, 5}, Case{500, 500}, Case{5, 500}}) {
        SCOPED_TRACE(std::to_string(C.FolderAt) + " " + std::to_string(C.DirectionAt));
        std::filesystem::remove_all(Gpio + "/gpio5");
        WriteText(Gpio + "/export", "");
        KernelActsWhileTheRelayWaits Clock;
        ScopedScheduler UseClock(Clock);
        Clock.OnWait = [&](std::uint64_t Now) {
            if (ReadText(Gpio + "/export") != "5")
                return;
            if (Now == C.FolderAt)
                std::filesystem::create_directory(Gpio + "/gpio5");
            if (Now == C.DirectionAt)
                WriteText(Gpio + "/gpio5/direction", "in\n");
        };
        TSysfsGPIO G;
        G.SetPinMode(5, pmOutput);
        EXPECT_EQ(ReadText(Gpio + "/gpio5/direction"), "out");
        EXPECT_EQ(Clock.NowMs(), C.DirectionAt);
    }
}

TEST_F(GpioTest, APinWhoseFolderNeverAppearsRaisesAtTheEndOfTheSettleTime)
{
    VirtualClock Clock;
    ScopedScheduler UseClock(Clock);
    TSysfsGPIO G;
    EXPECT_EQ(ErrorOf<EGPIOError>([&] { G.SetPinMode(4, pmInput); }),
              "GPIO 4: \"" + Gpio + "/gpio4\" did not appear after export");
    EXPECT_EQ(Clock.NowMs(), 500u) << "gave up before or after the settle time";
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
