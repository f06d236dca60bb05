/*
 * Asks and drives the X server directly through one Xlib connection, opened lazily and shared by
 * every function here. Window properties are read through Property, which frees Xlib's buffer when
 * it goes out of scope. Most calls XSync before or after their requests, so the server has handled
 * this connection's earlier requests before it answers, or the sent events are with the server on
 * return. Input is sent with XSendEvent, so the receiving window gets it marked as sent by another
 * client.
 */
#include "tests/platform/gui/XProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/support/Retry.h"

namespace xprobe {

namespace {
Display* Dpy()
{
    // A busy server may refuse a connection for a moment; one failure must not leave every
    // later test of the binary without a display.
    static Display* dpy = nullptr;
    // A failed open leaves dpy null, so the next call tries again instead of keeping the failure.
    if (!dpy)
        dpy = testsupport::Retried([] { return XOpenDisplay(nullptr); });
    return dpy;
}

int IgnoreErrors(Display*, XErrorEvent*)
{
    // Takes the place of Xlib's default handler, which ends the process; the error is dropped.
    return 0;
}

// Owns the buffer XGetWindowProperty returns and frees it with XFree on destruction.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~Property()
    {
        if (data)
            XFree(data);
    }
};

bool Read(unsigned long Window, const char* Name, Property& P)
{
    Atom atom = XInternAtom(Dpy(), Name, False);
    unsigned long after = 0;
    // Reads at most 1024 units without deleting the property; an absent property still gives
    // Success but with type None, hence the second test.
    return XGetWindowProperty(Dpy(), Window, atom, 0, 1024, False, AnyPropertyType, &P.type,
                              &P.format, &P.count, &after, &P.data) == Success &&
           P.type != None;
}
}  // namespace

bool Available()
{
    if (!Dpy())
        return false;
    // The handler stays in place for the rest of the process; it is not restored.
    XSetErrorHandler(&IgnoreErrors);
    return true;
}

int ScreenWidthPx()
{
    return XDisplayWidth(Dpy(), DefaultScreen(Dpy()));
}

int ScreenHeightPx()
{
    return XDisplayHeight(Dpy(), DefaultScreen(Dpy()));
}

Geometry RootGeometry(unsigned long Win)
{
    Geometry g;
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    XSync(Dpy(), False);
    // On failure all four fields stay 0.
    if (!XGetGeometry(Dpy(), Win, &root, &x, &y, &w, &h, &border, &depth))
        return g;
    // XGetGeometry's x and y are relative to the parent, so the window's origin (0, 0) is
    // translated into root coordinates.
    XTranslateCoordinates(Dpy(), Win, root, 0, 0, &g.x, &g.y, &child);
    g.width = static_cast<int>(w);
    g.height = static_cast<int>(h);
    return g;
}

bool Exists(unsigned long Win)
{
    XSync(Dpy(), False);
    XWindowAttributes attrs;
    return XGetWindowAttributes(Dpy(), Win, &attrs) != 0;
}

bool Viewable(unsigned long Win)
{
    XSync(Dpy(), False);
    XWindowAttributes attrs;
    return XGetWindowAttributes(Dpy(), Win, &attrs) && attrs.map_state == IsViewable;
}

std::string Utf8Property(unsigned long Win, const char* Name)
{
    Property p;
    // Format 8 means byte items, and count is their number, so the string is built with that
    // length.
    if (!Read(Win, Name, p) || p.format != 8)
        return {};
    return std::string(reinterpret_cast<char*>(p.data), p.count);
}

std::string WmName(unsigned long Win)
{
    return Utf8Property(Win, "WM_NAME");
}

std::vector<std::string> NetWmState(unsigned long Win)
{
    std::vector<std::string> names;
    Property p;
    // With format 32 Xlib hands each item back as a C long, the same size as Atom.
    if (!Read(Win, "_NET_WM_STATE", p) || p.format != 32)
        return names;
    auto* atoms = reinterpret_cast<Atom*>(p.data);
    for (unsigned long i = 0; i < p.count; ++i) {
        char* name = XGetAtomName(Dpy(), atoms[i]);
        if (name) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

bool FixedSize(unsigned long Win, int& Width, int& Height)
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(Dpy(), Win, &hints, &supplied))
        return false;
    // Both the minimum and the maximum must have been supplied for the size to count as fixed.
    if (!(hints.flags & PMinSize) || !(hints.flags & PMaxSize))
        return false;
    if (hints.min_width != hints.max_width || hints.min_height != hints.max_height)
        return false;
    Width = hints.min_width;
    Height = hints.min_height;
    return true;
}

