// The event loop's dispatch point. Every timer tick and GUI event runs through
// DispatchGuarded: an error that leaves the handler goes to the error report and the loop
// goes on. The application object installs its report (a message box); the default writes
// the message to stderr.
#pragma once

#include <functional>
#include <string>

using TExceptionReport = std::function<void(const std::string& Message)>;

// Installs a new report and returns the one it replaces.
TExceptionReport SetExceptionReport(TExceptionReport Report);
void ReportException(const std::string& Message);

void DispatchGuarded(const std::function<void()>& Handler);
