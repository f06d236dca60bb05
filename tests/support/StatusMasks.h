// The signal masks in a copy of /proc/<pid>/status: the line "Field:\t<hex>" as a number, bit
// n-1 for signal n.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

inline std::optional<std::uint64_t> StatusMask(const std::string& Status, const std::string& Field)
{
    std::istringstream in(Status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(Field + ":", 0) == 0)
            return std::stoull(line.substr(Field.size() + 1), nullptr, 16);
    return std::nullopt;
}
