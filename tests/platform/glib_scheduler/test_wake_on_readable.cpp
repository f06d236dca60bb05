// The GLib scheduler's hint for polling timers, on the real main loop and a real pipe: while
// the descriptor is empty the timer's ticks are left out, a byte to read brings a tick at once,
// and ticks keep coming while something waits to be read.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <chrono>

#include "platform/lcl/GlibScheduler.h"
#include "platform/lcl/Timer.h"

namespace {

using Clock = std::chrono::steady_clock;

class WakeOnReadable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(Fds), 0); }
    void TearDown() override
    {
        close(Fds[0]);
        close(Fds[1]);
    }

    // Runs the default main loop for Ms milliseconds of real time.
    void RunFor(int Ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(Ms);
        while (Clock::now() < end)
            g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
    }

    int Fds[2] = {-1, -1};
    GlibScheduler Scheduler;
    ScopedScheduler Use{Scheduler};
};

TEST_F(WakeOnReadable, AnEmptyDescriptorLeavesTheTicksOutAndDataBringsOneAtOnce)
{
    int ticks = 0;
    char byte = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        if (ticks > 1) {
            EXPECT_EQ(read(Fds[0], &byte, 1), 1);  // the tick reads what woke it
        }
    };
    timer.SetWakeFd(Fds[0]);
    // The first tick finds the pipe empty; after it the timer sleeps on the pipe.
    RunFor(100);
    EXPECT_EQ(ticks, 1);

    const auto t0 = Clock::now();
    ASSERT_EQ(write(Fds[1], "x", 1), 1);
    while (ticks < 2 && Clock::now() - t0 < std::chrono::seconds(2))
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(byte, 'x');
}

TEST_F(WakeOnReadable, TicksGoOnEveryIntervalWhileSomethingWaitsToBeRead)
{
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetWakeFd(Fds[0]);
    ASSERT_EQ(write(Fds[1], "x", 1), 1);  // never read: the pipe stays readable
    RunFor(100);
    EXPECT_GT(ticks, 20);
}

TEST_F(WakeOnReadable, EndingTheHintOrStoppingTheTimerLeavesNoWatchBehind)
{
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetWakeFd(Fds[0]);
    RunFor(20);
    timer.SetWakeFd(-1);
    const int before = ticks;
    RunFor(100);
    EXPECT_GT(ticks - before, 20) << "without the hint every tick runs";

    timer.SetWakeFd(Fds[0]);
    RunFor(20);
    timer.SetEnabled(false);
    const int stopped = ticks;
    ASSERT_EQ(write(Fds[1], "x", 1), 1);
    RunFor(50);
    EXPECT_EQ(ticks, stopped);
}

TEST_F(WakeOnReadable, ANewDescriptorTakesOverFromTheOneTheTimerSleepsOn)
{
    struct Pipe {
        int Fd[2] = {-1, -1};
        ~Pipe()
        {
            close(Fd[0]);
            close(Fd[1]);
        }
    } second;
    ASSERT_EQ(pipe(second.Fd), 0);
    int* other = second.Fd;
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetWakeFd(Fds[0]);
    // The first tick finds the first pipe empty; the timer then sleeps on it.
    const auto start = Clock::now();
    while (ticks < 1 && Clock::now() - start < std::chrono::seconds(2))
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
    RunFor(20);
    ASSERT_EQ(ticks, 1);

    timer.SetWakeFd(other[0]);
    ASSERT_EQ(write(other[1], "x", 1), 1);
    const auto t0 = Clock::now();
    while (ticks < 2 && Clock::now() - t0 < std::chrono::seconds(2))
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
    EXPECT_GE(ticks, 2) << "the timer still waits on the descriptor it was told to leave";
    timer.SetEnabled(false);
}

}  // namespace
