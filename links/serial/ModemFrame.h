// The serial frame: start byte 02, the check value as five-character decimal text, a
// four-letter command, a 16-bit big-endian data length, the data and pad bytes 01 up to a
// whole number of 16-byte blocks. Building and checking frames is pure byte work.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "links/serial/BufType.h"

constexpr std::int32_t ModemBlockSize = 16;
constexpr std::int32_t ModemHeaderSize = 12;
constexpr std::int32_t ModemMaxBlocks = 255;
constexpr std::int32_t ModemMaxFrameSize = ModemBlockSize * ModemMaxBlocks;       // 4080
constexpr std::int32_t ModemMaxFrameData = ModemMaxFrameSize - ModemHeaderSize;   // 4068
constexpr std::uint8_t ModemPadByte = 0x01;

// Control bytes of the exchange.
constexpr std::uint8_t ModemOffer = 0x06;     // host: frame ready; press: send it
constexpr std::uint8_t ModemAccepted = 0x10;  // press: taken, no reply frame
constexpr std::uint8_t ModemReply = 0x09;     // press: a reply frame of M blocks follows

// Total length of a frame carrying Len data bytes: the smallest multiple of 16 that holds
// the header and the data.
constexpr std::int32_t ModemFrameLength(std::int32_t Len)
{
    return (ModemHeaderSize + Len + ModemBlockSize - 1) / ModemBlockSize * ModemBlockSize;
}

// A number 0..99999 as five characters, right-aligned with leading blanks: the form of the
// check text and of the block numbers of a file receive.
std::string FormatDecimal5(std::uint32_t Value);

// Whether a frame can be built for this command and data length: exactly four command
// characters and 0..4068 data bytes.
bool ModemFrameFits(const std::string& Cmd, std::int32_t Len);

// Builds the whole frame in Frame (capacity at least 4080); the caller checks ModemFrameFits.
void BuildModemFrame(BufType& Frame, const std::string& Cmd, const std::uint8_t* Data, std::int32_t Len);

// The three offer bytes 06, N, N xor FF for a frame of FrameLength bytes.
std::array<std::uint8_t, 3> ModemOfferBytes(std::int32_t FrameLength);

enum class TReplyCheck {
    Good,
    WrongCheckValue,
    WrongStartByte,
    // The length field points past the end of the frame.
    WrongLength,
};

struct TReplyFrame {
    std::string Command;
    std::int32_t DataPos = 0;  // 1-based position of the first data byte in the frame
    std::int32_t DataLen = 0;
};

// Checks a complete received frame (a whole number of blocks, at least one) and, when it is
// good, tells where its command and data are.
TReplyCheck CheckReplyFrame(const BufType& Frame, TReplyFrame& Reply);
