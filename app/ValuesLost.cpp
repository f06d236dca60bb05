#include "app/ValuesLost.h"

#include <cstring>

#include "platform/lcl/FileErrors.h"

TUserMessage ValuesLostNotice(const std::exception* Refusal)
{
    if (!Refusal)
        return {"Values lost! The companion does not read them", ValuesLostNoticeMs};
    // The channel's own text names its component and the pipe's path and is too long for the
    // bar, which then cuts off the reason: the bar names the channel as the companion knows
    // it, and the output has the whole text.
    const auto* io = dynamic_cast<const EInOutError*>(Refusal);
    const std::string reason = io && io->ErrorNumber() != 0 ? std::strerror(io->ErrorNumber()) : "channel closed";
    return {"Values lost! PRESSBUF: " + reason, ValuesLostNoticeMs};
}

std::optional<std::string> TValuesLost::SetSent()
{
    if (!FDropping)
        return std::nullopt;
    FDropping = false;
    return "Values sent to the companion again after " + std::to_string(FEpisodeDropped) + " sets dropped";
}

std::string ValuesLostReport(const std::exception* Refusal, const std::string& FifoPath)
{
    const std::string why = Refusal ? std::string(Refusal->what())
                                    : "pipe \"" + FifoPath + "\" stayed full, sets are dropped until it has room";
    return "Values not sent to the companion: " + why;
}

bool TValuesLost::SetDropped()
{
    if (FDropping) {
        ++FEpisodeDropped;
        return false;
    }
    FDropping = true;
    FEpisodeDropped = 1;
    return true;
}

std::optional<std::string> TValuesLost::RunEnds() const
{
    if (!FDropping)
        return std::nullopt;
    return "Values still not sent to the companion at the end of the run, " + std::to_string(FEpisodeDropped) +
           " sets dropped";
}
