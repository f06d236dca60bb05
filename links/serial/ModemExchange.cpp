/*
 * Drives one serial exchange byte by byte. Offered arms the wait for the press's offer, FeedByte
 * steps through frame sent, reply announcement, block count and receiving, and IdleTick counts
 * ticks against the wait each step armed. Each state change restarts the wait with its own tick
 * count and message, so a true IdleTick means the current step timed out. The reply collects in
 * FRxFrame, sized for the largest frame, until it reaches the announced length.
 */
#include "links/serial/ModemExchange.h"

#include "links/serial/ModemFrame.h"

const char* const MsgNoResponse = "No response from receiver";
const char* const MsgNoCrc = "No CRC";
const char* const MsgUnknownBlocksize = "Unknown blocksize";
const char* const MsgUnknownBlockSize = "Unknown Blocksize";
const char* const MsgNoAnswer = "No answer";
const char* const MsgNoData = "No data";

TModemExchange::TModemExchange() : FRxFrame(ModemMaxFrameSize)
{
}

void TModemExchange::Offered()
{
    FLinkState = lsOffered;
    FFrameOut = true;
    StartWait(OfferTimeOut, MsgNoResponse);
}

void TModemExchange::Ended()
{
    FLinkState = lsIdle;
    FFrameOut = false;
}

void TModemExchange::StartWait(std::int32_t Ticks, const char* Msg)
{
    FWaiting = true;
    // In 64 bits: a large scale must not overflow into a time-out that never expires.
    FWaitTicks = static_cast<std::int64_t>(Ticks) * TimeOutScale;
    FWaitMsg = Msg;
    // A new wait always starts its count from zero.
    FWaitCount = 0;
}

bool TModemExchange::IdleTick()
{
    if (!FWaiting)
        return false;
    ++FWaitCount;
    // Once the count reaches the limit this stays true on later ticks until a new wait starts; for
    // example, 3 ticks at a scale of 2 expire on the sixth tick.
    return FWaitCount >= FWaitTicks;
}

TExchangeEvent TModemExchange::FeedByte(std::uint8_t B)
{
    switch (FLinkState) {
    case lsOffered:
        if (B == ModemOffer) {
            FLinkState = lsFrameSent;
            StartWait(VerdictTimeOut, MsgNoCrc);
            return TExchangeEvent::SendFrame;
        }
        // Any other byte is ignored and the offer wait keeps running.
        break;
    case lsFrameSent:
        if (B == ModemAccepted)
            return TExchangeEvent::Accepted;
        if (B == ModemReply) {
            FLinkState = lsAnnounced;
            StartWait(ByteTimeOut, MsgUnknownBlocksize);
        }
        break;
    case lsAnnounced:
        // The byte after the announcement is the block count, kept until its complement confirms
        // it.
        FRxExpected = B;
        FLinkState = lsBlockCount;
        StartWait(ByteTimeOut, MsgUnknownBlockSize);
        break;
    case lsBlockCount:
        // A block count of 0 announces a frame shorter than any frame can be; it is treated
        // like a wrong complement, so the running time-out offers the frame again.
        if (FRxExpected != 0 && B == (FRxExpected ^ 0xFF)) {
            // Example: a count of 2 followed by 0xFD expects 2 * ModemBlockSize bytes.
            FRxExpected = static_cast<std::uint16_t>(FRxExpected * ModemBlockSize);
            FRxFrame.Clear();
            FLinkState = lsReceiving;
            StartWait(ByteTimeOut, MsgNoAnswer);
            return TExchangeEvent::ReplyAnnounced;
        }
        // The wait armed for the block count is left running, so the time-out still fires.
        FLinkState = lsIdle;
        break;
    case lsReceiving:
        // Every byte restarts the byte time-out, including bytes past the expected length, which
        // are dropped.
        StartWait(ByteTimeOut, MsgNoData);
        if (FRxFrame.Count < FRxExpected) {
            FRxFrame.Add(&B, 1);
            if (FRxFrame.Count == FRxExpected)
                return TExchangeEvent::ReplyComplete;
        }
        break;
    default:
        break;
    }
    return TExchangeEvent::None;
}
