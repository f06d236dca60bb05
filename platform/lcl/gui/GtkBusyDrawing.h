// Drawing while long work holds the GUI thread (BusyDrawing.h). A draw applies what waits in the
// mirror, takes from the X server only what concerns drawing (exposure, mapping, configuration,
// visibility), lays the windows out and draws them; every other event is kept and given back to
// the event loop when the work ends, in the order it came and ahead of what is still to be read.
// Nothing of GLib's main loop runs: no timer, descriptor or idle source. Draws keep to the
// mirror's clock: the first one of the work at least kBusyDrawMinMs after the previous draw,
// later ones kBusyDrawEveryMs apart.
//
// Whatever other clients send, a draw reads at most kBusyTakePerDraw X events, and no more once
// kBusyHeldMax events are kept: the rest waits in the connection, in its order, for the event
// loop after the work. Pointer motion is dropped; where the pointer went meanwhile is of no use
// afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gtkviews {

constexpr std::uint64_t kBusyDrawMinMs = 100;
// Leaves room within half a second for the work's longest step between two checkpoints.
constexpr std::uint64_t kBusyDrawEveryMs = 200;
// Far more than a window being shown and an operator's input bring in one draw.
constexpr std::size_t kBusyTakePerDraw = 256;
constexpr std::size_t kBusyHeldMax = 4096;

void BeginBusy();
void BusyCheckpoint();
void EndBusy();

}  // namespace gtkviews
