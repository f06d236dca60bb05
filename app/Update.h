// The press update: at a start with the update key held, the script "/home/pi/Z_Update_Press.sh"
// runs once through sudo and bash with the press address as its one argument, in "/home/pi".
// Both paths lie under the board root when one is set; sudo is looked up through PATH.
#pragma once

#include <string>

#include "app/Message.h"
#include "platform/lcl/Process.h"

struct TPressUpdatePlace {
    std::string Script;
    std::string Home;
};

// Where the script and its working directory are on this board.
TPressUpdatePlace PressUpdatePlace();

// sudo with exactly bash, the script and the address; no shell ever parses the address, so
// whatever it holds stays one argument.
TCommandLine PressUpdateCommand(const TPressUpdatePlace& Place, const std::string& Address);

struct TUpdateRequest {
    TUserMessage Message;
    bool Armed = false;
};

// The request at start: no address, no script, or armed with the waiting message.
TUpdateRequest RequestPressUpdate(const TPressUpdatePlace& Place, const std::string& Address);

// Runs the command in the home folder and waits; true only when it started and exited with 0.
bool RunPressUpdate(const TPressUpdatePlace& Place, const TCommandLine& Command);

// Posted after every run, whatever its outcome.
TUserMessage UpdateFinishedMessage(const std::string& Address);
// Appended to the main window's caption after a run that succeeded.
constexpr const char* PressUpdatedCaption = "Press updated ";
