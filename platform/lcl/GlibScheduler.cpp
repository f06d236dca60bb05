#include "platform/lcl/GlibScheduler.h"

#include <glib.h>
#include <poll.h>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/EndSignals.h"

struct GlibScheduler::Entry {
    std::function<void()> Tick;
    std::uint32_t Interval = 0;
    // A timer without a descriptor runs on a plain GLib timeout.
    guint SourceId = 0;
    // A timer that polls WakeFd runs on a source of its own (a reference of ours), which waits
    // either for Due or, while Sleeping, for WakeFd (then WakeTag is the descriptor's tag).
    GSource* Wake = nullptr;
    gpointer WakeTag = nullptr;
    int WakeFd = -1;
    bool Sleeping = false;
    gint64 Due = 0;
    gint64 LastTick = G_MININT64 / 2;
    bool InTick = false;
    bool Alive = true;
};

struct GlibScheduler::WakeSource {
    GSource Base;
    std::shared_ptr<Entry>* Holder;
};

namespace {
bool Readable(int Fd)
{
    pollfd p{Fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

constexpr GIOCondition WakeConditions = static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP);
}  // namespace

GlibScheduler::~GlibScheduler()
{
    for (auto& [id, entry] : FTimers) {
        entry->Alive = false;
        Disarm(*entry);
    }
}

GlibScheduler& GlibScheduler::Instance()
{
    static GlibScheduler instance;
    return instance;
}

int GlibScheduler::Trampoline(void* Data)
{
    // The entry is kept alive by a reference of our own, so a tick that stops its own timer
    // (or frees the component that owns it) never runs on freed memory.
    std::shared_ptr<Entry> entry = *static_cast<std::shared_ptr<Entry>*>(Data);
    if (!entry->Alive)
        return G_SOURCE_REMOVE;
    DispatchGuarded(entry->Tick);
    return entry->Alive ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibScheduler::ArmTimeout(const std::shared_ptr<Entry>& E)
{
    auto* holder = new std::shared_ptr<Entry>(E);
    E->SourceId = g_timeout_add_full(
        G_PRIORITY_DEFAULT, E->Interval, reinterpret_cast<GSourceFunc>(&GlibScheduler::Trampoline),
        holder, [](gpointer p) { delete static_cast<std::shared_ptr<Entry>*>(p); });
}

void GlibScheduler::Disarm(Entry& E)
{
    // Removing a source from inside its own callback is allowed; the callback's own reference
    // keeps the entry valid until it returns.
    if (E.SourceId) {
        g_source_remove(E.SourceId);
        E.SourceId = 0;
    }
    if (GSource* s = E.Wake) {
        E.Wake = nullptr;
        E.WakeTag = nullptr;
        E.Sleeping = false;
        g_source_destroy(s);
        g_source_unref(s);
    }
}

// The wake source stays attached from one tick to the next. Sources that come and go, and
// descriptors that enter and leave the poll, each wake the main loop once more, so they are
// kept to the moments when the timer changes between sleeping on its descriptor and ticking.
void GlibScheduler::ArmWakeSource(const std::shared_ptr<Entry>& E)
{
    static GSourceFuncs funcs = {&GlibScheduler::WakePrepare, &GlibScheduler::WakeCheck,
                                 &GlibScheduler::WakeDispatch, &GlibScheduler::WakeFinalize, nullptr, nullptr};
    GSource* s = g_source_new(&funcs, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(s)->Holder = new std::shared_ptr<Entry>(E);
    // Not blocked while it dispatches: blocking takes the descriptor out of the poll and puts
    // it back, a wake-up each time. The dispatch keeps nested ticks out itself.
    g_source_set_can_recurse(s, TRUE);
    E->Wake = s;
    E->WakeTag = nullptr;
    E->Sleeping = false;
    E->Due = g_get_monotonic_time() + gint64{E->Interval} * 1000;
    g_source_attach(s, nullptr);
}

namespace {
// The descriptor is polled only while the timer sleeps on it: while ticking, data waiting
// there would end every poll at once.
void SetSleeping(GSource* S, gpointer& Tag, bool& Sleeping, int Fd, bool Value)
{
    if (Sleeping == Value)
        return;
    Sleeping = Value;
    if (Value) {
        Tag = g_source_add_unix_fd(S, Fd, WakeConditions);
    } else {
        g_source_remove_unix_fd(S, Tag);
        Tag = nullptr;
    }
}
}  // namespace

int GlibScheduler::WakePrepare(GSource* Source, int* Timeout)
{
    const Entry& e = **reinterpret_cast<WakeSource*>(Source)->Holder;
    if (e.Sleeping) {
        *Timeout = -1;
        return FALSE;
    }
    const gint64 now = g_source_get_time(Source);
    if (now >= e.Due) {
        *Timeout = 0;
        return TRUE;
    }
    *Timeout = static_cast<int>((e.Due - now + 999) / 1000);
    return FALSE;
}

int GlibScheduler::WakeCheck(GSource* Source)
{
    const Entry& e = **reinterpret_cast<WakeSource*>(Source)->Holder;
    if (e.Sleeping)
        return g_source_query_unix_fd(Source, e.WakeTag) != 0;
    return g_source_get_time(Source) >= e.Due;
}

int GlibScheduler::WakeDispatch(GSource* Source, GSourceFunc, gpointer)
{
    std::shared_ptr<Entry> entry = *reinterpret_cast<WakeSource*>(Source)->Holder;
    Entry& e = *entry;
    if (!e.Alive)
        return G_SOURCE_REMOVE;
    const gint64 now = g_source_get_time(Source);
    const gint64 interval = gint64{e.Interval} * 1000;
    if (e.InTick) {
        // A nested loop inside the timer's own tick (an error report): no second tick, and no
        // poll of a descriptor that the running tick may not have read yet.
        SetSleeping(Source, e.WakeTag, e.Sleeping, e.WakeFd, false);
        e.Due = now + interval;
        return G_SOURCE_CONTINUE;
    }
    if (e.Sleeping) {
        if (g_source_query_unix_fd(Source, e.WakeTag) & (G_IO_NVAL | G_IO_ERR)) {
            // A descriptor gone bad: back to plain ticking.
            e.WakeFd = -1;
            Disarm(e);
            DispatchGuarded(e.Tick);
            if (e.Alive && !e.SourceId && !e.Wake)
                ArmTimeout(entry);
            return G_SOURCE_REMOVE;
        }
        if (now - e.LastTick < interval) {
            // Data sooner than one interval after the last tick waits for the next tick: the
            // descriptor only makes ticks come sooner that would have found it empty.
            SetSleeping(Source, e.WakeTag, e.Sleeping, e.WakeFd, false);
            e.Due = e.LastTick + interval;
            return G_SOURCE_CONTINUE;
        }
    }
    e.InTick = true;
    e.LastTick = now;
    DispatchGuarded(e.Tick);
    e.InTick = false;
    // Stopped, or moved to another descriptor or to none, by its own tick.
    if (!e.Alive || e.Wake != Source)
        return G_SOURCE_REMOVE;
    // A tick woken by its descriptor goes back to sleep without looking again: data still
    // waiting wakes the next poll, which then waits for the interval.
    if (!e.Sleeping) {
        if (Readable(e.WakeFd))
            e.Due = now + interval;
        else
            SetSleeping(Source, e.WakeTag, e.Sleeping, e.WakeFd, true);
    }
    return G_SOURCE_CONTINUE;
}

void GlibScheduler::WakeFinalize(GSource* Source)
{
    delete reinterpret_cast<WakeSource*>(Source)->Holder;
}

IScheduler::TimerId GlibScheduler::Start(std::uint32_t IntervalMs, std::function<void()> Tick)
{
    auto entry = std::make_shared<Entry>();
    entry->Tick = std::move(Tick);
    entry->Interval = IntervalMs;
    ArmTimeout(entry);
    TimerId id = FNextId++;
    FTimers.emplace(id, entry);
    return id;
}

void GlibScheduler::Stop(TimerId Id)
{
    auto it = FTimers.find(Id);
    if (it == FTimers.end())
        return;
    std::shared_ptr<Entry> entry = it->second;
    FTimers.erase(it);
    entry->Alive = false;
    Disarm(*entry);
}

void GlibScheduler::WakeOnReadable(TimerId Id, int Fd)
{
    auto it = FTimers.find(Id);
    if (it == FTimers.end())
        return;
    std::shared_ptr<Entry> entry = it->second;
    if (entry->WakeFd == Fd)
        return;
    // Another descriptor, or none: the countdown starts again on a source for that.
    entry->WakeFd = Fd;
    Disarm(*entry);
    if (Fd >= 0)
        ArmWakeSource(entry);
    else
        ArmTimeout(entry);
}

std::uint64_t GlibScheduler::NowMs() const
{
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
}

void GlibScheduler::Sleep(std::uint32_t Ms)
{
    // A signal that asks the program to end must not wait for the sleep to be over.
    SleepUnlessEndRequested(Ms);
}
