#include "platform/lcl/gui/GtkBusyDrawing.h"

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

// What the server has sent: drawing is handled, the rest kept. X exposures never come out as
// events here; reading them marks the regions to draw.
bool TakeEvents()
{
    bool handled = false;
    while (GdkEvent* e = gdk_event_get()) {
        if (ConcernsDrawing(e->type)) {
            gtk_main_do_event(e);
            gdk_event_free(e);
            handled = true;
        } else if (e->type == GDK_MOTION_NOTIFY) {
            // Where the pointer went meanwhile is of no use afterwards.
            gdk_event_free(e);
        } else {
            B().Held.push_back(e);
        }
    }
    return handled;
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
    FlushViews(false);
    // A window just shown is mapped, configured and exposed by the server's answers to what
    // the last round sent; a round that brings no event of drawing ends it.
    for (int round = 0; round < 4; ++round) {
        // The server's answers to what was sent so far are in once it has answered a request.
        gdk_flush();
        const bool handled = TakeEvents();
        LayOut(round == 0);
        gdk_window_process_all_updates();
        if (!handled && round > 0)
            break;
    }
    gdk_flush();
    b.Drawing = false;
}

}  // namespace

void BeginBusy()
{
    Busy& b = B();
    b.Active = true;
    b.Fresh = true;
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
    for (GdkEvent* e : std::exchange(b.Held, {})) {
        gdk_event_put(e);
        gdk_event_free(e);
    }
}

}  // namespace gtkviews
