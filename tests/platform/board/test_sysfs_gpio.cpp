#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/lcl/EndSignals.h"
#include "platform/lcl/VirtualClock.h"
#include "platform/pxl/SysfsGPIO.h"
#include "tests/support/ChildProcess.h"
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

// The program's clock after a request to end: a sleep no longer waits. Here the signal comes
// during the sleep at SignalAt; from then on every sleep returns at once, and only the retry's
// own work moves the time on, 1 ms a retry, so a wait that kept retrying spins in full view.
class SignalDuringTheSettleWait : public VirtualClock {
public:
    std::uint64_t SignalAt = 100;
    int SleepsAfterTheSignal = 0;
    // What the stand-in kernel does during each sleep before the signal.
    std::function<void()> Kernel;
    void Sleep(std::uint32_t Ms) override
    {
        if (Kernel && !EndRequested())
            Kernel();
        if (EndRequested()) {
            ++SleepsAfterTheSignal;
            VirtualClock::Sleep(1);
            return;
        }
        if (NowMs() + Ms < SignalAt) {
            VirtualClock::Sleep(Ms);
            return;
        }
        VirtualClock::Sleep(static_cast<std::uint32_t>(SignalAt - NowMs()));
        RequestEnd(SIGTERM);
    }
};

TEST_F(GpioTest, ARequestToEndDuringTheSettleWaitEndsItAtOnceAsARequestNotAsAFaultOfThePin)
{
    struct Case {
        const char* Kernel;
        bool FolderAppears;  // at the first wait, but its direction file never does
    };
    for (const Case& c : {Case{"no folder", false}, Case{"no direction file", true}}) {
        SCOPED_TRACE(c.Kernel);
        std::filesystem::remove_all(Gpio + "/gpio4");
        // A request stays for the rest of a process: each case in a child of its own.
        const auto status = testsupport::RunInChild([&] {
            SignalDuringTheSettleWait Clock;
            ScopedScheduler UseClock(Clock);
            if (c.FolderAppears)
                Clock.Kernel = [&] { std::filesystem::create_directory(Gpio + "/gpio4"); };
            TSysfsGPIO G;
            bool cutShort = false;
            try {
                G.SetPinMode(4, pmInput);
            } catch (const EEndRequested&) {
                cutShort = true;
            } catch (const std::exception&) {
            }
            if (!EndRequested())
                return 2;
            if (!cutShort)
                return 3;
            if (Clock.SleepsAfterTheSignal > 0)
                return 10 + std::min(Clock.SleepsAfterTheSignal, 200);
            return Clock.NowMs() == Clock.SignalAt ? 0 : 4;
        });
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << "2: no request; 3: not ended as a request; 4: the clock moved after the signal; "
                                 "10 + n: n more retries after it";
    }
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
