#include "platform/lcl/BusyDrawing.h"

#include "platform/lcl/Controls.h"
#include "platform/lcl/EndSignals.h"

namespace {
// Per thread: only the thread that holds the scope may draw, and the GUI thread is the only
// one with windows.
thread_local int busyDepth = 0;
}  // namespace

TBusyDrawing::TBusyDrawing()
{
    if (busyDepth++ == 0 && WidgetSet())
        WidgetSet()->BeginBusy();
}

TBusyDrawing::~TBusyDrawing()
{
    if (--busyDepth == 0 && WidgetSet())
        WidgetSet()->EndBusy();
}

void BusyCheckpoint()
{
    if (busyDepth == 0)
        return;
    if (EndRequested())
        throw EEndRequested();
    if (WidgetSet())
        WidgetSet()->BusyCheckpoint();
}
