// The frame check value: ORed polynomial, start 0xFFFF, no reflection, no final XOR.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/CommonUtils.h"

namespace {

// Runs the whole string through CalcCrc16; the length is passed as a 16-bit count.
std::uint16_t Crc(const std::string& Bytes)
{
    return CalcCrc16(Bytes.data(), static_cast<std::uint16_t>(Bytes.size()));
}

// Each byte step shifts the running value left by eight and ORs in bits that depend only on the
// data, so the table expects a result set by the last two bytes alone: "abc", "bc" and "xbc" all
// give 0x7E63, and the leading bytes before \x01\x01 or \x03\x00 drop out.
TEST(CheckValue, WorkedTable)
{
    struct Case {
        std::string Input;
        std::uint16_t Expected;
    } cases[] = {
        {"abc", 0x7E63},
        {"bc", 0x7E63},
        {"xbc", 0x7E63},
        {"a", 0xFF61},
        {std::string("\x01\x01", 2), 0x3121},
        {std::string("\x55\x99\x01\x01", 4), 0x3121},
        {std::string("\x03\x00", 2), 0x6300},
        {std::string("zz\x03\x00", 4), 0x6300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc(c.Input), c.Expected) << c.Input;
    // The same values in decimal: 0x7E63 is 32355 and 0xFF61 is 65377.
    EXPECT_EQ(Crc("abc"), 32355);
    EXPECT_EQ(Crc("a"), 65377);
}

TEST(CheckValue, TwoBytesWipeOutAnyStartValue)
{
    for (std::uint16_t start : {0x0000, 0xFFFF, 0x1234, 0x8000}) {
        EXPECT_EQ(Crc16AddByte(Crc16AddByte(start, 0x62), 0x63), 0x7E63) << start;
        // A zero byte shifts zeros into the low eight bits and sets no bit that ORs in 0x1021, so
        // the low byte is zero from any start.
        EXPECT_EQ(Crc16AddByte(start, 0x00) & 0xFF, 0) << start;
    }
}

// The bit step written out as the rule states it, to check the byte-at-a-time form against.
std::uint16_t BitByBit(std::uint16_t C, std::uint8_t B)
{
    for (int i = 0; i < 8; ++i) {
        C = static_cast<std::uint16_t>((C << 1) & 0xFFFF);
        if (B & 0x80)
            C = C | 0x1021;
        B = static_cast<std::uint8_t>((B << 1) & 0xFF);
    }
    return C;
}

TEST(CheckValue, EveryByteFromEveryRunningValueFollowsTheBitRule)
{
    // Values of c divisible by 97 are tried with all 256 bytes; the others only with 0, 51, 102,
    // 153, 204 and 255.
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c)
        for (std::uint32_t b = 0; b <= 0xFF; b += (c % 97 == 0 ? 1 : 51))
            ASSERT_EQ(Crc16AddByte(static_cast<std::uint16_t>(c), static_cast<std::uint8_t>(b)),
                      BitByBit(static_cast<std::uint16_t>(c), static_cast<std::uint8_t>(b)))
                << c << " " << b;
}

TEST(CheckValue, ReadsExactlyLenBytes)
{
    const char data[] = {'a', 'b', 'c'};
    EXPECT_EQ(CalcCrc16(data, 1), 0xFF61);
    // With no bytes, the start value 0xFFFF comes back unchanged.
    EXPECT_EQ(CalcCrc16(nullptr, 0), 0xFFFF);
}

} // namespace
