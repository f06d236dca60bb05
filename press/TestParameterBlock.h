// The test's parameters as one packed 48-byte record. It is a wire format: it leaves the
// component exactly as these bytes lie, so fields are read and written byte by byte
// (little-endian), never through a cast struct; three fields lie off their natural alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "press/WireBytes.h"

struct TTestParameterBlock {
    static constexpr std::size_t Size = 48;
    static constexpr std::size_t OffsetL0 = 0;
    static constexpr std::size_t OffsetS0 = 4;
    static constexpr std::size_t OffsetVRSetPoint = 8;
    static constexpr std::size_t OffsetVKSetPoint = 12;
    static constexpr std::size_t OffsetExit_F = 16;
    static constexpr std::size_t OffsetExit_s = 20;
    static constexpr std::size_t OffsetControlMode = 24;
    static constexpr std::size_t OffsetSetF0 = 28;
    static constexpr std::size_t OffsetSets0 = 29;
    static constexpr std::size_t OffsetSetS0Range = 30;
    static constexpr std::size_t OffsetExit_Break = 34;
    static constexpr std::size_t OffsetDriveBack = 35;
    static constexpr std::size_t OffsetStartDriveStatus = 39;
    static constexpr std::size_t OffsetRecordDriveBack = 43;
    static constexpr std::size_t OffsetDriveBackSpeed = 44;

    std::array<std::uint8_t, Size> Bytes{};

    std::uint32_t UInt32(std::size_t Offset) const
    {
        std::uint32_t bits = 0;
        for (int i = 3; i >= 0; --i)
            bits = (bits << 8) | Bytes[Offset + static_cast<std::size_t>(i)];
        return bits;
    }
    void SetUInt32(std::size_t Offset, std::uint32_t Value)
    {
        for (std::size_t i = 0; i < 4; ++i)
            Bytes[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
    }

    float Single(std::size_t Offset) const { return SingleFromBits(UInt32(Offset)); }
    void SetSingle(std::size_t Offset, float Value) { SetUInt32(Offset, SingleBits(Value)); }

    // Enumerations travel as their 32-bit ordinals.
    std::int32_t Int32(std::size_t Offset) const { return static_cast<std::int32_t>(UInt32(Offset)); }
    void SetInt32(std::size_t Offset, std::int32_t Value) { SetUInt32(Offset, static_cast<std::uint32_t>(Value)); }

    // Booleans are one byte, 0 or 1.
    bool Bool(std::size_t Offset) const { return Bytes[Offset] != 0; }
    void SetBool(std::size_t Offset, bool Value) { Bytes[Offset] = Value ? 1 : 0; }
};
