// Shared helpers of both press links and the windows: the 16-bit frame check value that the
// press speaks, the program's version text from its own version resource, and removal of a
// directory tree that never follows a symbolic link.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace crc16_detail {

// Because the polynomial is ORed in, a byte's bit steps never look at the running value: they
// only push it eight places up. So one byte adds (C << 8) and a pattern that depends on the
// byte alone; the table holds that pattern, computed once with the literal bit steps from 0.
constexpr std::uint16_t BitSteps(std::uint16_t C, std::uint8_t B)
{
    for (int i = 0; i < 8; ++i) {
        C = static_cast<std::uint16_t>(C << 1);
        if (B & 0x80)
            C |= 0x1021;
        B = static_cast<std::uint8_t>(B << 1);
    }
    return C;
}

constexpr std::array<std::uint16_t, 256> MakeByteTable()
{
    std::array<std::uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = BitSteps(0, static_cast<std::uint8_t>(b));
    return t;
}

inline constexpr std::array<std::uint16_t, 256> ByteTable = MakeByteTable();

} // namespace crc16_detail

// Start value 0xFFFF; every data bit, most significant first, shifts the value left within
// 16 bits and then ORs (not XORs) 0x1021 in when the bit is 1. Reads exactly Len bytes.
std::uint16_t CalcCrc16(const void* Data, std::uint16_t Len);
// Inline: the UDP receiver adds every byte as it arrives.
inline std::uint16_t Crc16AddByte(std::uint16_t Crc, std::uint8_t B)
{
    return static_cast<std::uint16_t>((Crc << 8) | crc16_detail::ByteTable[B]);
}

// The "FileVersion" entry of the running executable's version resource; the empty text when
// the table has no such entry. A missing or unreadable resource raises EVersionResourceError.
std::string GetFileVersion();

// Deletes the directory Dir with everything in it, at any depth. A symbolic link is removed as
// an entry and never followed; a path that names anything but a directory is left alone; the walk stops at
// the first entry that cannot be removed. Always returns true. Inside a busy scope a request to
// end stops it at its next entry with EEndRequested (EndSignals.h), the folder half deleted.
bool DeleteDirTree(const std::string& Dir);
