#include "platform/lcl/StartSignals.h"

#include <pthread.h>

#include <mutex>

namespace {

std::mutex recordLock;
bool recorded = false;
TStartSignals record;

void RecordLocked()
{
    sigemptyset(&record.Ignored);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction old {};
        // The C library refuses the numbers it keeps for itself; they count as at the default.
        if (::sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)
            sigaddset(&record.Ignored, s);
    }
    sigemptyset(&record.Blocked);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &record.Blocked);
    recorded = true;
}

}  // namespace

void RecordStartSignals()
{
    const std::lock_guard<std::mutex> hold(recordLock);
    RecordLocked();
}

TStartSignals StartSignals()
{
    const std::lock_guard<std::mutex> hold(recordLock);
    if (!recorded)
        RecordLocked();
    return record;
}
