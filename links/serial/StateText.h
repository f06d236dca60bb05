// The serial link's state text: which file is moving, the port, how many blocks are still to
// go, and the latest message of the exchange.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TStateTextParts {
    bool Receiving = false;  // a file receive is in its block phase
    std::string_view RecvRemoteName{};
    std::uint16_t BlocksLeft = 0;
    bool Sending = false;  // all frames of a file send are with the link
    std::string_view SendRemoteName{};
    std::string_view PortName{};
    std::int32_t QueueCount = 0;
};

std::string BuildStateText(const TStateTextParts& Parts, const std::string& Msg);
