// Timers on the GLib main loop, as the program runs them: the same contract as on the virtual
// clock, checked by turning the default main context until something happens (bounded).
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/GlibScheduler.h"
#include "platform/lcl/Timer.h"

namespace {

// Turns the main loop until Done holds, or until a ceiling far above the milliseconds the
// timers here take has gone by; true when Done holds.
bool LoopUntil(const std::function<bool()>& Done)
{
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!Done()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(200);
    }
    return true;
}

// Turns the main loop for Ms milliseconds.
void LoopFor(int Ms)
{
    const gint64 end = g_get_monotonic_time() + gint64{Ms} * 1000;
    while (g_get_monotonic_time() < end) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(200);
    }
}

TEST(GlibTimers, ATimerTicksOnTheMainLoopUntilSwitchedOff)
{
    ASSERT_EQ(&CurrentScheduler(), &GlibScheduler::Instance());
    TComponent owner{nullptr};
    auto* t = new TTimer(&owner);
    t->SetInterval(2);
    int ticks = 0;
    t->OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, t);
        ++ticks;
    };
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 3; }));
    t->SetEnabled(false);
    const int stopped = ticks;
    LoopFor(20);
    EXPECT_EQ(ticks, stopped);
}

TEST(GlibTimers, AHandlerMayFreeItsOwnTimer)
{
    TComponent owner{nullptr};
    auto* t = new TTimer(&owner);
    t->SetInterval(1);
    int calls = 0;
    t->OnTimer = [&](TObject* sender) {
        ++calls;
        delete static_cast<TTimer*>(sender);
    };
    ASSERT_TRUE(LoopUntil([&] { return calls > 0; }));
    LoopFor(10);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(GlibTimers, AHandlerMayRestartItsOwnTimerWithAnotherInterval)
{
    TComponent owner{nullptr};
    auto* t = new TTimer(&owner);
    t->SetInterval(1);
    int calls = 0;
    t->OnTimer = [&](TObject*) {
        ++calls;
        t->SetInterval(t->Interval() == 1 ? 2 : 1);
    };
    ASSERT_TRUE(LoopUntil([&] { return calls >= 4; }));
    EXPECT_TRUE(t->Running());
}

TEST(GlibTimers, AnErrorLeavingTheHandlerIsReportedAndTheTimerGoesOn)
{
    std::vector<std::string> reports;
    TExceptionReport previous = SetExceptionReport([&](const std::string& m) { reports.push_back(m); });
    {
        TComponent owner{nullptr};
        auto* t = new TTimer(&owner);
        t->SetInterval(1);
        t->OnTimer = [](TObject*) { throw std::runtime_error("boom"); };
        EXPECT_TRUE(LoopUntil([&] { return reports.size() >= 2; }));
    }
    SetExceptionReport(previous);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0], "boom");
    EXPECT_EQ(reports[1], "boom");
}

TEST(GlibTimers, StoppingAnUnknownOrStoppedIdIsIgnored)
{
    GlibScheduler& s = GlibScheduler::Instance();
    int ticks = 0;
    const IScheduler::TimerId id = s.Start(1, [&] { ++ticks; });
    ASSERT_TRUE(LoopUntil([&] { return ticks > 0; }));
    s.Stop(id);
    s.Stop(id);
    s.Stop(id + 1000);
    const int stopped = ticks;
    LoopFor(10);
    EXPECT_EQ(ticks, stopped);
}

}  // namespace
