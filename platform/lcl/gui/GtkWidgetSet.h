// The GTK+ 2 widget set: forms become GtkWindows, controls become widgets in GtkFixed
// containers, and every widget mirrors the state kept in its control, once the handler that
// changed the state has returned (see GtkMirror.h). The program entry calls
// UseGtkWidgetSet() and then Application->Initialize(), which opens the display and puts the
// error report (a message box, also written to stderr) in place. GTK runs on the GUI thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/lcl/Controls.h"
#include "platform/lcl/Scheduler.h"

class TCustomForm;

// Installs the GTK widget set (once; later calls do nothing).
void UseGtkWidgetSet();
// Whether the display has been opened by Application->Initialize().
bool GtkWidgetSetReady();

// Shows Message in a modal message box and writes it to stderr. While one box is open, further
// reports go to stderr only, so a handler that fails on every tick cannot stack boxes without
// end; so do reports from any thread but the GUI thread.
void ShowErrorBox(const std::string& Message);

// The widget that stands for Control in its parent's container, or nullptr without a view.
GtkWidget* WidgetOf(const TControl& Control);
// The GtkLabel that shows a label's, button's or panel's caption, or nullptr.
GtkWidget* CaptionWidgetOf(const TControl& Control);
// The GtkTextView of a memo, or nullptr.
GtkWidget* TextViewOf(const TControl& Control);
// What a memo's text view shows, or the empty text without a view.
std::string TextViewTextOf(const TControl& Control);
// The X window of a form once it is realised, or 0.
unsigned long XWindowOf(const TCustomForm& Form);

// Applies every change that still waits for the widgets, held-back captions included. The
// event loop does it by itself; a test calls it before it looks at a widget.
void FlushGtkMirror();
// The clock that holds captions to ten changes a second (nullptr: GLib's); returns the one it
// replaces. Whatever waited on the old clock is shown at the next flush.
IScheduler* SetGtkMirrorClock(IScheduler* Clock);

// Puts a clock of a test's own under the mirror for a scope; the clock must outlive it.
class ScopedGtkMirrorClock {
public:
    explicit ScopedGtkMirrorClock(IScheduler& Clock) : FPrevious(SetGtkMirrorClock(&Clock)) {}
    ~ScopedGtkMirrorClock() { SetGtkMirrorClock(FPrevious); }
    ScopedGtkMirrorClock(const ScopedGtkMirrorClock&) = delete;
    ScopedGtkMirrorClock& operator=(const ScopedGtkMirrorClock&) = delete;

private:
    IScheduler* FPrevious;
};
