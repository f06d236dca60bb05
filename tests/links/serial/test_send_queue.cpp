/*
 * Tests for the send queue and the status text. Queuing with replace set overwrites the data of
 * the first entry whose command matches ignoring case, and that entry keeps its spelling and
 * place. With no match, the entry is added at the head or the tail as atFront says. Each entry
 * keeps its own copy of the bytes. The status text is built from port name, queue count, blocks
 * left and the transfer names.
 */
#include <gtest/gtest.h>

#include <string>

#include "links/serial/SendQueue.h"
#include "links/serial/StateText.h"

namespace {
std::string DataOf(const TSendQueueEntry& E)
{
    // Copies exactly Count bytes from the entry's buffer, so the comparison does not rely on a
    // terminator and sees the whole replaced data.
    return std::string(reinterpret_cast<const char*>(E.Data->Data), static_cast<std::size_t>(E.Data->Count));
}
}  // namespace

TEST(SendQueue, ReplaceUpdatesTheFirstMatchingEntryIgnoringCase)
{
    TModemSendQueue q;
    q.Queue("GeDi", "", 0, false, false);
    q.Queue("PaHa", "AAAA", 4, false, false);
    // Replace and atFront are both set, but a match exists: the queue stays at two entries and the
    // match stays at index 1, so atFront has no effect here.
    q.Queue("paha", "BBBB", 4, true, true);
    ASSERT_EQ(q.Count(), 2);
    EXPECT_EQ(q.At(1).Command, "PaHa");
    EXPECT_EQ(DataOf(q.At(1)), "BBBB");
}

TEST(SendQueue, ReplaceWithoutMatchAddsAnEntryWhereAtFrontSays)
{
    for (const bool atFront : {false, true}) {
        TModemSendQueue q;
        q.Queue("GeDi", "", 0, false, false);
        q.Queue("TrFi", "1", 1, false, false);
        // There is no PaHa to replace, so atFront alone decides the place: index 0 when true,
        // index 2 (the tail) when false.
        q.Queue("PaHa", "AAAA", 4, true, atFront);
        ASSERT_EQ(q.Count(), 3);
        EXPECT_EQ(q.At(atFront ? 0 : 2).Command, "PaHa") << atFront;
        EXPECT_EQ(DataOf(q.At(atFront ? 0 : 2)), "AAAA");
    }
}

TEST(SendQueue, ReplacingWithLongerDataKeepsEveryByte)
{
    TModemSendQueue q;
    q.Queue("PaHa", "AAAA", 4, false, false);
    // The new data is twice as long as the data it replaces; all eight bytes must come back.
    q.Queue("PaHa", "BBBBBBBB", 8, true, false);
    EXPECT_EQ(DataOf(q.Head()), "BBBBBBBB");
}

TEST(SendQueue, AtFrontBecomesTheHeadAndTakingKeepsTheOrder)
{
    TModemSendQueue q;
    q.Queue("TrFi", "1", 1, false, false);
    q.Queue("TrFi", "2", 1, false, false);
    // Queued last but with atFront set, so it is taken first. The two TrFi entries then come out
    // in the order they were queued.
    q.Queue("SeCS", "3", 1, false, true);
    EXPECT_EQ(q.TakeHead().Command, "SeCS");
    EXPECT_EQ(DataOf(q.TakeHead()), "1");
    EXPECT_EQ(DataOf(q.TakeHead()), "2");
    EXPECT_TRUE(q.Empty());
}

TEST(SendQueue, EntryKeepsItsOwnCopyOfTheData)
{
    TModemSendQueue q;
    char data[] = "ABCD";
    q.Queue("TrFi", data, 4, false, false);
    // Changing the caller's array after queuing does not reach the entry's bytes.
    data[0] = 'Z';
    EXPECT_EQ(DataOf(q.Head()), "ABCD");
}

TEST(StateText, BlockPartCountsQueueOnlyFromTwoEntries)
{
    const TStateTextParts two{.PortName = "/dev/ttyAMA0", .QueueCount = 2};
    // The Block part appears only when the queue count is at least two: a count of 2 shows
    // Block[2], and a count of 1 adds nothing.
    EXPECT_EQ(BuildStateText(two, "CRC OK"), "/dev/ttyAMA0:Block[2]CRC OK");
    const TStateTextParts one{.PortName = "/dev/ttyAMA0", .QueueCount = 1};
    EXPECT_EQ(BuildStateText(one, "CRC OK"), "/dev/ttyAMA0:CRC OK");
}

TEST(StateText, ReceiveInBlockPhaseAddsBlocksLeftAndNamesTheFile)
{
    const TStateTextParts parts{.Receiving = true,
                                .RecvRemoteName = "data.bin",
                                .BlocksLeft = 12,
                                .PortName = "/dev/ttyAMA0",
                                .QueueCount = 3};
    // While receiving, the block figure is blocks left plus queue count, so 12 + 3 gives
    // Block[15]. The remote name is quoted after Receive.
    EXPECT_EQ(BuildStateText(parts, "No data"), "Receive\"data.bin\" to /dev/ttyAMA0:Block[15]No data");
}

TEST(StateText, SendAndReceivePrefixesStandInThatOrder)
{
    const TStateTextParts parts{.Receiving = true,
                                .RecvRemoteName = "in.dat",
                                .Sending = true,
                                .SendRemoteName = "out.dat",
                                .PortName = "/dev/ttyS1"};
    // Both transfers give a name-and-"to" prefix: the receive prefix first, then the send prefix,
    // then the port name.
    EXPECT_EQ(BuildStateText(parts, "REC"), "Receive\"in.dat\" to Send\"out.dat\" to /dev/ttyS1:REC");
}
