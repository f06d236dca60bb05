// What an in-process test of the relay's windows sets up around them: the relay bound to
// 127.0.0.1 (so presses can sit on 127.0.0.2 and 127.0.0.3), the channels' FIFOs in /tmp, the
// timers on a virtual clock and an application object of the test's own.
#pragma once

#include "platform/lcl/Forms.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/support/ScopedEnv.h"

struct RelayTestEnv {
    ScopedEnv Bind{"BRISOLEX_UDP_BIND", "127.0.0.1"};
    ScopedEnv Temp{"TEMP", ""};
    ScopedEnv TmpVar{"TMP", ""};
    ScopedEnv TmpDir{"TMPDIR", ""};
    VirtualClock Clock;
    ScopedScheduler UseClock{Clock};
    TApplication App;
    ScopedApplication UseApp{App};
};
