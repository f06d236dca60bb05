// Drawing while long work holds the GUI thread (BusyDrawing.h). A draw applies what waits in the
// mirror, takes from the X server only what concerns drawing (exposure, mapping, configuration,
// visibility), lays the windows out and draws them; every other event is kept and given back to
// the event loop when the work ends. Nothing of GLib's main loop runs: no timer, descriptor or
// idle source. Draws keep to the mirror's clock: the first one of the work at least
// kBusyDrawMinMs after the previous draw, later ones kBusyDrawEveryMs apart.
#pragma once

#include <cstdint>

namespace gtkviews {

constexpr std::uint64_t kBusyDrawMinMs = 100;
// Leaves room within half a second for the work's longest step between two checkpoints.
constexpr std::uint64_t kBusyDrawEveryMs = 200;

void BeginBusy();
void BusyCheckpoint();
void EndBusy();

}  // namespace gtkviews
