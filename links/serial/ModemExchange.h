// The host's side of one frame exchange with the press, as a state machine fed one received
// byte at a time and one link tick at a time. It says what the link must do next (send the
// frame, end the exchange, check a complete reply) and keeps the armed time-out; it touches
// no device and no timer, so it can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <string>

#include "links/serial/BufType.h"

enum class TExchangeEvent {
    None,
    SendFrame,       // the press is ready: write the whole transmit frame
    Accepted,        // the press took the frame without a reply: end the exchange
    ReplyAnnounced,  // a reply of RxExpected bytes follows
    ReplyComplete,   // RxFrame holds the whole announced reply: check it
};

// Exchange states: 0 idle, 1 offer sent, 2 frame sent, 3 receiving the reply frame,
// 4 reply announced, 5 block count received.
enum : std::uint8_t {
    lsIdle = 0,
    lsOffered = 1,
    lsFrameSent = 2,
    lsReceiving = 3,
    lsAnnounced = 4,
    lsBlockCount = 5,
};

// Time-outs in link ticks and their messages, exactly as the state text shows them.
constexpr std::int32_t OfferTimeOut = 15;
constexpr std::int32_t VerdictTimeOut = 60;
constexpr std::int32_t ByteTimeOut = 3;
extern const char* const MsgNoResponse;       // "No response from receiver"
extern const char* const MsgNoCrc;            // "No CRC"
extern const char* const MsgUnknownBlocksize; // "Unknown blocksize"
extern const char* const MsgUnknownBlockSize; // "Unknown Blocksize"
extern const char* const MsgNoAnswer;         // "No answer"
extern const char* const MsgNoData;           // "No data"

class TModemExchange {
public:
    TModemExchange();

    // Every armed time-out lasts its ticks times this scale.
    std::int32_t TimeOutScale = 1;

    std::uint8_t LinkState() const { return FLinkState; }

    // The offer went out: wait for the press to be ready. The frame is out from now on.
    void Offered();
    // The exchange ended with the press's verdict: idle, and no frame is out.
    void Ended();
    // A frame has been offered and has had no verdict yet. After a wrong complement or an
    // announcement of 0 blocks the link idles while this still holds, until its time-out
    // offers the same frame again.
    bool FrameOut() const { return FFrameOut; }

    TExchangeEvent FeedByte(std::uint8_t B);
    // One tick without input: true when the armed time-out has expired now.
    bool IdleTick();

    void StartWait(std::int32_t Ticks, const char* Msg);
    void StopWait() { FWaiting = false; }
    bool Waiting() const { return FWaiting; }
    const char* WaitMsg() const { return FWaitMsg; }

    // The reply frame being received and its expected length in bytes.
    const BufType& RxFrame() const { return FRxFrame; }
    std::uint16_t RxExpected() const { return FRxExpected; }

private:
    std::uint8_t FLinkState = lsIdle;
    bool FFrameOut = false;
    BufType FRxFrame;
    std::uint16_t FRxExpected = 0;
    bool FWaiting = false;
    std::int64_t FWaitTicks = 0;
    std::int64_t FWaitCount = 0;
    // One of the fixed messages above, so arming a time-out allocates nothing.
    const char* FWaitMsg = "";
};
