#include "platform/lcl/gui/GtkWidgetSet.h"

#include <thread>

#include "platform/lcl/Dispatch.h"
#include "platform/lcl/EndSignals.h"
#include "platform/lcl/ErrorOutput.h"
#include "platform/lcl/Exceptions.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/gui/GtkBusyDrawing.h"
#include "platform/lcl/gui/GtkViews.h"

namespace {

bool ready = false;
// GTK may only be touched from the thread that opened the display.
std::thread::id guiThread;

class GtkWidgetSet : public IWidgetSet {
public:
    void Initialize() override
    {
        if (ready)
            return;
        // GTK would switch the C library to the user's locale, and with it the decimal
        // separator of every number the program formats or parses. Texts stay in "C".
        gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            throw Exception(std::string("Cannot open display \"") + (display ? display : "") + "\"");
        }
        ready = true;
        guiThread = std::this_thread::get_id();
        SetExceptionReport(&ShowErrorBox);
    }

    std::unique_ptr<IControlView> CreateView(TControl& Control) override
    {
        using namespace gtkviews;
        if (!ready)
            return nullptr;
        if (auto* form = dynamic_cast<TCustomForm*>(&Control))
            return std::make_unique<FormView>(*form);
        if (auto* label = dynamic_cast<TLabel*>(&Control))
            return std::make_unique<LabelView>(*label);
        if (auto* button = dynamic_cast<TButton*>(&Control))
            return std::make_unique<ButtonView>(*button);
        if (auto* memo = dynamic_cast<TMemo*>(&Control))
            return std::make_unique<MemoView>(*memo);
        if (auto* panel = dynamic_cast<TPanel*>(&Control))
            return std::make_unique<PanelView>(*panel);
        if (dynamic_cast<TWinControl*>(&Control))
            return std::make_unique<WinControlView>(Control);
        return nullptr;
    }

    int ScreenWidth() override { return ready ? gdk_screen_get_width(gdk_screen_get_default()) : 1280; }
    int ScreenHeight() override { return ready ? gdk_screen_get_height(gdk_screen_get_default()) : 800; }

    void BeginBusy() override
    {
        if (ready && std::this_thread::get_id() == guiThread)
            gtkviews::BeginBusy();
    }
    void BusyCheckpoint() override
    {
        if (ready && std::this_thread::get_id() == guiThread)
            gtkviews::BusyCheckpoint();
    }
    void EndBusy() override
    {
        if (ready && std::this_thread::get_id() == guiThread)
            gtkviews::EndBusy();
    }
};

GtkWidgetSet& TheWidgetSet()
{
    static GtkWidgetSet set;
    return set;
}

bool reportOpen = false;

// The box's own loop, as gtk_dialog_run's, but it also ends when a signal asks the program to
// end, so a box nobody answers cannot hold a service manager's stop. Keeps a reference to the
// box, which the caller drops.
void RunBoxLoop(GtkDialog* Box)
{
    struct State {
        bool Done = false;
    } state;
    g_object_ref(Box);
    const auto answered = +[](GtkDialog*, gint, gpointer Data) { static_cast<State*>(Data)->Done = true; };
    // The close button of the frame answers the box; the box stays until the caller destroys it.
    const auto closed = +[](GtkWidget*, GdkEvent*, gpointer Data) -> gboolean {
        static_cast<State*>(Data)->Done = true;
        return TRUE;
    };
    const auto gone = +[](GtkWidget*, gpointer Data) { static_cast<State*>(Data)->Done = true; };
    g_signal_connect(Box, "response", G_CALLBACK(answered), &state);
    g_signal_connect(Box, "delete-event", G_CALLBACK(closed), &state);
    g_signal_connect(Box, "unmap", G_CALLBACK(gone), &state);
    g_signal_connect(Box, "destroy", G_CALLBACK(gone), &state);
    gtk_widget_show(GTK_WIDGET(Box));
    while (!state.Done && !EndRequested())
        g_main_context_iteration(nullptr, TRUE);
    g_signal_handlers_disconnect_matched(Box, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &state);
}

}  // namespace

void UseGtkWidgetSet()
{
    if (WidgetSet() != &TheWidgetSet())
        SetWidgetSet(&TheWidgetSet());
}

bool GtkWidgetSetReady()
{
    return ready;
}

void ShowErrorBox(const std::string& Message)
{
    WriteErrorLine(Message);
    // Once the program is asked to end, nobody is left to answer a box.
    if (!ready || reportOpen || EndRequested() || std::this_thread::get_id() != guiThread)
        return;
    reportOpen = true;
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", gtkviews::Utf8(Message).c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Error");
    // Return answers it, also when a test or a remote keyboard sends the key to the window.
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    // Above the program's own stay-on-top windows, or the user could not answer it.
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    RunBoxLoop(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    g_object_unref(box);
    reportOpen = false;
}

namespace {
template <class View>
View* ViewOf(const TControl& Control)
{
    return dynamic_cast<View*>(Control.View());
}
}  // namespace

GtkWidget* WidgetOf(const TControl& Control)
{
    auto* v = ViewOf<gtkviews::ControlView>(Control);
    return v ? v->Outer() : nullptr;
}

GtkWidget* CaptionWidgetOf(const TControl& Control)
{
    auto* v = ViewOf<gtkviews::ControlView>(Control);
    return v ? v->CaptionWidget() : nullptr;
}

GtkWidget* TextViewOf(const TControl& Control)
{
    auto* v = ViewOf<gtkviews::MemoView>(Control);
    return v ? v->TextView() : nullptr;
}

std::string TextViewTextOf(const TControl& Control)
{
    auto* v = ViewOf<gtkviews::MemoView>(Control);
    return v ? v->Text() : std::string();
}

unsigned long XWindowOf(const TCustomForm& Form)
{
    auto* v = ViewOf<gtkviews::FormView>(Form);
    return v ? v->XWindow() : 0;
}

// Fontconfig keeps its caches until the process ends and never frees them; the leak checker of
// sanitizer builds would take that for a leak of every program that opens a window.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
