/*
 * Checks the byte buffer used by the serial link: appends and inserts at one-based positions,
 * clearing, and string reads capped at 255 bytes. Held copies exactly the first Count bytes of
 * Data, so each expectation compares only what the buffer holds and never its spare capacity.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/serial/BufType.h"

namespace {
std::vector<std::uint8_t> Held(const BufType& B)
{
    return std::vector<std::uint8_t>(B.Data, B.Data + B.Count);
}

using Bytes = std::vector<std::uint8_t>;
}  // namespace

TEST(BufType, NewBufferHoldsNothingWhateverItsCapacity)
{
    BufType empty(0);
    BufType large(4080);
    EXPECT_EQ(empty.Count, 0);
    EXPECT_EQ(large.Count, 0);
    EXPECT_EQ(large.Capacity, 4080);
    // Adding zero bytes to a zero-capacity buffer leaves Count at 0; only a zero length is tried
    // here.
    empty.Add("x", 0);
    EXPECT_EQ(empty.Count, 0);
}

TEST(BufType, AddAppendsAtOneBasedPositions)
{
    BufType b(8);
    b.Add("\x41\x42", 2);
    b.Add("\x43\x44", 2);
    EXPECT_EQ(Held(b), (Bytes{0x41, 0x42, 0x43, 0x44}));
    EXPECT_EQ(b.GetByte(1), 0x41);
    EXPECT_EQ(b.GetByte(4), 0x44);
    // Position P maps to Data + P - 1, so GetPtr(1) is Data itself and GetPtr(3) is Data + 2.
    EXPECT_EQ(b.GetPtr(1), b.Data);
    EXPECT_EQ(b.GetPtr(3), b.Data + 2);
}

TEST(BufType, InsertShiftsTheTailUpAndWritesInFront)
{
    BufType b(8);
    b.Add("ABC", 3);
    // Inserting at position 1 moves ABC up by two before writing xy in front, giving 5 bytes in
    // the 8-byte buffer.
    b.Insert(1, "xy", 2);
    EXPECT_EQ(Held(b), (Bytes{'x', 'y', 'A', 'B', 'C'}));
}

TEST(BufType, InsertAtCountPlusOneIsAdd)
{
    BufType b(8);
    b.Add("AB", 2);
    // Position Count + 1 = 3 has no tail to move, so the bytes land after B just where Add would
    // put them.
    b.Insert(3, "CD", 2);
    EXPECT_EQ(Held(b), (Bytes{'A', 'B', 'C', 'D'}));
}

TEST(BufType, OverlappingShiftKeepsTheOldBytes)
{
    BufType b(8);
    b.Add("AB", 2);
    // AB moves up by three, past its old places, so the source and target of this move do not
    // overlap; the second buffer covers the overlapping case.
    b.Insert(1, "123", 3);
    EXPECT_EQ(Held(b), (Bytes{'1', '2', '3', 'A', 'B'}));
    // A longer tail than the gap: a forward byte copy would smear the first byte along.
    BufType c(16);
    c.Add("abcdefgh", 8);
    c.Insert(2, "X", 1);
    EXPECT_EQ(Held(c), (Bytes{'a', 'X', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST(BufType, ClearWritesFromPositionOneAgain)
{
    BufType b(4);
    b.Add("ABCD", 4);
    // Clear resets Count only; Capacity stays 4 and the next Add writes at position 1 again.
    b.Clear();
    EXPECT_EQ(b.Count, 0);
    b.Add("Z", 1);
    EXPECT_EQ(Held(b), (Bytes{'Z'}));
    EXPECT_EQ(b.Capacity, 4);
}

TEST(BufType, GetStrTakesAtMost255BytesFromPos)
{
    BufType b(300);
    b.Add("ABCDE", 5);
    EXPECT_EQ(b.GetStr(2, 3), "BCD");
    // A length of 0 gives an empty string.
    EXPECT_EQ(b.GetStr(2, 0), "");

    BufType big(300);
    std::string bytes;
    // The 300 bytes are cast to char, so their values repeat after 256; they only need to come
    // back in the same order.
    for (int i = 0; i < 300; ++i)
        bytes.push_back(static_cast<char>(i));
    big.AddStr(bytes);
    // Although all 300 bytes are held, a request for 300 from position 1 yields just the first
    // 255.
    const std::string s = big.GetStr(1, 300);
    EXPECT_EQ(s.size(), 255u);
    EXPECT_EQ(s, bytes.substr(0, 255));
}

TEST(BufType, StringsKeepNulAndHighBytesWithoutPrefixOrTerminator)
{
    BufType b(8);
    const std::string s("\x00\xFF\x7F\x80", 4);
    b.AddStr(s);
    b.InsertStr(1, std::string("\x00", 1));
    EXPECT_EQ(Held(b), (Bytes{0x00, 0x00, 0xFF, 0x7F, 0x80}));
    EXPECT_EQ(b.GetStr(1, 5), std::string("\x00\x00\xFF\x7F\x80", 5));
}
