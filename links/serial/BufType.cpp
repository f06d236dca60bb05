/*
 * Implements the buffer's fixed storage and its copies in and out: the constructor allocates the
 * bytes once, and the adding and inserting methods copy into them at 1-based positions and raise
 * Count. No method checks capacity or positions.
 */
#include "links/serial/BufType.h"

#include <algorithm>
#include <cstring>

// A capacity of 0 or less still gets one byte.
BufType::BufType(std::int32_t ACapacity)
    : Capacity(ACapacity), Data(new std::uint8_t[ACapacity > 0 ? ACapacity : 1])
{
}

BufType::~BufType()
{
    delete[] Data;
}

void BufType::Add(const void* Src, std::int32_t Len)
{
    if (Len > 0)
        std::memcpy(Data + Count, Src, static_cast<std::size_t>(Len));
    // A Len of 0 or less copies nothing, but Count still moves by Len.
    Count += Len;
}

void BufType::Insert(std::int32_t Pos, const void* Src, std::int32_t Len)
{
    if (Len <= 0)
        return;
    // The tail moves up first and may overlap itself: memmove copies it from the top down.
    std::memmove(Data + (Pos - 1) + Len, Data + (Pos - 1), static_cast<std::size_t>(Count - (Pos - 1)));
    // Example: with Count 10, Pos 3 and Len 2, the 8 bytes from index 2 move up to index 4, then
    // the new bytes fill indices 2 and 3.
    std::memcpy(Data + (Pos - 1), Src, static_cast<std::size_t>(Len));
    Count += Len;
}

void BufType::AddStr(const std::string& S)
{
    Add(S.data(), static_cast<std::int32_t>(S.size()));
}

void BufType::InsertStr(std::int32_t Pos, const std::string& S)
{
    Insert(Pos, S.data(), static_cast<std::int32_t>(S.size()));
}

std::string BufType::GetStr(std::int32_t Pos, std::int32_t Len) const
{
    // A Len of 300 gives 255 bytes and a negative Len an empty string; Pos is used as given.
    const std::int32_t n = std::clamp<std::int32_t>(Len, 0, 255);
    return std::string(reinterpret_cast<const char*>(Data + (Pos - 1)), static_cast<std::size_t>(n));
}
