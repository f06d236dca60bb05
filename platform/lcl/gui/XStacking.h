// Window stacking and ids on the X server, kept apart from the class library's headers,
// whose Screen would clash with Xlib's.
#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace gtkviews {

unsigned long XidOf(GdkWindow* Window);
// Whether a window manager on the screen honours keep-above.
bool WindowManagerKeepsAbove(GdkScreen* Screen);
// Raises Window when a mapped window lies above it that is not in Ours, no menu or tooltip,
// and not kept above itself.
void RaiseAboveStrangers(GdkWindow* Window, const std::vector<GdkWindow*>& Ours);

}  // namespace gtkviews
