// The GLib scheduler's hint for polling timers, on the real main loop and a real pipe: while
// the descriptor is empty the timer's ticks are left out, a byte to read brings a tick at once,
// and ticks keep coming while something waits to be read, never more than one an interval.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/lcl/GlibScheduler.h"
#include "platform/lcl/Timer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kCeiling = std::chrono::seconds(30);

class WakeOnReadable : public ::testing::Test {
protected:
    // The read end does not block, so a tick may read whether or not something waits.
    void SetUp() override { ASSERT_EQ(pipe2(Fds, O_NONBLOCK), 0); }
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

    // One turn of the main loop, sleeping in its poll for at most Ms milliseconds.
    static void IterateAtMost(int Ms)
    {
        bool fired = false;
        const guint guard = g_timeout_add(static_cast<guint>(Ms), [](gpointer f) {
            *static_cast<bool*>(f) = true;
            return G_SOURCE_REMOVE;
        }, &fired);
        g_main_context_iteration(nullptr, TRUE);
        if (!fired)
            g_source_remove(guard);
    }

    // Turns the main loop, sleeping in its poll, until Done holds, or until a ceiling far above
    // the milliseconds the timers here take has gone by.
    bool LoopUntil(const std::function<bool()>& Done)
    {
        const auto end = Clock::now() + kCeiling;
        while (!Done() && Clock::now() < end) {
            IterateAtMost(50);
        }
        return Done();
    }

    int Fds[2] = {-1, -1};
    GlibScheduler Scheduler;
    ScopedScheduler Use{Scheduler};
};

// Counts the main loop's polls that end without waiting for their time-out: each is a
// wake-up of the loop, whatever woke it.
class PollCounter {
public:
    PollCounter() { g_main_context_set_poll_func(nullptr, &Poll); }
    ~PollCounter() { g_main_context_set_poll_func(nullptr, nullptr); }
    static int Woken() { return FWoken; }
    static void Reset() { FWoken = 0; }

private:
    static gint Poll(GPollFD* Fds, guint N, gint Timeout)
    {
        const gint r = g_poll(Fds, N, Timeout);
        if (r > 0)
            ++FWoken;
        return r;
    }
    static inline int FWoken = 0;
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
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 1; }));
    RunFor(50);
    EXPECT_EQ(ticks, 1);

    PollCounter polls;
    ASSERT_EQ(write(Fds[1], "x", 1), 1);
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 2; }));
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(byte, 'x');
    // Only the byte woke the loop; after its tick neither a tick that finds the pipe empty nor
    // a source coming or going wakes it again.
    PollCounter::Reset();
    const auto t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::milliseconds(30))
        IterateAtMost(10);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(PollCounter::Woken(), 0);
}

TEST_F(WakeOnReadable, TicksGoOnEveryIntervalWhileSomethingWaitsToBeRead)
{
    int ticks = 0;
    TTimer timer(nullptr);
    timer.SetInterval(1);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetWakeFd(Fds[0]);
    ASSERT_EQ(write(Fds[1], "x", 1), 1);  // never read: the pipe stays readable
    EXPECT_TRUE(LoopUntil([&] { return ticks > 20; }));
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
    EXPECT_TRUE(LoopUntil([&] { return ticks - before > 20; })) << "without the hint every tick runs";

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
    while (ticks < 1 && Clock::now() - start < kCeiling)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
    RunFor(20);
    ASSERT_EQ(ticks, 1);

    timer.SetWakeFd(other[0]);
    ASSERT_EQ(write(other[1], "x", 1), 1);
    const auto t0 = Clock::now();
    while (ticks < 2 && Clock::now() - t0 < kCeiling)
        g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
    EXPECT_GE(ticks, 2) << "the timer still waits on the descriptor it was told to leave";
    timer.SetEnabled(false);
}

TEST_F(WakeOnReadable, DataSoonerThanAnIntervalAfterATickWaitsForTheInterval)
{
    std::vector<Clock::time_point> at;
    std::string got;
    TTimer timer(nullptr);
    timer.SetInterval(50);
    timer.OnTimer = [&](TObject*) {
        at.push_back(Clock::now());
        char byte;
        if (read(Fds[0], &byte, 1) == 1)
            got += byte;
        // The next byte is there at once: it must still wait for the timer's interval.
        if (got == "x") {
            EXPECT_EQ(write(Fds[1], "y", 1), 1);
        }
    };
    timer.SetWakeFd(Fds[0]);
    // The first tick finds the pipe empty, and the timer sleeps on it.
    ASSERT_TRUE(LoopUntil([&] { return at.size() >= 1; }));
    ASSERT_EQ(write(Fds[1], "x", 1), 1);
    ASSERT_TRUE(LoopUntil([&] { return at.size() >= 3; }));
    EXPECT_EQ(got, "xy");
    EXPECT_GE(at[2] - at[1], std::chrono::milliseconds(49));
}

TEST_F(WakeOnReadable, ALoopRunInsideTheTimersOwnTickRunsNoSecondTickAndDoesNotSpin)
{
    int ticks = 0;
    int nestedTicks = 0;
    int nestedPolls = 0;
    bool inTick = false;
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        if (inTick) {
            ++nestedTicks;
            return;
        }
        if (ticks != 2)
            return;
        // Like an error report opened from the tick: a nested loop while the byte that woke
        // the tick is still unread.
        inTick = true;
        PollCounter polls;
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::milliseconds(50)) {
            IterateAtMost(20);
        }
        nestedPolls = PollCounter::Woken();
        inTick = false;
        char byte;
        EXPECT_EQ(read(Fds[0], &byte, 1), 1);
    };
    timer.SetWakeFd(Fds[0]);
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 1; }));
    ASSERT_EQ(write(Fds[1], "x", 1), 1);
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 2 && !inTick; }));
    EXPECT_EQ(nestedTicks, 0);
    // Waiting out its interval now and then, not polling a readable pipe without end.
    EXPECT_LT(nestedPolls, 100);
    RunFor(30);
    EXPECT_EQ(ticks, 2) << "the pipe is empty again: the timer sleeps on it";
}

}  // namespace
