// Program entry of the relay: the GTK widget set and the application object, the main window
// (whose creation handler builds the running system), then the event loop. A failed start is
// reported and ends the program with status 1. SIGINT, SIGTERM and SIGHUP end it at any
// moment the way closing the window does, an open error report or a wait of the start
// included, so both FIFOs go.
#include <signal.h>

#include <exception>

#include "app/Message.h"
#include "app/main.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/EndSignals.h"
#include "platform/lcl/ErrorOutput.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/StartSignals.h"
#include "platform/lcl/gui/GtkWidgetSet.h"

int main()
{
    // Before anything can change them: a program the relay starts gets the signal state the
    // relay was handed, not the one the widget set and the relay set up for themselves.
    RecordStartSignals();
    // From here on a signal never ends the program past its way out.
    InstallEndSignals();
    // A write past a file-size limit is to fail with its error, as on a full card, so a
    // pairing's save takes its unsaved way; by default the signal it raises ends the process.
    ::signal(SIGXFSZ, SIG_IGN);
    // A GTK or GLib warning goes to the same output as the program's own lines, and never
    // holds the GUI thread either.
    RouteGlibOutputToErrorLines();
    UseGtkWidgetSet();
    try {
        Application->Initialize();
    } catch (const std::exception& e) {
        WriteErrorLine(e.what());
        return 1;
    }
    Application->OnEndRequest = [](TObject*) {
        if (Form_Main)
            Form_Main->Close();
    };

    try {
        Application->CreateForm(Form_Main);
    } catch (const EEndRequested&) {
        // A signal cut a wait of the start short: the creation handler has stopped what it
        // started, and the program ends as a run ends, with nothing to report.
        Application->DestroyComponents();
        return 0;
    } catch (const std::exception& e) {
        // The creation handler has stopped what it started; the report ends at a signal too.
        ReportException(e.what());
        Application->DestroyComponents();
        return 1;
    }
    Application->CreateForm(Form_Message);
    Application->Run();
    Application->DestroyComponents();
    return 0;
}
