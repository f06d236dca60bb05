// Values messages that do not reach the companion. An episode runs from the first set dropped
// (a pipe that stayed full, or a send that the channel refused) to the next set that goes in.
// The output hears the episode's reason when it begins and whenever the reason changes, and
// what it cost when it ends or the run ends inside it. The bar says what holds now: values
// being lost, with the present reason, while an episode runs; after it, how many sets did not
// reach the companion, until that has been on screen for its whole time.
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
    // A set was dropped, Refusal being the channel's error or null for a pipe that stayed
    // full. True when the output is to hear of it: the episode begins, or its reason changed.
    bool SetDropped(const std::exception* Refusal);
    // The output's line when the run ends inside an episode.
    std::optional<std::string> RunEnds() const;

    bool Dropping() const { return FDropping; }
    // Sets dropped in the episode that runs or ran last.
    std::uint64_t EpisodeDropped() const { return FEpisodeDropped; }

    // What the bar is to say now: the running episode's present reason, or what the episodes
    // since the bar last told their cost have cost; nothing when all is told.
    std::optional<TUserMessage> Notice() const;
    // The cost that Notice() names has been on screen for its whole time.
    void CostTold() { FUntoldCost = 0; }

private:
    bool FDropping = false;
    std::uint64_t FEpisodeDropped = 0;
    // Sets of ended episodes whose cost the bar has yet to show whole.
    std::uint64_t FUntoldCost = 0;
    // The present reason: a pipe that stayed full, or the refusal's text.
    bool FFull = false;
    std::string FRefusal;
    std::string FRefusalNotice;
};

// How long the bar shows what an episode cost: the operator is to act (look at the companion),
// so as long as the other message that asks for action, an unsaved pairing's.
constexpr std::int32_t ValuesLostNoticeMs = 30000;

// What the bar says while an episode runs: Refusal is the channel's error, or null for a pipe
// that stayed full. Short enough to fit the bar, with the system's reason where there is one.
// Its time is 0: it stays while the episode lasts.
TUserMessage ValuesLostNotice(const std::exception* Refusal);
// What the bar says once episodes have ended that cost Sets sets.
TUserMessage ValuesLostCostNotice(std::uint64_t Sets);
// What the output says when an episode begins or its reason changes: the whole reason, path
// and all; FifoPath is the pipe's.
std::string ValuesLostReport(const std::exception* Refusal, const std::string& FifoPath);