long MotifDecorations(unsigned long Win)
{
    Property p;
    // The fields are flags, functions and decorations in that order, so at least three are needed.
    if (!Read(Win, "_MOTIF_WM_HINTS", p) || p.format != 32 || p.count < 3)
        return -1;
    auto* fields = reinterpret_cast<long*>(p.data);
    // Bit 1 of flags says the decorations field counts: flags 2 with decorations 0 gives 0 (none),
    // flags 0 gives -1.
    const long decorationsFlag = 1L << 1;
    return (fields[0] & decorationsFlag) ? fields[2] : -1;
}

unsigned PixelAt(unsigned long Win, int X, int Y)
{
    XSync(Dpy(), False);
    XImage* image = XGetImage(Dpy(), Win, X, Y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFF;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XWindowAttributes attrs;
    XGetWindowAttributes(Dpy(), Win, &attrs);
    XColor color{};
    color.pixel = pixel;
    XQueryColor(Dpy(), attrs.colormap, &color);
    XDestroyImage(image);
    // XQueryColor gives 16-bit channels and the high byte of each is kept, e.g. red 0xFFFF becomes
    // 0xFF.
    return (unsigned(color.red >> 8) << 16) | (unsigned(color.green >> 8) << 8) | unsigned(color.blue >> 8);
}

std::vector<unsigned> Pixels(unsigned long Win, int X, int Y, int Width, int Height)
{
    XSync(Dpy(), False);
    XErrorHandler previous = XSetErrorHandler(&IgnoreErrors);
    XImage* image = XGetImage(Dpy(), Win, X, Y, static_cast<unsigned>(Width),
                              static_cast<unsigned>(Height), AllPlanes, ZPixmap);
    // Syncing again before restoring the handler makes sure any error from XGetImage reaches the
    // ignoring handler.
    XSync(Dpy(), False);
    XSetErrorHandler(previous);
    if (!image)
        return {};
    // The test server's visual is true colour: each channel is a run of bits in the pixel.
    auto channel = [](unsigned long Pixel, unsigned long Mask) {
        // A zero mask would make the search for its lowest bit run forever.
        if (!Mask)
            return 0u;
        int shift = 0;
        while (!((Mask >> shift) & 1))
            ++shift;
        const unsigned long max = Mask >> shift;
        // Scales the channel to 0..255: mask 0x00FF00 gives shift 8 and max 255, so pixel 0x123456
        // gives 0x34; a 5-bit mask 0x1F gives 31 → 255 and 16 → 131.
        return static_cast<unsigned>(((Pixel & Mask) >> shift) * 255 / max);
    };
    std::vector<unsigned> out;
    // Multiplied as size_t so the product cannot overflow int.
    out.reserve(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            out.push_back(channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                          channel(pixel, image->blue_mask));
        }
    XDestroyImage(image);
    return out;
}

std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> out;
    XSync(Dpy(), False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree lists the children bottom to top, and that order is kept.
    if (XQueryTree(Dpy(), DefaultRootWindow(Dpy()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            out.push_back(children[i]);
        if (children)
            XFree(children);
    }
    return out;
}

unsigned long MapStrangerWindow(int X, int Y, int Width, int Height, bool KeptAbove)
{
    Display* d = Dpy();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), X, Y, static_cast<unsigned>(Width),
                                   static_cast<unsigned>(Height), 0, BlackPixel(d, DefaultScreen(d)),
                                   WhitePixel(d, DefaultScreen(d)));
    if (KeptAbove) {
        // The state is set as a property before mapping, where a window manager reads it when the
        // window is mapped.
        Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
    }
    // Maps the window on top of its siblings.
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

void DestroyStrangerWindow(unsigned long Win)
{
    XDestroyWindow(Dpy(), Win);
    XSync(Dpy(), False);
}

void SendDeleteRequest(unsigned long Win)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Win;
    ev.xclient.message_type = XInternAtom(Dpy(), "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // The first datum names the protocol and the second is its time stamp, as WM_PROTOCOLS
    // messages carry them.
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(Dpy(), "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent(Dpy(), Win, False, NoEventMask, &ev);
    XSync(Dpy(), False);
}

namespace {
void PutKey(unsigned long Win, KeySym Key, bool Press, unsigned long Time)
{
    XEvent ev{};
    ev.xkey.type = Press ? KeyPress : KeyRelease;
    ev.xkey.display = Dpy();
    ev.xkey.window = Win;
    ev.xkey.root = DefaultRootWindow(Dpy());
    ev.xkey.time = Time;
    ev.xkey.same_screen = True;
    // Gives 0 when the server's keyboard has no key for the keysym.
    ev.xkey.keycode = XKeysymToKeycode(Dpy(), Key);
    // With propagation on, the event goes up the window tree to the first window where a client
    // selected the key mask.
    XSendEvent(Dpy(), Win, True, Press ? KeyPressMask : KeyReleaseMask, &ev);
}
}  // namespace

void SendReturnKey(unsigned long Win)
{
    PutKey(Win, XK_Return, true, CurrentTime);
    PutKey(Win, XK_Return, false, CurrentTime);
    XSync(Dpy(), False);
}

void SendKey(unsigned long Win, bool Press, unsigned long Time)
{
    PutKey(Win, XK_a, Press, Time);
    XSync(Dpy(), False);
}

void SendCrossing(unsigned long Win, bool In, unsigned long Time)
{
    XEvent ev{};
    ev.xcrossing.type = In ? EnterNotify : LeaveNotify;
    ev.xcrossing.display = Dpy();
    ev.xcrossing.window = Win;
    ev.xcrossing.root = DefaultRootWindow(Dpy());
    ev.xcrossing.time = Time;
    ev.xcrossing.x = 20;
    ev.xcrossing.y = 20;
    ev.xcrossing.mode = NotifyNormal;
    ev.xcrossing.detail = NotifyAncestor;
    ev.xcrossing.same_screen = True;
    XSendEvent(Dpy(), Win, False, NoEventMask, &ev);
    XSync(Dpy(), False);
}

void SendButton(unsigned long Win, unsigned Button, bool Press, unsigned long Time)
{
    XEvent ev{};
    ev.xbutton.type = Press ? ButtonPress : ButtonRelease;
    ev.xbutton.display = Dpy();
    ev.xbutton.window = Win;
    ev.xbutton.root = DefaultRootWindow(Dpy());
    ev.xbutton.time = Time;
    ev.xbutton.x = 20;
    ev.xbutton.y = 20;
    ev.xbutton.same_screen = True;
    ev.xbutton.button = Button;
    XSendEvent(Dpy(), Win, False, NoEventMask, &ev);
    XSync(Dpy(), False);
}

void SendFlood(unsigned long Win, Flood Kind, int Count)
{
    const Atom noise = XInternAtom(Dpy(), "_BRISOLEX_TEST_NOISE", False);
    for (int i = 1; i <= Count; ++i) {
        // Stamps run 1 to Count, e.g. Count 3 sends 1, 2, 3; a Count of 0 or less sends nothing
        // but still syncs.
        const auto stamp = static_cast<unsigned long>(i);
        XEvent ev{};
        switch (Kind) {
        case Flood::Visibilities:
            ev.xvisibility.type = VisibilityNotify;
            ev.xvisibility.window = Win;
            ev.xvisibility.state = VisibilityUnobscured;
            XSendEvent(Dpy(), Win, False, NoEventMask, &ev);
            break;
        case Flood::Messages:
            ev.xclient.type = ClientMessage;
            ev.xclient.window = Win;
            ev.xclient.message_type = noise;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(stamp);
            XSendEvent(Dpy(), Win, False, NoEventMask, &ev);
            break;
        case Flood::Keys:
            // Only presses are sent, no releases.
            PutKey(Win, XK_a, true, stamp);
            break;
        }
    }
    // One sync after the loop pushes every event out and waits, so all are with the server on
    // return.
    XSync(Dpy(), False);
}

bool WindowManagerRunning()
{
    Property p;
    // The property's presence on the root is taken as a running window manager; the window it
    // names is not checked.
    return Read(DefaultRootWindow(Dpy()), "_NET_SUPPORTING_WM_CHECK", p);
}

}  // namespace xprobe
