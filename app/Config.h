// The relay's configuration file "BRISOLEX.INI" beside the executable: the address of the
// paired press and the two limits of the measuring-data folder, with the user messages that
// reading it and pairing post.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "app/Message.h"

constexpr std::int32_t DefaultMinMB = 4000;
constexpr std::int32_t DefaultMaxMB = 12000;

struct TRelayConfig {
    std::string PressIP;
    std::int32_t MinMB = DefaultMinMB;
    std::int32_t MaxMB = DefaultMaxMB;
};

// Missing keys, sections or file read as the defaults; a limit that is not a whole number of
// 32 bits reads as its default; the address is taken as it stands. A file that exists and
// cannot be read raises an Exception.
TRelayConfig ReadRelayConfig(const std::string& IniPath);

// Writes the address when there is one (an empty one leaves an older "PRESSIP" alone), then
// both limits, all in one atomic save; an Exception is raised when it cannot be saved, and the
// file then stays as it was.
void WriteRelayConfig(const std::string& IniPath, const TRelayConfig& Config);

// What a start says after reading the file.
TUserMessage WaitingMessage(const std::string& PressIP);
// What a start with the pairing-reset key held says.
TUserMessage PairingResetMessage();
// What the completion of a pairing says.
TUserMessage PairedMessage(const std::string& PressIP);
// What the completion of a pairing says when its save to IniPath failed with Error: the pairing
// holds for this run only, and the operator must know before the next start forgets it. The
// bar has room for one short line, so it names the file by its name and gives the system's
// reason alone; the paired address stands in status line 1.
TUserMessage UnsavedPairingMessage(const std::string& IniPath, const std::exception& Error);
