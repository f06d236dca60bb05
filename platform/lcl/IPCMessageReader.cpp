/*
 * Collects a FIFO's bytes into one buffer, capped at Needed(). Once the header is whole, its
 * length sets the total size, or stops at TooLong when it exceeds the limit. TakeData then gives
 * the data without the header, and Reset must come before the next message.
 */
#include "platform/lcl/IPCMessageReader.h"

#include "platform/lcl/SimpleIPC.h"

std::size_t TIPCMessageReader::Needed() const
{
    if (FState != TState::More)
        return 0;
    if (FBuffer.size() < IPCMsgHeaderSize)
        return IPCMsgHeaderSize - FBuffer.size();
    return FTotal - FBuffer.size();
}

TIPCMessageReader::TState TIPCMessageReader::Feed(const char* Bytes, std::size_t Count)
{
    // Bytes past Needed() are dropped, not kept for the next message.
    std::size_t Take = Count < Needed() ? Count : Needed();
    FBuffer.append(Bytes, Take);
    if (FState == TState::More && FTotal == 0 && FBuffer.size() == IPCMsgHeaderSize) {
        TIPCMsgHeader H = DecodeIPCMsgHeader(reinterpret_cast<const unsigned char*>(FBuffer.data()));
        FMsgType = H.MsgType;
        FAnnounced = H.MsgLen;
        if (H.MsgLen > FMaxMsgLen) {
            FState = TState::TooLong;
            return FState;
        }
        // A negative announced length counts as no data, so the message is just the header.
        FTotal = IPCMsgHeaderSize + (H.MsgLen > 0 ? std::size_t(H.MsgLen) : 0);
    }
    if (FTotal != 0 && FBuffer.size() == FTotal)
        FState = TState::Complete;
    return FState;
}

std::string TIPCMessageReader::TakeData()
{
    return FBuffer.size() > IPCMsgHeaderSize ? FBuffer.substr(IPCMsgHeaderSize) : std::string();
}

void TIPCMessageReader::Reset()
{
    FState = TState::More;
    FBuffer.clear();
    FTotal = 0;
    FMsgType = 0;
    FAnnounced = 0;
}
