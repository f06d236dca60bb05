// The GTK+ 2 widget set: forms become GtkWindows, controls become widgets in GtkFixed
// containers, and every widget mirrors the state kept in its control. The program entry calls
// UseGtkWidgetSet() and then Application->Initialize(), which opens the display and puts the
// error report (a message box, also written to stderr) in place. GTK runs on the GUI thread
// only.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/lcl/Controls.h"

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
