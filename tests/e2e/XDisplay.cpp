/*
 * Wraps one Xlib connection for the tests. The constructor opens the display with retries and
 * installs an error handler that ignores X errors, so a query on a window that has vanished fails
 * quietly. Window lookups walk the whole tree from the root, depth first, either collecting titles
 * or stopping at the first viewable window whose title matches. Geometry and Pixels both use
 * root-window coordinates, so a geometry can be passed straight to Pixels. WatchMaps must be
 * called before TakeMapped, which drains the event queue.
 */
#include "tests/e2e/XDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/Retry.h"

namespace {
// Returning 0 ignores the error, where Xlib's default handler would end the process.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Tries WM_NAME first; when that is unset, reads _NET_WM_NAME as UTF8_STRING, up to 1024 32-bit
// units. Gives an empty string when neither is set.
std::string TitleOf(Display* d, Window w)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
        return title;
    }
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        // For an 8-bit UTF8_STRING property, n counts bytes, so it is the title's length.
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return title;
}
}  // namespace

XDisplay::XDisplay() : FDisplay(testsupport::Retried([] { return XOpenDisplay(nullptr); }))
{
    XSetErrorHandler(IgnoreErrors);
}

XDisplay::~XDisplay()
{
    if (FDisplay)
        XCloseDisplay(FDisplay);
}

int XDisplay::ScreenWidth() const
{
    return DisplayWidth(FDisplay, DefaultScreen(FDisplay));
}

void XDisplay::Walk(unsigned long W, const std::string* Title, unsigned long* Found,
                    std::vector<std::string>* Titles)
{
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(FDisplay, W, &root, &parent, &children, &n))
        return;
    // Found is shared down the recursion, so a match deep in the tree also stops the loops of
    // every caller above it.
    for (unsigned int i = 0; i < n && !(Found && *Found); ++i) {
        XWindowAttributes a;
        // Only viewable windows are checked or listed, but every child is still descended into.
        if (XGetWindowAttributes(FDisplay, children[i], &a) && a.map_state == IsViewable) {
            const std::string t = TitleOf(FDisplay, children[i]);
            if (!t.empty()) {
                if (Titles)
                    Titles->push_back(t);
                if (Title && t == *Title && Found) {
                    *Found = children[i];
                    break;
                }
            }
        }
        Walk(children[i], Title, Found, Titles);
    }
    if (children)
        XFree(children);
}

unsigned long XDisplay::FindWindow(const std::string& Title)
{
    unsigned long found = 0;
    Walk(DefaultRootWindow(FDisplay), &Title, &found, nullptr);
    return found;
}

std::vector<std::string> XDisplay::WindowTitles()
{
    std::vector<std::string> titles;
    Walk(DefaultRootWindow(FDisplay), nullptr, nullptr, &titles);
    return titles;
}

std::optional<WindowGeometry> XDisplay::Geometry(unsigned long W)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(FDisplay, W, &a))
        return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // Translating the window's origin to the root gives screen coordinates even for a window
    // nested inside a frame.
    XTranslateCoordinates(FDisplay, W, DefaultRootWindow(FDisplay), 0, 0, &x, &y, &child);
    return WindowGeometry{x, y, a.width, a.height};
}

std::vector<std::uint32_t> XDisplay::Pixels(int X, int Y, int Width, int Height)
{
    std::vector<std::uint32_t> out;
    XImage* img = XGetImage(FDisplay, DefaultRootWindow(FDisplay), X, Y,
                            static_cast<unsigned>(Width), static_cast<unsigned>(Height), AllPlanes,
                            ZPixmap);
    if (!img)
        return out;
    // Row by row: pixel (i, j) lands at index j * Width + i.
    for (int j = 0; j < Height; ++j)
        for (int i = 0; i < Width; ++i)
            out.push_back(static_cast<std::uint32_t>(XGetPixel(img, i, j)));
    XDestroyImage(img);
    return out;
}

void XDisplay::RequestClose(unsigned long W)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = W;
    ev.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, in the form a window manager uses.
    XSendEvent(FDisplay, W, False, NoEventMask, &ev);
    XFlush(FDisplay);
}

void XDisplay::WatchMaps()
{
    XSelectInput(FDisplay, DefaultRootWindow(FDisplay), SubstructureNotifyMask);
    XSync(FDisplay, False);
}

bool XDisplay::TakeMapped(unsigned long W)
{
    // A round trip: every notice the server sent before it is in the queue.
    XSync(FDisplay, False);
    bool mapped = false;
    // Every queued event is consumed, so a map reported between calls is seen only once.
    while (XPending(FDisplay) > 0) {
        XEvent ev;
        XNextEvent(FDisplay, &ev);
        mapped = mapped || (ev.type == MapNotify && ev.xmap.window == W);
    }
    return mapped;
}
