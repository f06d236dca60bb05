// The signal state the program found at its own start, which a program it starts is to find at
// its start too. The program changes its own dispositions for its own ends (the widget set
// ignores SIGPIPE, the relay ignores SIGXFSZ and catches the signals that end it), and exec
// passes ignored signals on as they are: without this record a child would inherit those
// ignores, and a SIGHUP ignored under nohup would reach it at the default once the program
// catches it.
#pragma once

#include <signal.h>

struct TStartSignals {
    // Signals whose disposition was SIG_IGN; every other one counts as at the default (a caught
    // signal, possible only when the record is made late, is what exec makes default anyway).
    sigset_t Ignored;
    // The signal mask of the recording thread.
    sigset_t Blocked;
};

// Records the dispositions and the signal mask as they are now. To be called as the very first
// thing in main(), before any library or other thread can change them; a later call records
// anew.
void RecordStartSignals();

// The recorded state. When nothing was recorded (a test that runs commands without the
// program's main), the state of the process and the calling thread at the first call here is
// recorded then and kept, so a child starts as it would have started before.
TStartSignals StartSignals();
