/*
 * Drives the link's exchange state machine byte by byte, with no device or timer. Offered arms the
 * wait for the press's ready; FeedByte returns an event that tells the caller when to send the
 * frame, when a reply's length is known and when the reply is complete. IdleTick counts time-out
 * ticks and returns true once the armed wait runs out. WaitMsg gives the message the current wait
 * would report, and it changes as each stage of the press's reply is reached.
 */
#include <gtest/gtest.h>

#include <limits>

#include "links/serial/ModemExchange.h"
#include "links/serial/ModemFrame.h"

namespace {
// Brings the exchange to the point where the press has announced a reply of Blocks blocks.
void AnnounceReply(TModemExchange& X, std::uint8_t Blocks)
{
    // After Offered, 06 is the ready and yields SendFrame; 09 begins a reply announcement and
    // Blocks is its block count, so the complement byte is left for the test to feed.
    X.Offered();
    ASSERT_EQ(X.FeedByte(0x06), TExchangeEvent::SendFrame);
    ASSERT_EQ(X.FeedByte(0x09), TExchangeEvent::None);
    ASSERT_EQ(X.FeedByte(Blocks), TExchangeEvent::None);
}
}  // namespace

TEST(ModemExchange, ReadyThenVerdictEndsTheExchange)
{
    TModemExchange x;
    x.Offered();
    EXPECT_EQ(x.LinkState(), lsOffered);
    EXPECT_STREQ(x.WaitMsg(), "No response from receiver");
    EXPECT_EQ(x.FeedByte(0x10), TExchangeEvent::None);  // not awaited before the frame went out
    EXPECT_EQ(x.FeedByte(0x06), TExchangeEvent::SendFrame);
    EXPECT_STREQ(x.WaitMsg(), "No CRC");
    EXPECT_EQ(x.FeedByte(0x06), TExchangeEvent::None);  // a second ready is ignored
    EXPECT_EQ(x.FeedByte(0x10), TExchangeEvent::Accepted);
}

TEST(ModemExchange, AnnouncedReplyIsCollectedToItsLength)
{
    TModemExchange x;
    AnnounceReply(x, 2);
    EXPECT_STREQ(x.WaitMsg(), "Unknown Blocksize");
    // 0xFD is 0x02 xor 0xFF, the complement of the count, so two blocks of 16 bytes give
    // RxExpected 32.
    EXPECT_EQ(x.FeedByte(0xFD), TExchangeEvent::ReplyAnnounced);
    EXPECT_EQ(x.RxExpected(), 32);
    EXPECT_STREQ(x.WaitMsg(), "No answer");
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(x.FeedByte(0x55), TExchangeEvent::None);
    // By the 31st data byte the wait message has moved from "No answer" to "No data"; the 32nd
    // byte completes the frame.
    EXPECT_STREQ(x.WaitMsg(), "No data");
    EXPECT_EQ(x.FeedByte(0x55), TExchangeEvent::ReplyComplete);
    EXPECT_EQ(x.RxFrame().Count, 32);
    // Bytes after a complete reply that nobody took never grow the frame past its length.
    EXPECT_EQ(x.FeedByte(0x55), TExchangeEvent::None);
    EXPECT_EQ(x.RxFrame().Count, 32);
}

TEST(ModemExchange, WrongComplementGoesIdleWithTheTimeOutStillRunning)
{
    TModemExchange x;
    AnnounceReply(x, 2);
    // 0x00 is not the complement of 2, which would be 0xFD, so the announcement is dropped and the
    // link goes idle while the wait armed for the complement keeps counting.
    EXPECT_EQ(x.FeedByte(0x00), TExchangeEvent::None);
    EXPECT_EQ(x.LinkState(), lsIdle);
    EXPECT_TRUE(x.Waiting());
    // The "Unknown Blocksize" wait lasts three ticks at scale 1, so only the third IdleTick
    // reports the time-out.
    EXPECT_FALSE(x.IdleTick());
    EXPECT_FALSE(x.IdleTick());
    EXPECT_TRUE(x.IdleTick());
    EXPECT_STREQ(x.WaitMsg(), "Unknown Blocksize");
}

TEST(ModemExchange, AnnouncementOfZeroBlocksIsNoReply)
{
    // 09 00 FF would announce an empty frame; collecting toward length 0 would never end.
    TModemExchange x;
    AnnounceReply(x, 0);
    // 0xFF is the right complement of 0, yet zero blocks is refused just like a wrong complement
    // and the link goes idle.
    EXPECT_EQ(x.FeedByte(0xFF), TExchangeEvent::None);
    EXPECT_EQ(x.LinkState(), lsIdle);
    for (int i = 0; i < 5000; ++i)
        x.FeedByte(0x41);
    EXPECT_EQ(x.RxFrame().Count, 0);
}

TEST(ModemExchange, TimeOutCountsTicksTimesScale)
{
    const struct {
        std::int32_t Scale;
        int Ticks;
    } cases[] = {{1, 15}, {2, 30}, {0, 1}, {-3, 1}};
    for (const auto& c : cases) {
        TModemExchange x;
        x.TimeOutScale = c.Scale;
        x.Offered();
        // ticks includes the IdleTick call that returned true, so a one-tick time-out counts as 1.
        int ticks = 1;
        while (!x.IdleTick())
            ++ticks;
        EXPECT_EQ(ticks, c.Ticks) << "scale " << c.Scale;
    }
}

TEST(ModemExchange, HugeScaleDoesNotOverflowIntoAnInstantTimeOut)
{
    TModemExchange x;
    // 15 times INT32_MAX does not fit in 32 bits; the tick count must not wrap to a small or
    // negative value that would expire at once.
    x.TimeOutScale = std::numeric_limits<std::int32_t>::max();
    x.Offered();
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(x.IdleTick());
}

TEST(ModemExchange, NoTickCountsWhileNothingIsArmed)
{
    // With no wait armed IdleTick keeps returning false, and StopWait disarms the wait that
    // Offered armed.
    TModemExchange x;
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(x.IdleTick());
    x.Offered();
    x.StopWait();
    EXPECT_FALSE(x.IdleTick());
}
