// Decoders and encoders for the data of the serial link's commands: singles in little-endian
// order, the block count of a file receive, the lines of a directory reply and the three
// numbers of a port-value reply. Pure byte work on the reply data.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

static_assert(std::numeric_limits<float>::is_iec559, "the press exchanges IEEE-754 singles");

// The most blocks a file transfer counts: the block counter of a receive has 16 bits, and a
// send is held to the same.
constexpr std::uint32_t ModemMaxFileBlocks = 0xFFFF;

float SingleFromLE(const std::uint8_t* Bytes);
void SingleToLE(float Value, std::uint8_t* Bytes);

// The block count of an "InFR" reply: a decimal number in its first five data bytes (all of
// them when there are fewer), leading blanks and zeros allowed. None when those bytes are no
// such number or it does not fit the 16-bit block counter.
std::optional<std::uint16_t> ParseBlockCount(const std::uint8_t* Data, std::int32_t Len);

// Lines of a directory reply; a line ends at CR, LF or CR LF.
std::vector<std::string> SplitLines(const std::uint8_t* Data, std::int32_t Len);

struct TPortValue {
    std::uint16_t Mode = 0;
    std::uint16_t Addr = 0;
    std::uint16_t Value = 0;
};

// The three 16-bit little-endian numbers of a "GePo" reply; none when it has fewer than six
// data bytes.
std::optional<TPortValue> DecodePortValue(const std::uint8_t* Data, std::int32_t Len);
