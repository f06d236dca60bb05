#include "app/ValuesLost.h"

#include <cstring>

#include "platform/lcl/FileErrors.h"

TUserMessage ValuesLostNotice(const std::exception* Refusal)
{
    if (!Refusal)
        return {"Values lost! The companion does not read them", 0};
    // The channel's own text names its component and the pipe's path and is too long for the
    // bar, which then cuts off the reason: the bar names the channel as the companion knows
    // it, and the output has the whole text.
    const auto* io = dynamic_cast<const EInOutError*>(Refusal);
    const std::string reason = io && io->ErrorNumber() != 0 ? std::strerror(io->ErrorNumber()) : "channel closed";
    return {"Values lost! PRESSBUF: " + reason, 0};
}

TUserMessage ValuesLostCostNotice(std::uint64_t Sets)
{
    return {"Values lost! " + std::to_string(Sets) + (Sets == 1 ? " set" : " sets") + " did not reach the companion",
            ValuesLostNoticeMs};
}

std::string ValuesLostReport(const std::exception* Refusal, const std::string& FifoPath)
{
    const std::string why = Refusal ? std::string(Refusal->what())
                                    : "pipe \"" + FifoPath + "\" stayed full, sets are dropped until it has room";
    return "Values not sent to the companion: " + why;
}

std::optional<std::string> TValuesLost::SetSent()
{
    if (!FDropping)
        return std::nullopt;
    FDropping = false;
    FUntoldCost += FEpisodeDropped;
    return "Values sent to the companion again after " + std::to_string(FEpisodeDropped) + " sets dropped";
}

bool TValuesLost::SetDropped(const std::exception* Refusal)
{
    // Only the refusal's text is compared while the reason stays: the bar's text is built
    // when the reason changes, not for every set dropped.
    const bool same = FDropping && (Refusal ? !FFull && FRefusal == Refusal->what() : FFull);
    if (FDropping)
        ++FEpisodeDropped;
    else
        FEpisodeDropped = 1;
    FDropping = true;
    if (same)
        return false;
    FFull = !Refusal;
    FRefusal = Refusal ? Refusal->what() : "";
    FRefusalNotice = Refusal ? ValuesLostNotice(Refusal).Text : "";
    return true;
}

std::optional<TUserMessage> TValuesLost::Notice() const
{
    if (FDropping)
        return FFull ? ValuesLostNotice(nullptr) : TUserMessage{FRefusalNotice, 0};
    if (FUntoldCost != 0)
        return ValuesLostCostNotice(FUntoldCost);
    return std::nullopt;
}

std::optional<std::string> TValuesLost::RunEnds() const
{
    if (!FDropping)
        return std::nullopt;
    return "Values still not sent to the companion at the end of the run, " + std::to_string(FEpisodeDropped) +
           " sets dropped";
}
