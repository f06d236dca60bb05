// The test's parameters as one packed 48-byte record. It is a wire format: it leaves the
// component exactly as these bytes lie, so fields are read and written byte by byte
// (little-endian), never through a cast struct.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "press/WireBytes.h"

struct TTestParameterBlock {
    static constexpr std::size_t Size = 48;
    static constexpr std::size_t OffsetL0 = 0;
    static constexpr std::size_t OffsetS0 = 4;

    std::array<std::uint8_t, Size> Bytes{};

    float Single(std::size_t Offset) const
    {
        std::uint32_t bits = 0;
        for (int i = 3; i >= 0; --i)
            bits = (bits << 8) | Bytes[Offset + static_cast<std::size_t>(i)];
        return SingleFromBits(bits);
    }
    void SetSingle(std::size_t Offset, float Value)
    {
        const std::uint32_t bits = SingleBits(Value);
        for (std::size_t i = 0; i < 4; ++i)
            Bytes[Offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
};
