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

class TValuesLost {
public:
    // A set went into the pipe: the output's line when that ends an episode.
    std::optional<std::string> SetSent();
    // A set was dropped: true when that begins an episode, which is then to be told.
    bool SetDropped();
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

// What the bar says when an episode begins: Refusal is the channel's error, or null for a pipe
// that stayed full. Short enough to fit the bar, with the system's reason where there is one.
TUserMessage ValuesLostNotice(const std::exception* Refusal);
// What the output says then: the whole reason, path and all; FifoPath is the pipe's.
std::string ValuesLostReport(const std::exception* Refusal, const std::string& FifoPath);
