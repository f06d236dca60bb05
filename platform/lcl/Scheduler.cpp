/*
 * Holds the installed scheduler in one file-local pointer; while it is null, lookups fall back to
 * the GLib singleton.
 */
#include "platform/lcl/Scheduler.h"

#include "platform/lcl/GlibScheduler.h"

namespace {
IScheduler* gInstalled = nullptr;
}

IScheduler& CurrentScheduler()
{
    return gInstalled ? *gInstalled : GlibScheduler::Instance();
}

IScheduler* SetCurrentScheduler(IScheduler* Scheduler)
{
    IScheduler* previous = gInstalled;
    gInstalled = Scheduler;
    return previous;
}
