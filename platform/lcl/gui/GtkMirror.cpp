#include "platform/lcl/gui/GtkMirror.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/GlibScheduler.h"
#include "platform/lcl/gui/GtkViews.h"
#include "platform/lcl/gui/GtkWidgetSet.h"

namespace gtkviews {

namespace {

struct Waiting {
    ControlView* View;
    std::uint64_t Due;
};

struct Mirror {
    std::vector<ControlView*> Queued;
    guint Idle = 0;
    std::vector<Waiting> Deferred;
    // nullptr: GLib's clock.
    IScheduler* Clock = nullptr;
    unsigned Epoch = 0;
    // The one timer for the earliest deferred view, and the clock it runs on.
    IScheduler* TimerClock = nullptr;
    IScheduler::TimerId Timer = 0;
    std::uint64_t TimerDue = 0;
};

Mirror& M()
{
    // Never destroyed: views of forms that outlive main() may still leave it.
    static Mirror* mirror = new Mirror;
    return *mirror;
}

IScheduler& Clock()
{
    return M().Clock ? *M().Clock : GlibScheduler::Instance();
}

gboolean OnIdle(gpointer)
{
    M().Idle = 0;
    DispatchGuarded([] { FlushViews(false); });
    return G_SOURCE_REMOVE;
}

void Enqueue(ControlView& View)
{
    Mirror& m = M();
    if (std::find(m.Queued.begin(), m.Queued.end(), &View) == m.Queued.end())
        m.Queued.push_back(&View);
    // Above GTK's resize (G_PRIORITY_HIGH_IDLE + 10) and redraw (+ 20): the widgets take the
    // new state before GTK lays them out and draws them.
    if (!m.Idle)
        m.Idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &OnIdle, nullptr, nullptr);
}

void StopTimer()
{
    Mirror& m = M();
    if (m.Timer)
        m.TimerClock->Stop(m.Timer);
    m.Timer = 0;
    m.TimerClock = nullptr;
}

void OnTimer();

void ArmTimer()
{
    Mirror& m = M();
    if (m.Deferred.empty()) {
        StopTimer();
        return;
    }
    std::uint64_t due = m.Deferred.front().Due;
    for (const Waiting& w : m.Deferred)
        due = std::min(due, w.Due);
    if (m.Timer && m.TimerClock == &Clock() && m.TimerDue == due)
        return;
    StopTimer();
    const std::uint64_t now = Clock().NowMs();
    m.TimerClock = &Clock();
    m.TimerDue = due;
    m.Timer = Clock().Start(static_cast<std::uint32_t>(due > now ? due - now : 1), &OnTimer);
}

void OnTimer()
{
    Mirror& m = M();
    StopTimer();
    const std::uint64_t now = Clock().NowMs();
    std::vector<ControlView*> due;
    std::erase_if(m.Deferred, [&](const Waiting& w) {
        if (w.Due > now)
            return false;
        due.push_back(w.View);
        return true;
    });
    for (ControlView* v : due)
        if (std::find(m.Queued.begin(), m.Queued.end(), v) == m.Queued.end())
            m.Queued.push_back(v);
    FlushViews(false);
    ArmTimer();
}

}  // namespace

void QueueFlush(ControlView& View)
{
    Enqueue(View);
}

void QueueFlushAt(ControlView& View, std::uint64_t DueMs)
{
    Mirror& m = M();
    auto it = std::find_if(m.Deferred.begin(), m.Deferred.end(),
                           [&](const Waiting& w) { return w.View == &View; });
    if (it == m.Deferred.end())
        m.Deferred.push_back({&View, DueMs});
    else
        it->Due = std::min(it->Due, DueMs);
    ArmTimer();
}

void ForgetView(ControlView& View)
{
    Mirror& m = M();
    std::erase(m.Queued, &View);
    std::erase_if(m.Deferred, [&](const Waiting& w) { return w.View == &View; });
}

void FlushViews(bool Force)
{
    Mirror& m = M();
    if (Force) {
        for (const Waiting& w : m.Deferred)
            if (std::find(m.Queued.begin(), m.Queued.end(), w.View) == m.Queued.end())
                m.Queued.push_back(w.View);
        m.Deferred.clear();
        StopTimer();
    }
    // A flush may mark views again (a handler run by GTK) or free them; each is taken off
    // the queue before it is flushed.
    while (!m.Queued.empty()) {
        ControlView* v = m.Queued.front();
        m.Queued.erase(m.Queued.begin());
        v->Flush(Force);
    }
}

std::uint64_t MirrorNowMs()
{
    return Clock().NowMs();
}

unsigned MirrorClockEpoch()
{
    return M().Epoch;
}

}  // namespace gtkviews

void FlushGtkMirror()
{
    gtkviews::FlushViews(true);
}

IScheduler* SetGtkMirrorClock(IScheduler* Clock)
{
    using namespace gtkviews;
    Mirror& m = M();
    StopTimer();
    IScheduler* previous = std::exchange(m.Clock, Clock);
    ++m.Epoch;
    // Times on the old clock mean nothing on the new one: what waited is due now.
    for (const Waiting& w : std::exchange(m.Deferred, {}))
        Enqueue(*w.View);
    return previous;
}
