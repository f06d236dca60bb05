// Program entry of the relay: the GTK widget set and the application object, the main window
// (whose creation handler builds the running system), then the event loop. A failed start is
// reported and ends the program with status 1.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/Message.h"
#include "app/main.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/gui/GtkWidgetSet.h"

namespace {
// SIGINT and SIGTERM end the program as closing the window does, so the FIFOs go with it.
gboolean CloseOnSignal(gpointer)
{
    if (Form_Main)
        DispatchGuarded([] { Form_Main->Close(); });
    else
        Application->Terminate();
    return G_SOURCE_CONTINUE;
}
}  // namespace

int main()
{
    UseGtkWidgetSet();
    try {
        Application->Initialize();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    g_unix_signal_add(SIGINT, CloseOnSignal, nullptr);
    g_unix_signal_add(SIGTERM, CloseOnSignal, nullptr);

    try {
        Application->CreateForm(Form_Main);
    } catch (const std::exception& e) {
        ReportException(e.what());
        Application->DestroyComponents();
        return 1;
    }
    Application->CreateForm(Form_Message);
    Application->Run();
    Application->DestroyComponents();
    return 0;
}
