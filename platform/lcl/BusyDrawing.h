// Long work on the GUI thread (sizing and deleting the measuring-data folders) holds the event
// loop for as long as it takes, yet the windows on screen must go on showing their state. Inside
// a TBusyDrawing scope that work calls BusyCheckpoint() often, between small steps; the widget
// set then draws its windows every few hundred milliseconds and handles nothing else: no timer,
// descriptor, idle or input runs until the scope ends, and input that came meanwhile is handled
// after it. Without a widget set, or on another thread than the scope's, a checkpoint does
// nothing.
//
// A signal that asks the program to end (EndSignals.h) must not wait for the work: inside a
// scope, the next checkpoint raises EEndRequested, which the owner of the work catches, so the
// work unwinds and the event loop can take the program's way out.
#pragma once

#include "platform/lcl/EndSignals.h"

class TBusyDrawing {
public:
    TBusyDrawing();
    ~TBusyDrawing();
    TBusyDrawing(const TBusyDrawing&) = delete;
    TBusyDrawing& operator=(const TBusyDrawing&) = delete;
};

// Cheap enough for every entry of a directory walk. Inside a scope it raises EEndRequested
// once an end is requested; code that calls it frees what it holds on the way out.
void BusyCheckpoint();
