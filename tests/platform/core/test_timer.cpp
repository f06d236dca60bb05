/*
 * Tests TTimer against a VirtualClock installed as the scheduler, so time moves only when the test
 * calls Advance, Sleep or RunDue. Make creates a timer owned by Owner whose handler logs the clock
 * time of each tick into Fired. Advance fires ticks as they fall due. Sleep moves time without
 * firing them, and RunDue then fires a late tick once.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/Timer.h"
#include "platform/lcl/VirtualClock.h"

namespace {

struct TimerFixture : ::testing::Test {
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    std::vector<std::uint64_t> Fired;

    TTimer* Make(std::uint32_t interval)
    {
        auto* t = new TTimer(&Owner);
        t->SetInterval(interval);
        t->OnTimer = [this](TObject*) { Fired.push_back(Clock.NowMs()); };
        return t;
    }
    // Owner is declared last, so it is destroyed first and frees its timers while the scheduler is
    // still installed.
    TComponent Owner{nullptr};
};

TEST_F(TimerFixture, FiresEveryIntervalUntilSwitchedOff)
{
    TTimer* t = Make(100);
    Clock.Advance(350);
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{100, 200, 300}));
    t->SetEnabled(false);
    Clock.Advance(1000);
    EXPECT_EQ(Fired.size(), 3u);
}

TEST_F(TimerFixture, ADifferentIntervalRestartsTheCountdown)
{
    TTimer* t = Make(100);
    Clock.Advance(60);
    t->SetInterval(200);
    Clock.Advance(250);
    // The interval change at 60 restarts the countdown from then, so the next tick is 60+200 = 260
    // and no tick comes at 100.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{260}));
}

TEST_F(TimerFixture, TheSameIntervalOrASecondSwitchOnChangesNothing)
{
    TTimer* t = Make(100);
    Clock.Advance(60);
    t->SetInterval(100);
    t->SetEnabled(true);
    Clock.Advance(40);
    // Neither call restarts the countdown, so the tick still comes at 100.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{100}));
}

TEST_F(TimerFixture, IntervalZeroDoesNotRunUntilAnIntervalIsGiven)
{
    TTimer* t = Make(0);
    EXPECT_TRUE(t->Enabled());
    EXPECT_FALSE(t->Running());
    Clock.Advance(5000);
    EXPECT_TRUE(Fired.empty());
    t->SetInterval(10);
    Clock.Advance(10);
    // The countdown starts when the interval is set at 5000, so the first tick is at 5010.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{5010}));
}

TEST_F(TimerFixture, SwitchingOnAgainStartsAFullInterval)
{
    TTimer* t = Make(100);
    Clock.Advance(50);
    t->SetEnabled(false);
    Clock.Advance(50);
    t->SetEnabled(true);
    Clock.Advance(99);
    EXPECT_TRUE(Fired.empty());
    Clock.Advance(1);
    // Switched on again at 100, the timer fires at 100+100 = 200, not at 150.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{200}));
}

TEST_F(TimerFixture, AHandlerMayFreeItsOwnTimer)
{
    auto* t = new TTimer(&Owner);
    t->SetInterval(10);
    int calls = 0;
    t->OnTimer = [&](TObject* sender) {
        ++calls;
        // The handler deletes its own timer during the tick. The timer also leaves its owner's
        // list and fires no more in this advance.
        delete static_cast<TTimer*>(sender);
    };
    Clock.Advance(100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Owner.ComponentCount(), 0);
}

TEST_F(TimerFixture, AnErrorLeavingTheHandlerIsReportedAndTheTimerGoesOn)
{
    std::vector<std::string> reports;
    // Each thrown error goes to the report hook while the timer keeps running, hence two reports
    // in 200 ms. The previous hook is restored afterwards.
    TExceptionReport previous = SetExceptionReport([&](const std::string& m) { reports.push_back(m); });
    TTimer* t = Make(100);
    t->OnTimer = [&](TObject*) { throw std::runtime_error("boom"); };
    Clock.Advance(200);
    SetExceptionReport(previous);
    EXPECT_EQ(reports, (std::vector<std::string>{"boom", "boom"}));
}

TEST_F(TimerFixture, SleepDelaysDueTicksUntilEventsAreHandledAgain)
{
    Make(100);
    Clock.Sleep(250);
    EXPECT_TRUE(Fired.empty());
    Clock.RunDue();
    // The ticks due at 100 and 200 fire once, at 250, and the next tick comes a full interval
    // later at 350.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{250}));
    Clock.Advance(100);
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{250, 350}));
}

// A handler that waits without handling events (as the program does in a few places) moves
// time past the end of the advance; the clock must not run back afterwards, and a tick that
// fell due meanwhile fires once, late.
TEST_F(TimerFixture, ASleepInsideATickNeverMovesTimeBack)
{
    auto* sleeper = new TTimer(&Owner);
    sleeper->SetInterval(1);
    sleeper->OnTimer = [&](TObject* sender) {
        static_cast<TTimer*>(sender)->SetEnabled(false);
        Clock.Sleep(100);
    };
    Make(5);
    Clock.Advance(10);
    // The sleeper fires at 1 and sleeps until 101. The 5 ms timer, due at 5 and 10, fires once at
    // 101, and the clock stays at 101.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{101}));
    EXPECT_EQ(Clock.NowMs(), 101u);
    Clock.Advance(5);
    // The late tick restarts the countdown at 101, so the next one is at 106.
    EXPECT_EQ(Fired, (std::vector<std::uint64_t>{101, 106}));
}

TEST_F(TimerFixture, TimersDueAtTheSameTimeFireInStartOrder)
{
    std::vector<int> order;
    auto* a = new TTimer(&Owner);
    a->SetInterval(50);
    a->OnTimer = [&](TObject*) { order.push_back(1); };
    auto* b = new TTimer(&Owner);
    b->SetInterval(50);
    b->OnTimer = [&](TObject*) { order.push_back(2); };
    Clock.Advance(100);
    // Equal deadlines fire in the order the timers started, at 50 and again at 100.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

}  // namespace
