/*
 * Builds outgoing serial frames and checks incoming ones. BuildModemFrame lays out command,
 * length, data and pad, takes the check value over them, and only then puts the check text and
 * start byte in front. CheckReplyFrame recomputes the check over the same span of a received frame
 * and finds its command and data. ModemOfferBytes gives the offer that announces a built frame's
 * block count.
 */
#include "links/serial/ModemFrame.h"

#include <cstring>

#include "common/CommonUtils.h"

namespace {
const std::uint8_t PadStr[ModemBlockSize] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr std::int32_t CheckedFrom = 7;  // 1-based: the check value covers offset 6 onwards
}  // namespace

std::string FormatDecimal5(std::uint32_t Value)
{
    std::string digits = std::to_string(Value);
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), ' ');
    return digits;
}

bool ModemFrameFits(const std::string& Cmd, std::int32_t Len)
{
    return Cmd.size() == 4 && Len >= 0 && Len <= ModemMaxFrameData;
}

void BuildModemFrame(BufType& Frame, const std::string& Cmd, const std::uint8_t* Data, std::int32_t Len)
{
    // Example: Len 5 gives (12+5+15)/16*16 = 32, so 15 pad bytes follow the data; Len 4 gives
    // exactly 16 and no pad.
    const std::int32_t total = ModemFrameLength(Len);
    Frame.Clear();
    Frame.AddStr(Cmd);
    const std::uint8_t length[2] = {static_cast<std::uint8_t>(Len >> 8), static_cast<std::uint8_t>(Len & 0xFF)};
    Frame.Add(length, 2);
    Frame.Add(Data, Len);
    Frame.Add(PadStr, total - ModemHeaderSize - Len);
    // The check is taken before the six leading bytes exist, so it covers command, length, data
    // and pad, the same span CheckReplyFrame checks from position 7.
    const std::uint16_t crc = CalcCrc16(Frame.GetPtr(1), static_cast<std::uint16_t>(Frame.Count));
    const std::uint8_t start = 0x02;
    // Both inserts go at position 1, so the start byte, inserted last, ends up ahead of the check
    // text.
    Frame.InsertStr(1, FormatDecimal5(crc));
    Frame.Insert(1, &start, 1);
}

std::array<std::uint8_t, 3> ModemOfferBytes(std::int32_t FrameLength)
{
    // A 32-byte frame gives N = 2 and complement FD; a full 4080-byte frame gives the largest N,
    // 255.
    const auto n = static_cast<std::uint8_t>(FrameLength / ModemBlockSize);
    return {ModemOffer, n, static_cast<std::uint8_t>(n ^ 0xFF)};
}

TReplyCheck CheckReplyFrame(const BufType& Frame, TReplyFrame& Reply)
{
    const std::uint16_t crc =
        CalcCrc16(Frame.GetPtr(CheckedFrom), static_cast<std::uint16_t>(Frame.Count - (CheckedFrom - 1)));
    if (std::memcmp(FormatDecimal5(crc).data(), Frame.GetPtr(2), 5) != 0)
        return TReplyCheck::WrongCheckValue;
    if (Frame.GetByte(1) != 0x02)
        return TReplyCheck::WrongStartByte;
    // The big-endian length comes from positions 11 and 12; data starts at 13, right after the 12
    // header bytes.
    const std::int32_t len = Frame.GetByte(11) * 256 + Frame.GetByte(12);
    // The press keeps the length within its frame; a reply that does not would make the data
    // run past what was received.
    if (len > Frame.Count - ModemHeaderSize)
        return TReplyCheck::WrongLength;
    Reply.Command = Frame.GetStr(7, 4);
    Reply.DataPos = ModemHeaderSize + 1;
    Reply.DataLen = len;
    return TReplyCheck::Good;
}
