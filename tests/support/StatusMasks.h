// The signal masks in a copy of /proc/<pid>/status: the line "Field:\t<hex>" as a number, bit
// n-1 for signal n, without signals 32 and 33. Those the C library keeps for itself: a program
// can neither see nor set them through it, and the C library's posix_spawn hands them to every
// program it starts ignored, so they say nothing about what a program did.
#pragma once

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

inline std::optional<std::uint64_t> StatusMask(const std::string& Status, const std::string& Field)
{
    constexpr std::uint64_t libraryOwn = (1ULL << 31) | (1ULL << 32);
    std::istringstream in(Status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(Field + ":", 0) == 0)
            return std::stoull(line.substr(Field.size() + 1), nullptr, 16) & ~libraryOwn;
    return std::nullopt;
}
