#include "platform/lcl/GlibScheduler.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/EndSignals.h"

struct GlibScheduler::Entry {
    std::function<void()> Tick;
    std::uint32_t Interval = 0;
    guint SourceId = 0;
    // While the timer waits for its descriptor instead of ticking (see WakeOnReadable).
    guint FdSourceId = 0;
    int WakeFd = -1;
    bool Alive = true;
};

namespace {
bool Readable(int Fd)
{
    pollfd p{Fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}
}  // namespace

GlibScheduler::~GlibScheduler()
{
    for (auto& [id, entry] : FTimers) {
        if (entry->SourceId)
            g_source_remove(entry->SourceId);
        if (entry->FdSourceId)
            g_source_remove(entry->FdSourceId);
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
    if (!entry->Alive)
        return G_SOURCE_REMOVE;
    if (entry->WakeFd >= 0 && !entry->FdSourceId && !Readable(entry->WakeFd)) {
        // Nothing to read: sleep on the descriptor instead of ticking into an empty socket.
        auto* holder = new std::shared_ptr<Entry>(entry);
        entry->FdSourceId = g_unix_fd_add_full(
            G_PRIORITY_DEFAULT, entry->WakeFd, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
            reinterpret_cast<GUnixFDSourceFunc>(&GlibScheduler::FdTrampoline), holder,
            [](gpointer p) { delete static_cast<std::shared_ptr<Entry>*>(p); });
        entry->SourceId = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

int GlibScheduler::FdTrampoline(int, unsigned Condition, void* Data)
{
    std::shared_ptr<Entry> entry = *static_cast<std::shared_ptr<Entry>*>(Data);
    entry->FdSourceId = 0;
    if (!entry->Alive)
        return G_SOURCE_REMOVE;
    if (Condition & (G_IO_NVAL | G_IO_ERR))
        entry->WakeFd = -1;  // a descriptor gone bad: back to plain ticking
    DispatchGuarded(entry->Tick);
    if (entry->Alive && !entry->SourceId)
        ArmTimeout(entry);
    return G_SOURCE_REMOVE;
}

void GlibScheduler::ArmTimeout(const std::shared_ptr<Entry>& E)
{
    auto* holder = new std::shared_ptr<Entry>(E);
    E->SourceId = g_timeout_add_full(
        G_PRIORITY_DEFAULT, E->Interval, reinterpret_cast<GSourceFunc>(&GlibScheduler::Trampoline),
        holder, [](gpointer p) { delete static_cast<std::shared_ptr<Entry>*>(p); });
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
    // Removing a source from inside its own callback is allowed; the callback's own
    // reference keeps the entry valid until it returns.
    if (entry->SourceId) {
        g_source_remove(entry->SourceId);
        entry->SourceId = 0;
    }
    if (entry->FdSourceId) {
        g_source_remove(entry->FdSourceId);
        entry->FdSourceId = 0;
    }
}

void GlibScheduler::WakeOnReadable(TimerId Id, int Fd)
{
    auto it = FTimers.find(Id);
    if (it == FTimers.end())
        return;
    const bool changed = it->second->WakeFd != Fd;
    it->second->WakeFd = Fd;
    // A watch on another descriptor (or on none) would keep the timer asleep on the wrong one:
    // back to ticking, and the next empty tick sleeps on the new descriptor.
    if (changed && it->second->FdSourceId) {
        g_source_remove(it->second->FdSourceId);
        it->second->FdSourceId = 0;
        ArmTimeout(it->second);
    }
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
