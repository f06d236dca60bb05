#include "platform/lcl/GlibScheduler.h"

#include <glib.h>

#include "platform/lcl/Dispatch.h"

struct GlibScheduler::Entry {
    std::function<void()> Tick;
    guint SourceId = 0;
    bool Alive = true;
};

GlibScheduler::~GlibScheduler()
{
    for (auto& [id, entry] : FTimers)
        if (entry->SourceId)
            g_source_remove(entry->SourceId);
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

IScheduler::TimerId GlibScheduler::Start(std::uint32_t IntervalMs, std::function<void()> Tick)
{
    auto entry = std::make_shared<Entry>();
    entry->Tick = std::move(Tick);
    auto* holder = new std::shared_ptr<Entry>(entry);
    entry->SourceId = g_timeout_add_full(
        G_PRIORITY_DEFAULT, IntervalMs, reinterpret_cast<GSourceFunc>(&GlibScheduler::Trampoline),
        holder, [](gpointer p) { delete static_cast<std::shared_ptr<Entry>*>(p); });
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
}

std::uint64_t GlibScheduler::NowMs() const
{
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
}

void GlibScheduler::Sleep(std::uint32_t Ms)
{
    g_usleep(static_cast<gulong>(Ms) * 1000);
}
