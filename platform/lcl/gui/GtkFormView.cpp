// A form as a GtkWindow whose client area is a GtkFixed. Stay-on-top is the window manager's
// keep-above state; with no window manager to honour it, the window raises itself whenever a
// window of another program comes to lie above it.
#include <algorithm>
#include <vector>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/gui/GtkMirror.h"
#include "platform/lcl/gui/GtkViews.h"
#include "platform/lcl/gui/XStacking.h"

namespace gtkviews {

namespace {
std::vector<FormView*>& LiveForms()
{
    static std::vector<FormView*> forms;
    return forms;
}

bool Resizable(TBorderStyle Style)
{
    return Style == bsSizeable || Style == bsSizeToolWin;
}

}  // namespace

FormView::FormView(TCustomForm& Form)
    : ControlView(Form, gtk_window_new(GTK_WINDOW_TOPLEVEL), gtk_fixed_new()), FForm(Form)
{
    gtk_container_add(GTK_CONTAINER(FOuter), FContainer);
    gtk_widget_show(FContainer);
    gtk_widget_add_events(FOuter, GDK_VISIBILITY_NOTIFY_MASK);
    g_signal_connect(FOuter, "delete-event", G_CALLBACK(&FormView::OnDelete), this);
    g_signal_connect(FOuter, "visibility-notify-event", G_CALLBACK(&FormView::OnVisibility), this);
    g_signal_connect(FOuter, "realize", G_CALLBACK(&FormView::OnRealize), this);
    LiveForms().push_back(this);
    Refresh();
}

FormView::~FormView()
{
    std::erase(LiveForms(), this);
}

unsigned long FormView::XWindow() const
{
    GdkWindow* w = gtk_widget_get_window(FOuter);
    return XidOf(w);
}

gboolean FormView::OnDelete(GtkWidget*, GdkEvent*, gpointer Self)
{
    // The form decides in OnClose; GTK must not destroy the window on its own.
    TCustomForm* form = &static_cast<FormView*>(Self)->FForm;
    DispatchGuarded([form] { form->Close(); });
    return TRUE;
}

gboolean FormView::OnVisibility(GtkWidget*, GdkEventVisibility* Event, gpointer Self)
{
    auto* self = static_cast<FormView*>(Self);
    if (Event->state != GDK_VISIBILITY_UNOBSCURED)
        DispatchGuarded([self] { self->RaiseAboveStrangers(); });
    return FALSE;
}

void FormView::OnRealize(GtkWidget*, gpointer Self)
{
    static_cast<FormView*>(Self)->ApplyFrame();
}

void FormView::ApplyBounds()
{
    GtkWindow* window = GTK_WINDOW(FOuter);
    gtk_window_move(window, FForm.Left(), FForm.Top());
    if (Resizable(FForm.BorderStyle())) {
        // The client area may shrink below what the children would ask for.
        gtk_widget_set_size_request(FContainer, 1, 1);
        gtk_window_set_default_size(window, std::max(FForm.Width(), 1), std::max(FForm.Height(), 1));
        gtk_window_resize(window, std::max(FForm.Width(), 1), std::max(FForm.Height(), 1));
    } else {
        // A fixed window takes its size from what its content asks for, and no more.
        gtk_widget_set_size_request(FContainer, FForm.Width(), FForm.Height());
    }
}

void FormView::ApplyVisible()
{
    if (FForm.Visible()) {
        if (!gtk_widget_get_visible(FOuter))
            WindowShown(*this);
        gtk_widget_show(FOuter);
        RaiseAboveStrangers();
    } else {
        gtk_widget_hide(FOuter);
    }
}

bool FormView::ApplyCaption()
{
    const std::string title = Utf8(FForm.Caption());
    const gchar* shown = gtk_window_get_title(GTK_WINDOW(FOuter));
    if (shown && title == shown)
        return false;
    gtk_window_set_title(GTK_WINDOW(FOuter), title.c_str());
    return true;
}

void FormView::ApplyColor()
{
    ApplyBackground(FOuter, FForm.Color());
}

void FormView::ApplyOther(TControlChange What)
{
    switch (What) {
    case TControlChange::BorderStyle:
        ApplyFrame();
        ApplyBounds();
        break;
    case TControlChange::FormStyle:
        ApplyStayOnTop();
        break;
    case TControlChange::BringToFront:
        if (FForm.Visible()) {
            gtk_window_present(GTK_WINDOW(FOuter));
            if (GdkWindow* w = gtk_widget_get_window(FOuter))
                gdk_window_raise(w);
        }
        break;
    default:
        break;
    }
}

void FormView::ApplyFrame()
{
    GtkWindow* window = GTK_WINDOW(FOuter);
    TBorderStyle style = FForm.BorderStyle();
    gtk_window_set_decorated(window, style != bsNone);
    gtk_window_set_resizable(window, Resizable(style));
    GdkWindow* w = gtk_widget_get_window(FOuter);
    if (!w || style == bsNone)
        return;
    if (style == bsDialog) {
        gdk_window_set_decorations(w, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
        gdk_window_set_functions(w, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
    } else if (!Resizable(style)) {
        gdk_window_set_decorations(
            w, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
        gdk_window_set_functions(w, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    } else {
        gdk_window_set_decorations(w, GDK_DECOR_ALL);
        gdk_window_set_functions(w, GDK_FUNC_ALL);
    }
}

void FormView::ApplyStayOnTop()
{
    gtk_window_set_keep_above(GTK_WINDOW(FOuter), FForm.StaysOnTop());
    RaiseAboveStrangers();
}

void FormView::RaiseAboveStrangers()
{
    GdkWindow* gw = gtk_widget_get_window(FOuter);
    if (!FForm.StaysOnTop() || !FForm.Visible() || !gw || !gdk_window_is_viewable(gw))
        return;
    if (WindowManagerKeepsAbove(gtk_widget_get_screen(FOuter)))
        return;
    // Our own stay-on-top windows never count as strangers, so two of them cannot take
    // turns raising themselves.
    std::vector<GdkWindow*> ours;
    for (FormView* f : LiveForms())
        if (f->FForm.StaysOnTop())
            if (GdkWindow* w = gtk_widget_get_window(f->FOuter))
                ours.push_back(w);
    gtkviews::RaiseAboveStrangers(gw, ours);
}

}  // namespace gtkviews
