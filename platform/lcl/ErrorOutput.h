// The program's error output (stderr), as the GUI thread may use it: a line goes out whole at
// once or not at all, so an output that nobody reads never holds the caller. Lines that could
// not go out are counted, and the count is said once the output takes lines again.
#pragma once

#include <string>

// Writes Line and a newline to stderr without waiting.
void WriteErrorLine(const std::string& Line);
