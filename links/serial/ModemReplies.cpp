/*
 * Converts between raw data bytes and values. Singles and port words are assembled little-endian
 * byte by byte, so host byte order does not matter, and the parsers read no further than the Len
 * bytes they are given.
 */
#include "links/serial/ModemReplies.h"

#include <cstring>

float SingleFromLE(const std::uint8_t* Bytes)
{
    // The assembled bits are the single's bit pattern; memcpy carries them into the float without
    // casting pointers.
    const std::uint32_t bits = static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8 |
                               static_cast<std::uint32_t>(Bytes[2]) << 16 | static_cast<std::uint32_t>(Bytes[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void SingleToLE(float Value, std::uint8_t* Bytes)
{
    std::uint32_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        Bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::optional<std::uint16_t> ParseBlockCount(const std::uint8_t* Data, std::int32_t Len)
{
    const std::int32_t n = Len < 5 ? Len : 5;
    std::int32_t i = 0;
    // Leading blanks are skipped, and all blanks or no bytes give none. A blank after a digit is
    // not a digit, so " 1 2" gives none while "  123" gives 123.
    while (i < n && Data[i] == ' ')
        ++i;
    if (i == n)
        return std::nullopt;
    std::uint32_t value = 0;
    for (; i < n; ++i) {
        if (Data[i] < '0' || Data[i] > '9')
            return std::nullopt;
        value = value * 10 + (Data[i] - '0');
    }
    if (value > ModemMaxFileBlocks)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::vector<std::string> SplitLines(const std::uint8_t* Data, std::int32_t Len)
{
    std::vector<std::string> lines;
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < Len; ++i) {
        if (Data[i] != '\r' && Data[i] != '\n')
            continue;
        lines.emplace_back(reinterpret_cast<const char*>(Data + start), static_cast<std::size_t>(i - start));
        // CR LF counts as one break, while other adjacent breaks leave empty lines: a CR LF LF b
        // gives "a", "", "b".
        if (Data[i] == '\r' && i + 1 < Len && Data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break is a line of its own; a trailing break adds no empty line.
    if (start < Len)
        lines.emplace_back(reinterpret_cast<const char*>(Data + start), static_cast<std::size_t>(Len - start));
    return lines;
}

std::optional<TPortValue> DecodePortValue(const std::uint8_t* Data, std::int32_t Len)
{
    if (Len < 6)
        return std::nullopt;
    auto word = [Data](int at) { return static_cast<std::uint16_t>(Data[at] | Data[at + 1] << 8); };
    return TPortValue{word(0), word(2), word(4)};
}
