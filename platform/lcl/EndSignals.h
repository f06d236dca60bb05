// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP). Their handler only
// latches the request and writes one byte into a pipe, which is all a signal handler may
// safely do; the event loop, every nested loop (an error report) and every wait of the GUI
// thread watch the request and end, and the application object then runs the normal way out.
#pragma once

#include <cstdint>

#include "platform/lcl/Exceptions.h"

// Installs the handlers and the GLib watch that wakes the loop (once; later calls do nothing).
// A SIGHUP that was ignored when the program started (nohup) stays ignored.
void InstallEndSignals();

// Latches a request to end as the signal Signal would; safe inside a signal handler.
void RequestEnd(int Signal);
bool EndRequested();
// The signal of the first request, 0 while there is none.
int EndSignal();
// Readable for good once a request has come; -1 before InstallEndSignals.
int EndRequestFd();

// Raised by long work or a wait of the GUI thread that a request to end cut short, so it unwinds
// to whoever takes the program's way out. An Exception all the same, so one that nobody caught
// is reported like any other error instead of ending the program unasked.
class EEndRequested : public Exception {
public:
    EEndRequested() : Exception("The work was stopped: the program is asked to end") {}
};

// Sleeps Ms milliseconds without handling events, or less when a request to end comes first.
// False when it was cut short.
bool SleepUnlessEndRequested(std::uint32_t Ms);
