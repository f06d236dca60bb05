/*
 * Checks the helpers that decode reply data: four-byte singles in little-endian order, a decimal
 * block count in the first five bytes, text split into lines, and a port value made of three
 * little-endian 16-bit words. U and L present a std::string's bytes as the pointer and 32-bit
 * length these helpers take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "links/serial/ModemReplies.h"

namespace {
const std::uint8_t* U(const std::string& S)
{
    return reinterpret_cast<const std::uint8_t*>(S.data());
}
std::int32_t L(const std::string& S)
{
    return static_cast<std::int32_t>(S.size());
}
}  // namespace

TEST(ModemReplies, SinglesAreLittleEndian)
{
    std::uint8_t b[4];
    SingleToLE(1.0f, b);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x00);
    // 1.0f is 0x3F800000, so its lowest byte comes first and 0x3F last.
    EXPECT_EQ(b[2], 0x80);
    EXPECT_EQ(b[3], 0x3F);
    const std::uint8_t fifty[4] = {0x00, 0x00, 0x48, 0x42};
    // Read low byte first these are 0x42480000, which is 50.0f.
    EXPECT_EQ(SingleFromLE(fifty), 50.0f);
}

TEST(ModemReplies, BlockCountFromTheFirstFiveBytes)
{
    const struct {
        std::string Data;
        int Expected;  // -1: no count
    } cases[] = {
        {"    3", 3},   {"12", 12},       {"00012", 12}, {"  007xyz", 7}, {"65535", 65535},
        {"    0", 0},   {"65536", -1},    {"99999", -1}, {"", -1},        {"     ", -1},
        {"  -1 ", -1},  {" 3 4 ", -1},    {"3    ", -1}, {"$1F", -1},     {std::string("\x00" "12", 3), -1},
    };
    for (const auto& c : cases) {
        const auto k = ParseBlockCount(U(c.Data), L(c.Data));
        if (c.Expected < 0)
            EXPECT_FALSE(k.has_value()) << '"' << c.Data << '"';
        else
            EXPECT_EQ(k.value_or(0xFFFF), c.Expected) << '"' << c.Data << '"';
    }
}

TEST(ModemReplies, LinesEndAtCrLfOrCrLf)
{
    const std::string data("a\r\nb\nc", 6);
    EXPECT_EQ(SplitLines(U(data), L(data)), (std::vector<std::string>{"a", "b", "c"}));
    // Each CR, LF or CR LF ends one line: x CR CR gives x and an empty line, and the final LF adds
    // no empty line after z.
    const std::string more("x\r\ry\n\nz\n");
    EXPECT_EQ(SplitLines(U(more), L(more)), (std::vector<std::string>{"x", "", "y", "", "z"}));
    // Empty data gives no lines at all.
    EXPECT_TRUE(SplitLines(U(""), 0).empty());
}

TEST(ModemReplies, PortValueIsThreeLittleEndianWords)
{
    const std::string data("\x01\x00\x34\x12\xFF\x00", 6);
    const auto v = DecodePortValue(U(data), L(data));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Mode, 1);
    EXPECT_EQ(v->Addr, 0x1234);
    // The words read 0x0001 as Mode, 0x1234 as Addr and 0x00FF as Value.
    EXPECT_EQ(v->Value, 255);
    // Five bytes fall short of the third word, so nothing is decoded.
    EXPECT_FALSE(DecodePortValue(U(data), 5));
}
