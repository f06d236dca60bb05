// What the X server itself says about a window, read over a connection of the test's own, so
// the answers do not come from GTK's caches. Kept apart from the class library's headers,
// whose Screen would clash with Xlib's.
#pragma once

#include <string>
#include <vector>

namespace xprobe {

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

bool Available();
int ScreenWidthPx();
int ScreenHeightPx();
// Position relative to the root window and size of the window's client area.
Geometry RootGeometry(unsigned long Window);
bool Exists(unsigned long Window);
bool Viewable(unsigned long Window);
std::string Utf8Property(unsigned long Window, const char* Name);  // e.g. _NET_WM_NAME
std::string WmName(unsigned long Window);
std::vector<std::string> NetWmState(unsigned long Window);
// The size a window manager must keep (min equal to max in WM_NORMAL_HINTS), or false.
bool FixedSize(unsigned long Window, int& Width, int& Height);
// Decorations from _MOTIF_WM_HINTS, or -1 when it asks for none in particular.
long MotifDecorations(unsigned long Window);
// 0xRRGGBB of one pixel of the window, as it is on screen.
unsigned PixelAt(unsigned long Window, int X, int Y);
// 0xRRGGBB of each pixel of a rectangle of the window, row by row; empty when it cannot be
// read (the window is gone, or the rectangle is not inside it).
std::vector<unsigned> Pixels(unsigned long Window, int X, int Y, int Width, int Height);
// The root's children, bottom to top.
std::vector<unsigned long> Stacking();
// A window of another client, mapped at the given place; 0 when it cannot be made. KeptAbove
// marks it as asking to stay above (_NET_WM_STATE_ABOVE), as another stay-on-top program's.
unsigned long MapStrangerWindow(int X, int Y, int Width, int Height, bool KeptAbove = false);
void DestroyStrangerWindow(unsigned long Window);
// Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
void SendDeleteRequest(unsigned long Window);
bool WindowManagerRunning();
// Presses and releases Return in the window, sent by this other client.
void SendReturnKey(unsigned long Window);
// Input as this other client sends it to the window. Time is the event's time stamp, which
// tells the events apart where they are handled.
void SendKey(unsigned long Window, bool Press, unsigned long Time);
// The pointer coming into the window or leaving it; GDK gives a window button events only
// while the pointer is in it.
void SendCrossing(unsigned long Window, bool In, unsigned long Time);
// At (20, 20); button 4 is a turn of the wheel.
void SendButton(unsigned long Window, unsigned Button, bool Press, unsigned long Time);
// Count events of one kind sent at once, stamped 1 to Count (a client message in its first
// datum), and in the server's hands on return.
enum class Flood { Visibilities, Messages, Keys };
void SendFlood(unsigned long Window, Flood Kind, int Count);

}  // namespace xprobe
