// Assembles channel messages from the bytes of a FIFO: header first, then as many data bytes as
// the header announces. Pure: the server reads exactly Needed() bytes and hands them over, so a
// message can arrive in any number of pieces and the next message stays in the pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TIPCMessageReader {
public:
    enum class TState { More, Complete, TooLong };

    explicit TIPCMessageReader(std::int32_t MaxMsgLen) : FMaxMsgLen(MaxMsgLen) {}

    // Bytes the current message still needs (never 0 while State() is More).
    std::size_t Needed() const;
    // Takes at most Needed() bytes of the stream.
    TState Feed(const char* Bytes, std::size_t Count);
    TState State() const { return FState; }
    // True while part of a message has been read but not all of it.
    bool Partial() const { return FState == TState::More && !FBuffer.empty(); }

    // After Complete: the message's type and data; then Reset for the next one.
    std::int32_t MsgType() const { return FMsgType; }
    std::string TakeData();
    // After TooLong: the length the header announced.
    std::int32_t AnnouncedLen() const { return FAnnounced; }
    void Reset();

private:
    std::int32_t FMaxMsgLen;
    TState FState = TState::More;
    std::string FBuffer;
    std::size_t FTotal = 0; // header plus data, known once the header is in
    std::int32_t FMsgType = 0;
    std::int32_t FAnnounced = 0;
};
