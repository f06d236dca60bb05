#include "platform/lcl/gui/XStacking.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace gtkviews {

namespace {
// The window that holds Win directly below the root: Win itself without a window manager,
// else the manager's frame around it.
Window TopOf(Display* Dpy, Window Root, Window Win)
{
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(Dpy, Win, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == Root || parent == 0)
            return Win;
        Win = parent;
    }
}
// Whether another client's window asks to be kept above too: such a window is a peer in the
// upper layer, and raising over it would make two programs take turns without end.
bool KeptAbove(Display* Dpy, Window Win)
{
    Atom state = XInternAtom(Dpy, "_NET_WM_STATE", False);
    Atom above = XInternAtom(Dpy, "_NET_WM_STATE_ABOVE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(Dpy, Win, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == above;
    }
    if (data)
        XFree(data);
    return found;
}
}  // namespace

unsigned long XidOf(GdkWindow* Window)
{
    return Window ? GDK_WINDOW_XID(Window) : 0;
}

bool WindowManagerKeepsAbove(GdkScreen* Screen)
{
    return gdk_x11_screen_supports_net_wm_hint(Screen,
                                               gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
}

void RaiseAboveStrangers(GdkWindow* Win, const std::vector<GdkWindow*>& Ours)
{
    Display* dpy = GDK_WINDOW_XDISPLAY(Win);
    Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_drawable_get_screen(Win)));
    gdk_error_trap_push();
    Window me = TopOf(dpy, root, GDK_WINDOW_XID(Win));
    std::vector<Window> ours;
    for (GdkWindow* w : Ours)
        ours.push_back(TopOf(dpy, root, GDK_WINDOW_XID(w)));

    Window rootRet = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool stranger = false;
    if (me && XQueryTree(dpy, root, &rootRet, &parent, &children, &count)) {
        bool above = false;
        for (unsigned int i = 0; i < count && !stranger; ++i) {
            if (children[i] == me) {
                above = true;
                continue;
            }
            if (!above || std::find(ours.begin(), ours.end(), children[i]) != ours.end())
                continue;
            XWindowAttributes attrs;
            // Menus and tooltips (override-redirect) are left on top of us.
            if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.map_state == IsViewable &&
                !attrs.override_redirect && attrs.c_class == InputOutput &&
                !KeptAbove(dpy, children[i]))
                stranger = true;
        }
        if (children)
            XFree(children);
    }
    if (stranger)
        XRaiseWindow(dpy, me);
    gdk_flush();
    gdk_error_trap_pop();
}

}  // namespace gtkviews
