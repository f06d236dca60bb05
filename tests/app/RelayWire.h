// The bytes the relay's peers exchange with it in tests: press data frames, values messages
// read from "PRESSBUF", return messages (the 9-byte header and any data), and the companion's
// end of the return channel, which writes them into the FIFO the relay's receiver holds open.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "links/udp/ZORB_Frames.h"

inline std::string LittleEndian32(std::uint32_t V)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(V >> (8 * i));
    return s;
}

inline std::string SingleBytes(float F)
{
    std::uint32_t bits;
    std::memcpy(&bits, &F, 4);
    return LittleEndian32(bits);
}

// A message as it lies in the FIFO: version 1, MsgType, the announced MsgLen, then Data.
inline std::string AnnouncedMessage(std::int32_t MsgType, std::int32_t MsgLen, const std::string& Data)
{
    return std::string("\x01", 1) + LittleEndian32(static_cast<std::uint32_t>(MsgType)) +
           LittleEndian32(static_cast<std::uint32_t>(MsgLen)) + Data;
}

// A whole message whose header announces exactly its data.
inline std::string ChannelMessage(std::int32_t MsgType, const std::string& Data)
{
    return AnnouncedMessage(MsgType, static_cast<std::int32_t>(Data.size()), Data);
}

// The single-precision value at Offset, little-endian.
inline float SingleAt(const std::string& Bytes, std::size_t Offset)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[Offset + i])) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A press data frame 81 00 01 carrying the quantities in Values.
inline std::string DataFrame(const std::vector<float>& Values)
{
    std::string payload;
    for (float v : Values)
        payload += SingleBytes(v);
    std::string frame;
    AppendAdvFrame(frame, 0x81, 0x00, 0x01, payload);
    return frame;
}

inline std::string ReturnPair(std::int32_t Index, float Value)
{
    return LittleEndian32(static_cast<std::uint32_t>(Index)) + SingleBytes(Value);
}

struct Frame {
    std::string Header;
    std::string Payload;
};

// The press's side: every good advanced frame the relay sent it, with its header bytes.
class FrameCollector : public TZorbReceiveState {
public:
    std::vector<Frame> Frames;

protected:
    void DoAdvDataIn() override
    {
        Frame f;
        f.Header.assign(reinterpret_cast<const char*>(Header), 3);
        for (std::int32_t i = 0; i < DataLength; ++i)
            f.Payload += static_cast<char>(GetDataByte(i));
        Frames.push_back(f);
    }
};

class ReturnChannelPeer {
public:
    // Opens Path for writing without waiting; the receiver must hold it open already.
    explicit ReturnChannelPeer(const std::string& Path)
        : FFd(::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC))
    {
        if (FFd < 0)
            throw std::runtime_error("no reader on " + Path);
    }
    ~ReturnChannelPeer() { ::close(FFd); }
    ReturnChannelPeer(const ReturnChannelPeer&) = delete;
    ReturnChannelPeer& operator=(const ReturnChannelPeer&) = delete;

    void Write(const std::string& Bytes)
    {
        if (::write(FFd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
            throw std::runtime_error("short write on the return channel");
    }

private:
    int FFd;
};
