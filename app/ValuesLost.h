// Values messages that do not reach the companion. An episode runs from the first set dropped
// (a pipe that stayed full, or a send that the channel refused) to the next set that goes in.
// Its beginning is told once, as a short notice for the message bar and with the whole reason
// for the output; its end, or the end of the run inside it, tells the output what it cost.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "app/Message.h"

struct TDroppingBegins {
    TUserMessage Notice;  // for the bar: short enough to fit it, the system's reason if any
    std::string Report;   // for the output: the whole reason, path and all
};

class TValuesLost {
public:
    // A set went into the pipe: the output's line when that ends an episode.
    std::optional<std::string> SetSent();
    // A set was dropped. Refusal is the channel's error, or null for a pipe of FifoPath that
    // stayed full. What to tell when that begins an episode.
    std::optional<TDroppingBegins> SetDropped(const std::exception* Refusal, const std::string& FifoPath);
    // The output's line when the run ends inside an episode.
    std::optional<std::string> RunEnds() const;

    bool Dropping() const { return FDropping; }
    // Sets dropped in the episode that runs or ran last.
    std::uint64_t EpisodeDropped() const { return FEpisodeDropped; }

private:
    bool FDropping = false;
    std::uint64_t FEpisodeDropped = 0;
};

// How long the bar shows the notice: the operator is to act (look at the companion), so as long
// as the other message that asks for action, an unsaved pairing's.
constexpr std::int32_t ValuesLostNoticeMs = 30000;

// The notice itself, as TValuesLost gives it.
TUserMessage ValuesLostNotice(const std::exception* Refusal);
