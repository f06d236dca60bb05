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

struct Mirror {
    std::vector<ControlView*> Queued;
    guint Idle = 0;
    // Captions changed since they were last settled, and those that wait to be shown together
    // once Due has come.
    std::vector<ControlView*> Changed;
    std::vector<ControlView*> Waiting;
    std::uint64_t Due = 0;
    // Forms whose windows were shown since the captions were last settled.
    std::vector<ControlView*> Shown;
    // nullptr: GLib's clock.
    IScheduler* Clock = nullptr;
    unsigned Epoch = 0;
    // The one timer for the waiting captions, and the clock it runs on.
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

void QueueIdle()
{
    // Above GTK's resize (G_PRIORITY_HIGH_IDLE + 10) and redraw (+ 20): the widgets take the
    // new state before GTK lays them out and draws them.
    if (!M().Idle)
        M().Idle = g_idle_add_full(G_PRIORITY_HIGH_IDLE, &OnIdle, nullptr, nullptr);
}

void AddOnce(std::vector<ControlView*>& Views, ControlView& View)
{
    if (std::find(Views.begin(), Views.end(), &View) == Views.end())
        Views.push_back(&View);
}

void StopTimer()
{
    Mirror& m = M();
    if (m.Timer)
        m.TimerClock->Stop(m.Timer);
    m.Timer = 0;
    m.TimerClock = nullptr;
}

void OnTimer()
{
    StopTimer();
    FlushViews(false);
}

void ArmTimer()
{
    Mirror& m = M();
    if (m.Timer && m.TimerClock == &Clock() && m.TimerDue == m.Due)
        return;
    StopTimer();
    const std::uint64_t now = Clock().NowMs();
    m.TimerClock = &Clock();
    m.TimerDue = m.Due;
    m.Timer = Clock().Start(static_cast<std::uint32_t>(m.Due > now ? m.Due - now : 1), &OnTimer);
}

bool InShownWindow(const ControlView& View)
{
    const GtkWidget* window = gtk_widget_get_toplevel(View.Outer());
    return std::any_of(M().Shown.begin(), M().Shown.end(),
                       [window](const ControlView* f) { return f->Outer() == window; });
}

// The captions in a window that was just shown are no redraw of anything on screen: the window
// is drawn after this flush, and must be drawn with them.
void ShowCaptionsOfShownWindows()
{
    Mirror& m = M();
    if (m.Shown.empty())
        return;
    auto fresh = [](ControlView* v) { return InShownWindow(*v); };
    std::vector<ControlView*> now;
    for (std::vector<ControlView*>* list : {&m.Changed, &m.Waiting})
        for (ControlView* v : *list)
            if (fresh(v))
                AddOnce(now, *v);
    std::erase_if(m.Changed, fresh);
    if (std::erase_if(m.Waiting, fresh) > 0) {
        // The captions left wait for themselves only.
        m.Due = 0;
        for (const ControlView* v : m.Waiting)
            m.Due = std::max(m.Due, v->CaptionFreeAt());
    }
    m.Shown.clear();
    for (ControlView* v : now)
        v->ShowCaption();
}

// The captions changed since the last time join the waiting ones; all of them are shown
// together once the one shown last may change again.
void SettleCaptions(bool Force)
{
    Mirror& m = M();
    ShowCaptionsOfShownWindows();
    const std::uint64_t now = Clock().NowMs();
    if (m.Waiting.empty())
        m.Due = now;
    for (ControlView* v : std::exchange(m.Changed, {})) {
        if (!v->CaptionDiffers()) {
            // Back to what it shows: nothing to set, and nothing to wait for.
            std::erase(m.Waiting, v);
            continue;
        }
        AddOnce(m.Waiting, *v);
        m.Due = std::max(m.Due, v->CaptionFreeAt());
    }
    if (m.Waiting.empty()) {
        StopTimer();
        return;
    }
    if (!Force && m.Due > now) {
        ArmTimer();
        return;
    }
    StopTimer();
    for (ControlView* v : std::exchange(m.Waiting, {}))
        v->ShowCaption();
}

}  // namespace

void QueueFlush(ControlView& View)
{
    AddOnce(M().Queued, View);
    QueueIdle();
}

void QueueCaption(ControlView& View)
{
    AddOnce(M().Changed, View);
    QueueIdle();
}

void WindowShown(ControlView& Form)
{
    AddOnce(M().Shown, Form);
    QueueIdle();
}

void ForgetView(ControlView& View)
{
    Mirror& m = M();
    std::erase(m.Shown, &View);
    std::erase(m.Queued, &View);
    std::erase(m.Changed, &View);
    std::erase(m.Waiting, &View);
}

void FlushViews(bool Force)
{
    Mirror& m = M();
    // A flush may mark views again (a handler run by GTK) or free them; each is taken off
    // the queue before it is flushed.
    while (!m.Queued.empty()) {
        ControlView* v = m.Queued.front();
        m.Queued.erase(m.Queued.begin());
        v->Flush();
    }
    SettleCaptions(Force);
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
    if (!m.Waiting.empty()) {
        m.Due = 0;
        QueueIdle();
    }
    return previous;
}
