#include "platform/lcl/gui/GtkBusyDrawing.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "platform/lcl/gui/GtkMirror.h"

namespace gtkviews {

namespace {

struct Busy {
    bool Active = false;
    // No draw yet in this piece of work.
    bool Fresh = true;
    bool Drawn = false;
    std::uint64_t LastDraw = 0;
    unsigned LastEpoch = 0;
    bool Drawing = false;
    // While set, GDK's reads from the connection go through the intake's count.
    bool Taking = false;
    // X events that may still be read in this draw.
    std::size_t Allowance = 0;
    // Events that are not drawing, in the order they came, for the loop after the work.
    std::vector<GdkEvent*> Held;
};

Busy& B()
{
    static Busy busy;
    return busy;
}

bool ConcernsDrawing(GdkEventType Type)
{
    switch (Type) {
    case GDK_EXPOSE:
    case GDK_NO_EXPOSE:
    case GDK_DAMAGE:
    case GDK_CONFIGURE:
    case GDK_MAP:
    case GDK_UNMAP:
    case GDK_VISIBILITY_NOTIFY:
    case GDK_WINDOW_STATE:
        return true;
    default:
        return false;
    }
}

// No server sends a client message of its own (they all come through SendEvent): one that says
// otherwise is the intake's, put where GDK would otherwise read the connection.
bool IsStop(const XEvent& E)
{
    return E.type == ClientMessage && !E.xany.send_event;
}

// GDK reads the connection whenever the X library's queue runs dry, and then reads all there is,
// for as long as another client keeps sending. A stop in the empty queue ends its read instead;
// while the work runs, only a sync reads, up to the server's answer.
void KeepFromReading(Display* Dpy)
{
    if (XEventsQueued(Dpy, QueuedAlready) > 0)
        return;
    XEvent stop{};
    stop.xclient.type = ClientMessage;
    stop.xclient.display = Dpy;
    stop.xclient.window = None;
    stop.xclient.format = 32;
    XPutBackEvent(Dpy, &stop);
}

// Sees every X event GDK reads, before GDK makes anything of it. One read past the allowance is
// left where it was, at the head of the X library's queue; for it and for a stop GDK is handed
// an empty event, which ends its read: GDK goes on reading, X event after X event, until it has
// an event to give, and an exposure or an event for a window gone gives none.
GdkFilterReturn Intake(GdkXEvent* Native, GdkEvent*, gpointer)
{
    Busy& b = B();
    if (!b.Taking)
        return GDK_FILTER_CONTINUE;
    auto* xevent = static_cast<XEvent*>(Native);
    if (IsStop(*xevent))
        return GDK_FILTER_TRANSLATE;
    if (b.Allowance == 0) {
        XPutBackEvent(xevent->xany.display, xevent);
        return GDK_FILTER_TRANSLATE;
    }
    --b.Allowance;
    KeepFromReading(xevent->xany.display);
    return GDK_FILTER_CONTINUE;
}

// The next event GDK has ready or makes of what the X library holds, up to the allowance; none
// when the read ended there.
GdkEvent* NextEvent()
{
    Busy& b = B();
    KeepFromReading(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()));
    b.Taking = true;
    GdkEvent* e = gdk_event_get();
    b.Taking = false;
    if (e && e->type == GDK_NOTHING) {
        gdk_event_free(e);
        return nullptr;
    }
    return e;
}

// What the server has sent, as far as the draw's allowance goes: drawing is handled, the rest
// kept. X exposures never come out as events here; reading them marks the regions to draw.
bool TakeEvents()
{
    Busy& b = B();
    bool handled = false;
    while (GdkEvent* e = NextEvent()) {
        if (ConcernsDrawing(e->type)) {
            gtk_main_do_event(e);
            gdk_event_free(e);
            handled = true;
        } else if (e->type == GDK_MOTION_NOTIFY) {
            // Where the pointer went meanwhile is of no use afterwards.
            gdk_event_free(e);
        } else {
            b.Held.push_back(e);
            // Input beyond this waits in the connection, in its order, until the work ends.
            if (b.Held.size() >= kBusyHeldMax)
                b.Allowance = 0;
        }
    }
    return handled;
}

// The server's answers to what was sent so far are in once it has answered a request; reading up
// to that answer reads what the server holds before it, and nothing it takes in later. While
// events read earlier still wait in the X library's queue, the answers are behind them anyway:
// only send.
void SendAndSync()
{
    GdkDisplay* display = gdk_display_get_default();
    if (XEventsQueued(GDK_DISPLAY_XDISPLAY(display), QueuedAlready) == 0)
        gdk_display_sync(display);
    else
        gdk_display_flush(display);
}

// What GTK's resize idle would do for every window on screen; Redraw also marks each whole
// window to be drawn. A text view marks nothing of its own until its idle has measured the
// lines that changed, and that idle does not run here, so each window is drawn whole.
void LayOut(bool Redraw)
{
    GList* windows = gtk_window_list_toplevels();
    // A resize may run handlers that free a window; each is held while the list is walked.
    for (GList* w = windows; w; w = w->next)
        g_object_ref(w->data);
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* window = GTK_WIDGET(w->data);
        if (!gtk_widget_get_visible(window))
            continue;
        gtk_container_check_resize(GTK_CONTAINER(window));
        if (Redraw)
            gtk_widget_queue_draw(window);
    }
    for (GList* w = windows; w; w = w->next)
        g_object_unref(w->data);
    g_list_free(windows);
}

void Draw()
{
    Busy& b = B();
    b.Drawing = true;
    b.Allowance = b.Held.size() < kBusyHeldMax ? kBusyTakePerDraw : 0;
    FlushViews(false);
    // A window just shown is mapped, configured and exposed by the server's answers to what
    // the last round sent; a round that brings no event of drawing ends it. Each window is
    // drawn whole in the first round, so a draw needs no exposure to show what changed.
    for (int round = 0; round < 4; ++round) {
        SendAndSync();
        const bool handled = TakeEvents();
        LayOut(round == 0);
        gdk_window_process_all_updates();
        if (!handled && round > 0)
            break;
    }
    SendAndSync();
    b.Drawing = false;
}

}  // namespace

void BeginBusy()
{
    Busy& b = B();
    b.Active = true;
    b.Fresh = true;
    gdk_window_add_filter(nullptr, Intake, nullptr);
}

void BusyCheckpoint()
{
    Busy& b = B();
    if (!b.Active || b.Drawing)
        return;
    const std::uint64_t now = MirrorNowMs();
    const std::uint64_t gap = b.Fresh ? kBusyDrawMinMs : kBusyDrawEveryMs;
    if (b.Drawn && b.LastEpoch == MirrorClockEpoch() && now < b.LastDraw + gap)
        return;
    b.Fresh = false;
    b.Drawn = true;
    b.LastDraw = now;
    b.LastEpoch = MirrorClockEpoch();
    Draw();
}

void EndBusy()
{
    Busy& b = B();
    b.Active = false;
    // What GDK itself queued after the last intake (events it made of one X event, crossings
    // it made up while drawing) came after the held events. gdk_event_put only appends, so
    // those go behind the held ones, and every event still in the connection behind them all.
    b.Allowance = 0;
    while (GdkEvent* e = NextEvent())
        b.Held.push_back(e);
    gdk_window_remove_filter(nullptr, Intake, nullptr);
    for (GdkEvent* e : std::exchange(b.Held, {})) {
        gdk_event_put(e);
        gdk_event_free(e);
    }
}

}  // namespace gtkviews
