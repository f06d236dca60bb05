// The program's error output (stderr), as the GUI thread may use it: a line goes out whole at
// once or not at all, so an output that nobody reads never holds the caller. Lines that could
// not go out are counted, and the count is said once the output takes lines again.
//
// The descriptor 2 itself is never made non-blocking: its open file description is shared with
// whoever started the program. A pipe, FIFO or terminal is written through a description of our
// own, opened anew through /proc/self/fd/2; a socket is sent to without waiting; a regular file
// (or a device such as /dev/null) is written as it is, since it never waits for a reader.
#pragma once

#include <string>

// Writes Line and a newline to stderr without waiting, in one write where the output allows.
// A line the output refuses because it is full is dropped and counted; the count is said as one
// line, "N lines dropped while the error output was full", before the next line that goes out,
// or as soon as the output has room again while the default GLib main context runs.
void WriteErrorLine(const std::string& Line);

// Hands GLib's own output (its log's default handler, g_printerr and g_print) to
// WriteErrorLine, in GLib's own format. A fatal message still ends the program as GLib does.
void RouteGlibOutputToErrorLines();
