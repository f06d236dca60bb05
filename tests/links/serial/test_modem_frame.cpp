/*
 * Checks how frames for the press are built and checked. A frame is a 02 start byte, a
 * five-character right-aligned decimal check value, a four-letter command, a two-byte big-endian
 * data length, the data, and 01 pad bytes up to a multiple of 16. ModemOfferBytes gives the
 * three-byte offer of 06, block count and its complement that precedes a frame. CheckReplyFrame
 * tests a received frame's start byte, check text and length field, and on success returns the
 * command, data position and data length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/serial/ModemFrame.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes Build(const std::string& Cmd, const Bytes& Data)
{
    // The buffer is sized for the largest frame; only the Count bytes the frame takes are copied
    // out.
    BufType frame(ModemMaxFrameSize);
    BuildModemFrame(frame, Cmd, Data.data(), static_cast<std::int32_t>(Data.size()));
    return Bytes(frame.Data, frame.Data + frame.Count);
}

Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes all;
    for (const auto& p : Parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(const std::string& S)
{
    return Bytes(S.begin(), S.end());
}

// Clears first, so each call replaces the buffer's contents instead of appending to them.
void Load(BufType& Frame, const Bytes& B)
{
    Frame.Clear();
    Frame.Add(B.data(), static_cast<std::int32_t>(B.size()));
}
}  // namespace

TEST(ModemFrame, CheckTextIsFiveCharactersRightAligned)
{
    EXPECT_EQ(FormatDecimal5(0), "    0");
    EXPECT_EQ(FormatDecimal5(123), "  123");
    EXPECT_EQ(FormatDecimal5(65535), "65535");
}

TEST(ModemFrame, FrameLengthIsWholeBlocksHoldingHeaderAndData)
{
    const struct {
        std::int32_t Len, Total;
    } cases[] = {{0, 16}, {4, 16}, {5, 32}, {40, 64}, {48, 64}, {4068, 4080}};
    for (const auto& c : cases)
        EXPECT_EQ(ModemFrameLength(c.Len), c.Total) << c.Len;
}

TEST(ModemFrame, CommandWithoutDataIsOneBlockWithFourPadBytes)
{
    // The check value covers "GeDi" 00 00 01 01 01 01; ending in 01 01 it is 0x3121 = 12577.
    EXPECT_EQ(Build("GeDi", {}),
              Concat({{0x02}, Text("12577"), Text("GeDi"), {0x00, 0x00, 0x01, 0x01, 0x01, 0x01}}));
}

TEST(ModemFrame, FourDataBytesFillTheBlockWithoutPad)
{
    // Ending in 03 00, the check value is 0x6300 = 25344.
    EXPECT_EQ(Build("SeCS", {0x11, 0x22, 0x03, 0x00}),
              Concat({{0x02}, Text("25344"), Text("SeCS"), {0x00, 0x04, 0x11, 0x22, 0x03, 0x00}}));
}

TEST(ModemFrame, FortyDataBytesTakeTwelvePadBytes)
{
    Bytes data(40, 0xAB);
    const Bytes frame = Build("PaHa", data);
    ASSERT_EQ(frame.size(), 64u);
    // Bytes 10 and 11 hold the length 40 = 0x0028, high byte first; the data fills 12 to 51 and
    // bytes 52 to 63 are the twelve pads.
    EXPECT_EQ(Bytes(frame.begin() + 10, frame.begin() + 12), (Bytes{0x00, 0x28}));
    EXPECT_EQ(Bytes(frame.begin() + 52, frame.end()), Bytes(12, 0x01));
    // Like the empty GeDi frame, this one ends in 01 01 pads and gets the same check text.
    EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 6), Text("12577"));
    // 64 bytes are 4 blocks, so the offer is 06, 04 and 04 xor FF = FB.
    EXPECT_EQ(ModemOfferBytes(64), (std::array<std::uint8_t, 3>{0x06, 0x04, 0xFB}));
}

TEST(ModemFrame, LargestFrameHasNoPadAndLengthHighByteFirst)
{
    Bytes data(4068, 0x00);
    data[4066] = 0x62;
    data[4067] = 0x63;
    const Bytes frame = Build("TrFi", data);
    ASSERT_EQ(frame.size(), 4080u);
    // 4068 is 0x0FE4, sent high byte first.
    EXPECT_EQ(Bytes(frame.begin() + 10, frame.begin() + 12), (Bytes{0x0F, 0xE4}));
    EXPECT_EQ(Bytes(frame.begin() + 1, frame.begin() + 6), Text("32355"));  // ...62 63 gives 0x7E63
    EXPECT_EQ(frame.back(), 0x63);
    // 4080 bytes are 255 blocks, FF with complement 00; a single block gives 01 and FE.
    EXPECT_EQ(ModemOfferBytes(4080), (std::array<std::uint8_t, 3>{0x06, 0xFF, 0x00}));
    EXPECT_EQ(ModemOfferBytes(16), (std::array<std::uint8_t, 3>{0x06, 0x01, 0xFE}));
}

TEST(ModemFrame, OnlyFourLetterCommandsAndAtMost4068BytesFit)
{
    EXPECT_TRUE(ModemFrameFits("PaHa", 0));
    EXPECT_TRUE(ModemFrameFits("PaHa", 4068));
    EXPECT_FALSE(ModemFrameFits("PaHa", 4069));
    // A negative length never fits, and neither does a command of three or five letters.
    EXPECT_FALSE(ModemFrameFits("PaHa", -1));
    EXPECT_FALSE(ModemFrameFits("PaH", 0));
    EXPECT_FALSE(ModemFrameFits("PaHaX", 0));
}

TEST(ModemFrame, BuiltFrameChecksGoodAsAReply)
{
    BufType frame(ModemMaxFrameSize);
    const Bytes data = Text("hello");
    BuildModemFrame(frame, "ReFi", data.data(), 5);
    TReplyFrame reply;
    ASSERT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::Good);
    EXPECT_EQ(reply.Command, "ReFi");
    EXPECT_EQ(reply.DataLen, 5);
    // DataPos is a position as GetStr takes it, so the data reads back from the built frame
    // unchanged.
    EXPECT_EQ(frame.GetStr(reply.DataPos, reply.DataLen), "hello");
}

TEST(ModemFrame, ReplyWithWrongCheckTextOrStartByteIsRejected)
{
    const Bytes good = Build("GeDi", {});
    BufType frame(ModemMaxFrameSize);
    TReplyFrame reply;

    Bytes wrongCheck = good;
    // The check characters sit at indexes 1 to 5, so index 5 is the last of them.
    wrongCheck[5] = '8';
    Load(frame, wrongCheck);
    EXPECT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::WrongCheckValue);

    // The start byte is outside the check value: the check passes, the start byte does not.
    Bytes wrongStart = good;
    wrongStart[0] = 0x03;
    Load(frame, wrongStart);
    EXPECT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::WrongStartByte);
}

TEST(ModemFrame, EveryCharacterOfTheCheckTextIsCompared)
{
    // "12577" fills all five characters; ending in 00 00 the check value is 0, "    0", whose
    // blanks are compared like digits.
    const Bytes shortCheck = Build("ReFi", {0x41, 0x42, 0x00, 0x00});
    ASSERT_EQ(Bytes(shortCheck.begin() + 1, shortCheck.begin() + 6), Text("    0"));
    BufType frame(ModemMaxFrameSize);
    TReplyFrame reply;
    // One frame whose check fills all five digits and one whose check is a lone 0 behind four
    // blanks.
    for (const Bytes& good : {Build("GeDi", {}), shortCheck}) {
        Load(frame, good);
        ASSERT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::Good);
        for (int at = 1; at <= 5; ++at) {
            Bytes wrong = good;
            // Each check character in turn becomes '9', or '0' where it already is '9', so every
            // one of the five positions is shown to take part in the comparison.
            wrong[static_cast<std::size_t>(at)] = good[static_cast<std::size_t>(at)] == '9' ? '0' : '9';
            Load(frame, wrong);
            EXPECT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::WrongCheckValue)
                << "check character " << at << " of \"" << std::string(good.begin() + 1, good.begin() + 6) << '"';
        }
    }
}

TEST(ModemFrame, ReplyWhoseLengthRunsPastTheFrameIsRejected)
{
    // A one-block frame holds at most 4 data bytes.
    BufType frame(ModemMaxFrameSize);
    TReplyFrame reply;
    // The length field 00 05 claims five data bytes, but the one block holds only the four 01
    // bytes after it.
    Bytes body = Concat({Text("GeDi"), {0x00, 0x05, 0x01, 0x01, 0x01, 0x01}});
    // Ending in 01 01 the check is 12577 whatever the length field says.
    Load(frame, Concat({{0x02}, Text("12577"), body}));
    EXPECT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::WrongLength);

    // body[5] is the low length byte; 4 fits the block exactly, so the same frame now checks good.
    body[5] = 0x04;
    Load(frame, Concat({{0x02}, Text("12577"), body}));
    ASSERT_EQ(CheckReplyFrame(frame, reply), TReplyCheck::Good);
    EXPECT_EQ(reply.DataLen, 4);
}
