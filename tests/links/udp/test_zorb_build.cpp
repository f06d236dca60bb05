// Sending side: stuffing and the advanced frame's layout and check value.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FrameTestSupport.h"
#include "common/CommonUtils.h"
#include "links/udp/ZORB_Frames.h"

namespace {

TEST(ZorbStuffing, DoublesEveryAaAndNothingElse)
{
    // Only AA is doubled. Neighbours such as AB and A9 pass through, and empty input stays empty.
    struct Case {
        const char* Src;
        const char* Stuffed;
    } cases[] = {
        {"", ""},
        {"00 01 FF", "00 01 FF"},
        {"AA", "AA AA"},
        {"AA AA", "AA AA AA AA"},
        {"01 AA 02", "01 AA AA 02"},
        {"81 AA FF AB A9", "81 AA AA FF AB A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(StuffString(Hex(c.Src))), c.Stuffed) << c.Src;
}

TEST(ZorbStuffing, AddStuffedByteAndWordAppendHighByteFirst)
{
    std::string s = Hex("01");
    AddStuffedByte(s, 0x55);
    AddStuffedByte(s, 0xAA);
    AddStuffedWord(s, 0x12AA);
    AddStuffedWord(s, 0xAA34);
    EXPECT_EQ(ToHex(s), "01 55 AA AA 12 AA AA AA AA 34");
}

TEST(ZorbBuild, WorkedFrames)
{
    // Layout read from the cases: AA 81, then A B C, then the payload, a two-byte length high
    // first, a two-byte check and AA FF. "abc" gives length 00 03 and check 63 00. An empty
    // payload gives 00 00 for both. In the last case every AA is doubled, including the header.
    struct Case {
        std::uint8_t A, B, C;
        std::string Payload;
        const char* Frame;
    } cases[] = {
        {0x01, 0x02, 0x03, "abc", "AA 81 01 02 03 61 62 63 00 03 63 00 AA FF"},
        {0x01, 0x02, 0x03, "", "AA 81 01 02 03 00 00 00 00 AA FF"},
        {0x81, 0x01, 0x0C, "", "AA 81 81 01 0C 00 00 00 00 AA FF"},
        {0xAA, 0xAA, 0xAA, Hex("AA"), "AA 81 AA AA AA AA AA AA AA AA 00 01 21 00 AA FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToHex(BuildAdvFrame(c.A, c.B, c.C, c.Payload)), c.Frame) << c.Frame;
}

TEST(ZorbBuild, PayloadOf170BytesStuffsTheLengthAndEndsInCheckEA00)
{
    // 170 is 0xAA, so the length field 00 AA is stuffed to 00 AA AA. It is followed by the check
    // EA 00 and the end marker.
    const std::string frame = BuildAdvFrame(1, 2, 3, std::string(170, 'x'));
    EXPECT_EQ(ToHex(frame.substr(frame.size() - 7)), "00 AA AA EA 00 AA FF");
}

// The check is defined over the stuffed frame from the 81 of the start marker up to the
// length, then one 00 byte; the builder must agree with that definition at every length.
TEST(ZorbBuild, MatchesTheFrameBuiltStepByStepAtEveryReceivableLength)
{
    // Every payload length from 0 to 5027 is tried. The content pattern depends on n, b is the low
    // byte of n (AA at n = 170), and c is always AA, so stuffing inside the header is always
    // exercised.
    for (std::size_t n = 0; n <= 5027; ++n) {
        std::string payload(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            payload[i] = static_cast<char>((i * 37 + n) & 0xFF);
        const std::uint8_t a = 0x81, b = static_cast<std::uint8_t>(n), c = 0xAA;

        std::string s = Hex("AA 81") + StuffString(std::string{char(a), char(b), char(c)} + payload);
        AddStuffedWord(s, static_cast<std::uint16_t>(n));
        // Drops the leading AA of the start marker and appends one 00, as the definition above
        // says.
        const std::string covered = s.substr(1) + std::string(1, '\0');
        const std::uint16_t k = CalcCrc16(covered.data(), static_cast<std::uint16_t>(covered.size()));
        AddStuffedWord(s, k);
        s += Hex("AA FF");

        ASSERT_EQ(ToHex(BuildAdvFrame(a, b, c, payload)), ToHex(s)) << "payload length " << n;
        // The low byte of the check is 0 at every length, as in the worked frames 63 00 and EA 00.
        ASSERT_EQ(k & 0xFF, 0) << "payload length " << n;
    }
}

TEST(ZorbBuild, AppendKeepsWhatTheBufferHeldAndAddsFramesInOrder)
{
    std::string s = "xy";
    // The new frame goes after the existing "xy" (78 79), and the second frame directly follows
    // the first.
    AppendAdvFrame(s, 1, 2, 3, "abc");
    AppendAdvFrame(s, 4, 5, 6, std::string());
    EXPECT_EQ(ToHex(s), "78 79 AA 81 01 02 03 61 62 63 00 03 63 00 AA FF AA 81 04 05 06 00 00 00 00 AA FF");
}

TEST(ZorbBuild, PayloadLongerThanTheLengthFieldIsRefusedAndBufferUntouched)
{
    std::string s = "keep";
    // 65536 does not fit the 16-bit length field, so a length_error is thrown and the buffer keeps
    // its text. At 65535 the frame ends with length FF FF, check FF 00 and AA FF.
    EXPECT_THROW(AppendAdvFrame(s, 1, 2, 3, std::string(65536, 'a')), std::length_error);
    EXPECT_EQ(s, "keep");
    EXPECT_NO_THROW(AppendAdvFrame(s, 1, 2, 3, std::string(65535, 'a')));
    EXPECT_EQ(ToHex(s.substr(s.size() - 6)), "FF FF FF 00 AA FF");
}

} // namespace
