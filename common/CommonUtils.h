// Shared helpers of both press links and the windows: the 16-bit frame check value that the
// press speaks, the program's version text from its own version resource, and removal of a
// directory tree that never follows a symbolic link.
#pragma once

#include <cstdint>
#include <string>

// Start value 0xFFFF; every data bit, most significant first, shifts the value left within
// 16 bits and then ORs (not XORs) 0x1021 in when the bit is 1. Reads exactly Len bytes.
std::uint16_t CalcCrc16(const void* Data, std::uint16_t Len);
std::uint16_t Crc16AddByte(std::uint16_t Crc, std::uint8_t B);

// The "FileVersion" entry of the running executable's version resource; the empty text when
// the table has no such entry. A missing or unreadable resource raises EVersionResourceError.
std::string GetFileVersion();

// Deletes the directory Dir with everything in it. A symbolic link is removed as an entry and
// never followed; a path that names anything but a directory is left alone; the walk stops at
// the first entry that cannot be removed. Always returns true.
bool DeleteDirTree(const std::string& Dir);
