// Child-process runner: starts a program with its arguments as they are (no shell ever sees
// them) in a given working directory, reads and discards its output while it runs, and waits
// for its end. Success means it was started and exited with status 0; anything else, including
// a program that cannot be found or started, is a plain failure, never an error. A signal that
// asks the program to end (EndSignals.h) ends the wait with failure and leaves the child running.
// The child starts with the signal dispositions and mask the program found at its own start
// (StartSignals.h), not with those the program set up for itself since.
#pragma once

#include <string>
#include <vector>

struct TCommandLine {
    // A name without a slash is looked up through PATH; a name with one is used as it is.
    std::string Executable;
    std::vector<std::string> Parameters;
};

bool RunCommand(const TCommandLine& Command, const std::string& WorkingDirectory);

// Where a program name leads: itself when it holds a slash, else the first executable regular
// file of that name in a PATH entry (empty entries, which would mean the current directory,
// are skipped). Empty when there is none.
std::string FindProgram(const std::string& Name);
