// Little-endian encoding of the press messages' values, byte by byte, so the wire format
// does not depend on the host's byte order or on how a struct is laid out.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

static_assert(std::numeric_limits<float>::is_iec559, "press values are IEEE-754 singles");

inline std::uint32_t SingleBits(float Value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    return bits;
}

inline float SingleFromBits(std::uint32_t Bits)
{
    float value;
    std::memcpy(&value, &Bits, sizeof value);
    return value;
}

inline void AppendUInt32LE(std::string& Out, std::uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

inline void AppendSingleLE(std::string& Out, float Value)
{
    AppendUInt32LE(Out, SingleBits(Value));
}
