// Receiving side: markers, unstuffing, the start and end rules with their error kinds, frames
// across datagrams, the payload accessors, and what a throwing hook leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "FrameTestSupport.h"
#include "common/CommonUtils.h"
#include "links/udp/ZORB_Frames.h"

namespace {

// Header bytes 01 02 03, shared by most of the advanced-frame expectations below.
const std::string H123 = Hex("01 02 03");

// One fresh receiver takes every datagram in order, so the receive state carries from one datagram
// into the next, as it does on the link.
std::vector<RxEvent> Receive(const std::vector<std::string>& Datagrams)
{
    RecordingReceiver rx;
    for (const std::string& d : Datagrams)
        rx.Feed(d);
    return rx.Events;
}

// The error kinds index ErrorText directly, so the enumerators and the table entries must stay in
// the same order.
TEST(ZorbErrorText, FourTextsInKindOrder)
{
    EXPECT_STREQ(ErrorText[zorb_NoError], "No Error");
    EXPECT_STREQ(ErrorText[zorb_ByteMissing], "Bytes lost");
    EXPECT_STREQ(ErrorText[zorb_ChecksumWrong], "Checksum wrong");
    EXPECT_STREQ(ErrorText[zorb_BatchWrong], "Batch Wrong");
}

// The datagrams are fed in order to one receiver, and the recorded events must match Expected
// exactly, in number and in order.
struct WorkedCase {
    const char* Name;
    std::vector<std::string> Datagrams;
    std::vector<RxEvent> Expected;
};

TEST(ZorbReceive, WorkedFrames)
{
    // An advanced frame here is AA 81, three header bytes, the payload, a two-byte length with the
    // high byte first (00 03 for "abc"), two check bytes and AA FF. A simple frame is AA 80, the
    // payload, one count byte (05 for "hello") and AA FE. A literal AA travels as AA AA. An AA
    // followed by any other code is a marker.
    const WorkedCase cases[] = {
        {"advanced frame abc",
         {Hex("AA 81 01 02 03 61 62 63 00 03 63 00 AA FF")},
         {AdvEvent(H123, "abc")}},
        {"last check byte AA fails the check",
         {Hex("AA 81 01 02 03 78 79 00 02 00 AA AA AA FF")},
         {ErrorEvent(zorb_ChecksumWrong)}},
        {"check bytes 0A AA pass",
         {Hex("AA 81 01 02 03 78 79 00 02 0A AA AA AA FF")},
         {AdvEvent(H123, "xy")}},
        {"any first check byte passes when the last is not AA",
         {Hex("AA 81 01 02 03 78 79 00 02 5B 17 AA FF")},
         {AdvEvent(H123, "xy")}},
        {"empty payload", {Hex("AA 81 07 08 09 00 00 00 00 AA FF")}, {AdvEvent(Hex("07 08 09"), "")}},
        {"simple frame hello",
         {Hex("AA 80 68 65 6C 6C 6F 05 AA FE")},
         {SimpleEvent("hello")}},
        {"simple frame with empty payload", {Hex("AA 80 00 AA FE")}, {SimpleEvent("")}},
        {"simple frame with wrong count", {Hex("AA 80 68 65 6C 6C 6F 04 AA FE")}, {ErrorEvent(zorb_ByteMissing)}},
        {"simple frame with nothing in it", {Hex("AA 80 AA FE")}, {ErrorEvent(zorb_ByteMissing)}},
        {"end marker without open frame", {Hex("AA FF")}, {ErrorEvent(zorb_BatchWrong)}},
        {"simple end marker without open frame", {Hex("AA FE")}, {ErrorEvent(zorb_BatchWrong)}},
        {"length field disagrees with the count",
         {Hex("AA 81 01 02 03 61 62 63 00 04 63 00 AA FF")},
         {ErrorEvent(zorb_ByteMissing)}},
        {"advanced frame shorter than seven bytes", {Hex("AA 81 01 02 00 00 AA FF")}, {ErrorEvent(zorb_ByteMissing)}},
        {"unknown marker inside a frame is dropped with its code",
         {Hex("AA 81 01 02 03 61 AA 41 62 63 00 03 63 00 AA FF")},
         {AdvEvent(H123, "abc")}},
        {"two frames in one datagram, in order",
         {Hex("AA 81 01 02 03 61 62 63 00 03 63 00 AA FF AA 80 68 69 02 AA FE")},
         {AdvEvent(H123, "abc"), SimpleEvent("hi")}},
        {"bytes outside any frame are ignored",
         {Hex("11 22 AA 81 01 02 03 61 62 63 00 03 63 00 AA FF 33")},
         {AdvEvent(H123, "abc")}},
        {"stuffed AA in header and payload",
         {Hex("AA 81 AA AA 02 03 AA AA 00 01 21 00 AA FF")},
         {AdvEvent(Hex("AA 02 03"), Hex("AA"))}},
        {"a datagram ending in AA makes the next byte a marker code",
         {Hex("AA 81 01 02 03 61 62 63 00 03 63 00 AA"), Hex("FF")},
         {AdvEvent(H123, "abc")}},
    };
    // Both sides go through Describe before comparing, and the case name is attached to any
    // failure.
    for (const WorkedCase& c : cases)
        EXPECT_EQ(Describe(Receive(c.Datagrams)), Describe(c.Expected)) << c.Name;
}

// AA 41 is an unknown marker, so both its bytes vanish. Count stays at the three header bytes, and
// Buf and RxCrc match a stream that never held the marker.
TEST(ZorbReceive, UnknownMarkerIsNeitherCountedNorStoredNorChecked)
{
    RecordingReceiver with, without;
    with.Feed(Hex("AA 81 01 02 AA 41 03"));
    without.Feed(Hex("AA 81 01 02 03"));
    EXPECT_EQ(with.Count, 3);
    EXPECT_EQ(with.RxCrc, without.RxCrc);
    EXPECT_EQ(0, std::memcmp(with.Buf, without.Buf, sizeof with.Buf));
}

// The pair AA AA adds one byte to Count and Buf, giving Count 2 with Buf[1] = AA. Each wire byte
// of the pair still goes into RxCrc, so AA enters the check twice.
TEST(ZorbReceive, EscapedAaIsStoredOnceAndEntersTheCheckTwice)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 81 01 AA AA"));
    EXPECT_EQ(rx.Count, 2);
    EXPECT_EQ(rx.Buf[1], 0xAA);
    EXPECT_EQ(rx.RxCrc, Crc16AddByte(Crc16AddByte(Crc16AddByte(0, 0x01), 0xAA), 0xAA));
}

// The fields are the flags before the marker, the code that follows AA, the events expected, the
// flags after, and whether the frame buffer is expected to restart.
struct MarkerCase {
    bool InAdv, InSimple;
    std::uint8_t Code;
    std::vector<RxEvent> Expected;
    bool AdvAfter, SimpleAfter;
    bool Reset;
};

// Every open state against every marker, starting from a half-received frame of five bytes.
TEST(ZorbReceive, MarkerStateTable)
{
    // In the table, a start marker always sets its own flag but restarts the buffer only when no
    // frame was open. An end marker for a kind that is not open reports BatchWrong and changes
    // nothing. An end marker for an open kind clears only that kind's flag, and here it reports
    // ByteMissing: five bytes are too few for an advanced frame, and the simple count byte 55 is
    // not 4.
    const auto bw = ErrorEvent(zorb_BatchWrong);
    const auto bm = ErrorEvent(zorb_ByteMissing);
    const MarkerCase cases[] = {
        {false, false, 0x81, {}, true, false, true},
        {false, false, 0x80, {}, false, true, true},
        {false, false, 0xFF, {bw}, false, false, false},
        {false, false, 0xFE, {bw}, false, false, false},
        {true, false, 0x81, {bw}, true, false, false},
        {true, false, 0x80, {bw}, true, true, false},
        {true, false, 0xFF, {bm}, false, false, false},
        {true, false, 0xFE, {bw}, true, false, false},
        {false, true, 0x81, {bw}, true, true, false},
        {false, true, 0x80, {bw}, false, true, false},
        {false, true, 0xFF, {bw}, false, true, false},
        {false, true, 0xFE, {bm}, false, false, false},
        {true, true, 0x81, {bw}, true, true, false},
        {true, true, 0x80, {bw}, true, true, false},
        {true, true, 0xFF, {bm}, false, true, false},
        {true, true, 0xFE, {bm}, true, false, false},
    };
    // The flags are set directly, and the five bytes are counted and stored even when both flags
    // are false, as the non-restarting rows with both flags false expect Count 5.
    for (const MarkerCase& c : cases) {
        RecordingReceiver rx;
        rx.InAdv = c.InAdv;
        rx.InSimple = c.InSimple;
        rx.Feed(Hex("11 22 33 44 55"));
        // PacketKind 7 is neither 1 nor 0, so a restart shows up as 1 for 81 or 0 for 80.
        rx.PacketKind = 7;
        const std::uint16_t crcBefore = rx.RxCrc;
        rx.FeedStream(std::string{char(0xAA), char(c.Code)});

        const std::string where = "state " + std::to_string(c.InAdv) + std::to_string(c.InSimple) +
                                  " code " + ToHex(std::string(1, char(c.Code)));
        EXPECT_EQ(Describe(rx.Events), Describe(c.Expected)) << where;
        EXPECT_EQ(rx.InAdv, c.AdvAfter) << where;
        EXPECT_EQ(rx.InSimple, c.SimpleAfter) << where;
        // The code byte always consumes the pending escape, whatever the marker does.
        EXPECT_FALSE(rx.EscPending) << where;
        if (c.Reset) {
            EXPECT_EQ(rx.Count, 0) << where;
            EXPECT_EQ(rx.Buf[0], 0) << where;
            // A restart clears Count and Buf[0] and sets PacketKind from the start code.
            EXPECT_EQ(rx.PacketKind, c.Code == 0x81 ? 1 : 0) << where;
            // Only an advanced start restarts the check value.
            EXPECT_EQ(rx.RxCrc, c.Code == 0x81 ? 0 : crcBefore) << where;
        } else {
            EXPECT_EQ(rx.Count, 5) << where;
            EXPECT_EQ(rx.Buf[4], 0x55) << where;
            EXPECT_EQ(rx.PacketKind, 7) << where;
            EXPECT_EQ(rx.RxCrc, crcBefore) << where;
        }
    }
}

// None of the three failures (wrong check, wrong count, wrong simple count) overwrites the Header
// and DataLength of the last good frame, 01 02 03 with 3 payload bytes.
TEST(ZorbReceive, FailedFramesLeaveHeaderAndDataLengthAlone)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 81 01 02 03 61 62 63 00 03 63 00 AA FF"));
    rx.Feed(Hex("AA 81 04 05 06 78 79 00 02 00 AA AA AA FF")); // check fails
    rx.Feed(Hex("AA 81 04 05 06 78 00 02 00 00 AA FF"));       // count fails
    rx.Feed(Hex("AA 80 68 65 09 AA FE"));                      // simple count fails
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(rx.Header), 3)), "01 02 03");
    EXPECT_EQ(rx.DataLength, 3);
}

// A good simple frame sets DataLength to 2 and PacketKind to 0, but Header still holds the
// preceding advanced frame's 01 02 03.
TEST(ZorbReceive, SimpleFrameKeepsTheAdvancedHeader)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 81 01 02 03 61 62 63 00 03 63 00 AA FF AA 80 68 69 02 AA FE"));
    EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(rx.Header), 3)), "01 02 03");
    EXPECT_EQ(rx.DataLength, 2);
    EXPECT_EQ(rx.PacketKind, 0);
}

// The count byte is the size cut to one byte, and the payload and count are stuffed together
// between the simple markers.
std::string SimpleFrame(const std::string& Payload)
{
    std::string body = Payload + std::string(1, char(Payload.size()));
    return Hex("AA 80") + StuffString(body) + Hex("AA FE");
}

// The 255-byte payload holds every byte value from 00 to FE, so the count byte FF and the payload
// are both exercised.
TEST(ZorbReceive, SimpleFrameUpTo255PayloadBytesAndNoLonger)
{
    std::string p255(255, '\0');
    for (int i = 0; i < 255; ++i)
        p255[i] = static_cast<char>(i);
    EXPECT_EQ(Describe(Receive({SimpleFrame(p255)})), Describe({SimpleEvent(p255)}));

    // 257 counted bytes: one more than a simple frame can hold.
    const std::string tooLong = Hex("AA 80") + std::string(256, 'z') + Hex("00 AA FE");
    // 256 bytes cut to one byte is 00, so the count byte would match if the count wrapped.
    // ByteMissing is still expected, so the limit is on the length itself, not only on the count
    // byte.
    EXPECT_EQ(Describe(Receive({tooLong})), Describe({ErrorEvent(zorb_ByteMissing)}));
}

// A payload of 5028 bytes raises neither an event nor an error. The frame is closed, DataLength
// keeps the 5027 of the previous frame, and the following frame is received normally.
TEST(ZorbReceive, AdvancedPayloadOf5027IsTheLongestAndLongerIsDroppedSilently)
{
    RecordingReceiver rx;
    rx.Feed(BuildAdvFrame(1, 2, 3, std::string(5027, 'q')));
    ASSERT_EQ(rx.Events.size(), 1u);
    EXPECT_EQ(rx.Events[0].Payload.size(), 5027u);

    rx.Events.clear();
    rx.Feed(BuildAdvFrame(1, 2, 3, std::string(5028, 'q')));
    EXPECT_TRUE(rx.Events.empty());
    EXPECT_FALSE(rx.InAdv);
    EXPECT_EQ(rx.DataLength, 5027);

    rx.Feed(BuildAdvFrame(4, 5, 6, "ok"));
    EXPECT_EQ(Describe(rx.Events), Describe({AdvEvent(Hex("04 05 06"), "ok")}));
}

// Every header and payload byte is AA and so travels escaped, at each payload length from 0 to
// ZorbMaxRxPayload. One receiver is reused, so each frame also has to restart cleanly after the
// one before.
TEST(ZorbReceive, RoundTripOfEveryPayloadLengthFullOfAa)
{
    RecordingReceiver rx;
    const std::string hdr = Hex("AA AA AA");
    for (std::size_t n = 0; n <= ZorbMaxRxPayload; ++n) {
        rx.Events.clear();
        const std::string payload(n, char(0xAA));
        rx.Feed(BuildAdvFrame(0xAA, 0xAA, 0xAA, payload));
        ASSERT_EQ(rx.Events.size(), 1u) << "payload length " << n << ": " << Describe(rx.Events);
        ASSERT_EQ(rx.Events[0], AdvEvent(hdr, payload)) << "payload length " << n;
        ASSERT_EQ(rx.DataLength, static_cast<std::int32_t>(n));
    }
}

// The fixed seed makes every run draw the same payloads. About a third of the bytes are AA, and
// the second header byte follows n, so it steps through all 256 values.
TEST(ZorbReceive, RoundTripOfEveryPayloadLengthWithMixedBytes)
{
    RecordingReceiver rx;
    std::mt19937 gen(12345);
    for (std::size_t n = 0; n <= ZorbMaxRxPayload; ++n) {
        rx.Events.clear();
        std::string payload(n, '\0');
        for (char& ch : payload)
            ch = static_cast<char>(gen() % 3 == 0 ? 0xAA : gen() & 0xFF);
        const std::string hdr = {char(0x81), char(n & 0xFF), char(0xAA)};
        rx.Feed(BuildAdvFrame(0x81, static_cast<std::uint8_t>(n), 0xAA, payload));
        ASSERT_EQ(rx.Events.size(), 1u) << "payload length " << n << ": " << Describe(rx.Events);
        ASSERT_EQ(rx.Events[0], AdvEvent(hdr, payload)) << "payload length " << n;
    }
}

// The cut runs from 0 to the full size, so one of the two datagrams is empty at each end of the
// range.
TEST(ZorbReceive, FrameSplitAtEveryPositionOverTwoDatagrams)
{
    // AA in header, payload and check, so splits fall between AA and its code, inside AA AA
    // and inside both markers.
    const std::string payload = Hex("AA 10 AA AA 20");
    const std::string frames[] = {
        BuildAdvFrame(0xAA, 0x01, 0x0D, payload),
        BuildAdvFrame(1, 2, 3, std::string(170, char(0xAA))),
        SimpleFrame(payload),
    };
    for (const std::string& frame : frames) {
        // The second byte tells the kind. Of the two advanced frames, only the one with 170
        // payload bytes is longer than 100.
        const bool simple = frame[1] == char(0x80);
        const RxEvent expected = simple ? SimpleEvent(payload)
                               : frame.size() > 100 ? AdvEvent(H123, std::string(170, char(0xAA)))
                                                    : AdvEvent(Hex("AA 01 0D"), payload);
        for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
            const auto events = Receive({frame.substr(0, cut), frame.substr(cut)});
            ASSERT_EQ(Describe(events), Describe({expected})) << "cut at " << cut << " of " << ToHex(frame);
        }
    }
}

// Within a datagram, or where the next frame does not begin a datagram, the lost frame's bytes
// still count into the next one.
TEST(ZorbReceive, LostEndMarkerSequence)
{
    const std::string first = BuildAdvFrame(1, 2, 3, "lost");
    const std::string withoutEnd = first.substr(0, first.size() - 2);
    const std::string second = BuildAdvFrame(4, 5, 6, "second");
    const std::string third = BuildAdvFrame(7, 8, 9, "third");
    // The missing AA FF leaves the first frame open. The second frame's AA 81 then reports
    // BatchWrong without restarting, and its end finds the lost frame's bytes in the count, so it
    // reports ByteMissing. Only the third frame comes through.
    const auto expected = Describe({ErrorEvent(zorb_BatchWrong), ErrorEvent(zorb_ByteMissing),
                                    AdvEvent(Hex("07 08 09"), "third")});
    EXPECT_EQ(Describe(Receive({withoutEnd + second + third})), expected);
    // The split at byte 5 still puts the second frame's start in the middle of a datagram, so the
    // result must be the same.
    EXPECT_EQ(Describe(Receive({withoutEnd.substr(0, 5), withoutEnd.substr(5) + second, third})), expected);
}

// Feeding a whole datagram at once and feeding it byte by byte must leave identical events and
// identical receive state.
TEST(ZorbReceive, ByteWiseAndWholeDatagramStepsAgree)
{
    std::mt19937 gen(777);
    for (int round = 0; round < 300; ++round) {
        // Frames, pieces of frames and noise, rich in AA so every marker turns up.
        std::string stream;
        while (stream.size() < 3000) {
            // Half the pieces are noise. Each noise byte is either AA or, after truncation to a
            // char, one of 7E–80, BE–C0, FE, FF, 00 or 3E–40, so start, end and unknown codes all
            // follow AA.
            const int pick = static_cast<int>(gen() % 4);
            std::string piece;
            if (pick == 0)
                piece = BuildAdvFrame(gen() & 0xFF, 0xAA, gen() & 0xFF, std::string(gen() % 40, char(gen() & 0xFF)));
            else if (pick == 1)
                piece = SimpleFrame(std::string(gen() % 8, char(0xAA)));
            else
                for (int i = gen() % 20; i > 0; --i)
                    piece.push_back(static_cast<char>(gen() % 2 ? 0xAA : 0x7E + gen() % 4 * 0x40 + gen() % 3));
            // Dropping one byte from about a third of the pieces produces broken frames and lone
            // escapes.
            if (gen() % 3 == 0 && !piece.empty())
                piece.erase(gen() % piece.size(), 1);
            stream += piece;
        }
        RecordingReceiver whole, bytes;
        std::size_t pos = 0;
        while (pos < stream.size()) {
            // Both receivers get the same chunks of 1 to 200 bytes, so escapes split across
            // datagrams are compared too.
            const std::size_t len = std::min<std::size_t>(stream.size() - pos, 1 + gen() % 200);
            whole.Feed(stream.substr(pos, len));
            bytes.FeedByteWise(stream.substr(pos, len));
            pos += len;
        }
        ASSERT_EQ(Describe(whole.Events), Describe(bytes.Events)) << "round " << round;
        ASSERT_EQ(whole.Count, bytes.Count);
        ASSERT_EQ(whole.RxCrc, bytes.RxCrc);
        ASSERT_EQ(whole.EscPending, bytes.EscPending);
        ASSERT_EQ(whole.InAdv, bytes.InAdv);
        ASSERT_EQ(whole.InSimple, bytes.InSimple);
        ASSERT_EQ(0, std::memcmp(whole.Buf, bytes.Buf, sizeof whole.Buf));
    }
}

TEST(ZorbReceive, BytesPastTheBufferAreCountedNotStored)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 81") + std::string(ZorbBufSize, 'a') + "bc");
    // Count keeps rising past the buffer, ZorbBufSize + 2 here, while Buf holds only its first
    // ZorbBufSize bytes.
    EXPECT_EQ(rx.Count, ZorbBufSize + 2);
    EXPECT_EQ(rx.Buf[ZorbBufSize - 1], 'a');
    // The check value has seen only the stored bytes.
    EXPECT_EQ(rx.RxCrc, Crc16AddByte(Crc16AddByte(0, 'a'), 'a'));
}

TEST(ZorbReceive, CountStopsAtItsLargestValueInsteadOfWrapping)
{
    for (bool byteWise : {false, true}) {
        RecordingReceiver rx;
        rx.Feed(Hex("AA 81"));
        // Count starts three below its maximum, and the bytes 01 02 03 04, AA AA and 05 add six
        // more.
        rx.Count = std::numeric_limits<std::int32_t>::max() - 2;
        const std::string more = Hex("01 02 03 04 AA AA 05");
        byteWise ? rx.FeedByteWise(more) : rx.Feed(more);
        EXPECT_EQ(rx.Count, std::numeric_limits<std::int32_t>::max());
        // With Count past the buffer, none of the new bytes is stored, so Buf keeps the zeros it
        // was given at the start marker.
        for (int i = 0; i < ZorbBufSize; ++i)
            ASSERT_EQ(rx.Buf[i], 0) << i;
        // The end marker on the saturated frame closes it and raises neither a frame nor an error.
        rx.Feed(Hex("AA FF"));
        EXPECT_TRUE(rx.Events.empty()) << Describe(rx.Events);
        EXPECT_FALSE(rx.InAdv);
    }
}

TEST(ZorbAccessors, WorkedValues)
{
    RecordingReceiver rx;
    rx.Feed(BuildAdvFrame(1, 2, 3, Hex("00 00 01 02 00 00 80 3F")));
    // GetDataLongWord takes the high byte first: 00 00 01 02 reads as 0x0102, which is 258.
    EXPECT_EQ(rx.GetDataLongWord(0), 258u);
    // GetDataSingle takes the low byte first: 00 00 80 3F is read as 0x3F800000, which is 1.0f.
    EXPECT_EQ(rx.GetDataSingle(4), 1.0f);
    EXPECT_EQ(rx.GetDataByte(2), 0x01);

    // After a simple frame, index 0 is the first simple payload byte. After an advanced frame,
    // index 0 lies past the three header bytes.
    rx.Feed(Hex("AA 80 68 65 6C 6C 6F 05 AA FE"));
    EXPECT_EQ(rx.DataLength, 5);
    const std::string hello = "hello";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rx.GetDataByte(i), static_cast<std::uint8_t>(hello[i])) << i;
}

TEST(ZorbAccessors, ReadBeyondThePayloadButInsideTheBufferSeesZeroedBytes)
{
    RecordingReceiver rx;
    rx.Feed(BuildAdvFrame(1, 2, 3, Hex("00 00 80 3F")));
    // Past the payload come length and check, then the bytes zeroed at the start marker.
    EXPECT_EQ(rx.GetDataByte(4), 0x00);
    // For an advanced frame, index i reads Buf[i + 3]. With a payload of 4 bytes, index 4 is the
    // length's high byte 00, index 5 is its low byte 04, and index 8 starts at Buf[11], past the
    // two check bytes.
    EXPECT_EQ(rx.GetDataByte(5), 0x04);
    EXPECT_EQ(rx.GetDataSingle(8), 0.0f);
}

TEST(ZorbAccessors, AnIndexOutsideTheBufferReadsZeroForEitherFrameKind)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 81") + std::string(ZorbBufSize, char(0x5A)));
    // The frame never ends, so PacketKind is set by hand to pick the advanced offset.
    rx.PacketKind = 1;
    rx.Buf[0] = rx.Buf[1] = rx.Buf[2] = 0x5A;
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    for (int kind : {1, 0}) {
        rx.PacketKind = kind;
        // The advanced payload starts at Buf[3], so its last readable index is three below the
        // last one for a simple frame.
        const std::int32_t last = kind == 1 ? ZorbBufSize - 4 : ZorbBufSize - 1; // last byte in Buf
        EXPECT_EQ(rx.GetDataByte(last), 0x5A) << kind;
        const std::int32_t before = kind == 1 ? -7 : -4; // all four bytes ahead of Buf
        // The extremes must read 0 as well, so adding the offset of 3, or the three bytes after a
        // long word, to them must never reach into Buf.
        for (std::int32_t i : {lo, lo + 1, before, last + 1, last + 2, hi - 1, hi}) {
            EXPECT_EQ(rx.GetDataByte(i), 0) << "kind " << kind << " index " << i;
            EXPECT_EQ(rx.GetDataLongWord(i), 0u) << "kind " << kind << " index " << i;
            EXPECT_EQ(rx.GetDataSingle(i), 0.0f) << "kind " << kind << " index " << i;
        }
        // Straddling the end: the bytes inside are read, the rest are 0.
        EXPECT_EQ(rx.GetDataLongWord(last - 1), 0x5A5A0000u) << kind;
        // Starting four bytes before the payload offset, the first two bytes fall ahead of Buf and
        // read 0, and Buf[0] and Buf[1] supply 5A 5A.
        EXPECT_EQ(rx.GetDataLongWord(kind == 1 ? -5 : -2), 0x00005A5Au) << kind;
    }
}

// The link drops the rest of a datagram when a hook throws; the state must be where the
// exception left it, not rolled on.
TEST(ZorbHooks, ThrowingDataHookLeavesTheFrameOpenAndTheRestUnread)
{
    for (bool byteWise : {false, true}) {
        RecordingReceiver rx;
        rx.InHook = [](const RxEvent&) { throw std::runtime_error("handler failed"); };
        const std::string datagram = BuildAdvFrame(1, 2, 3, "abc") + "zz";
        // The hook throws at the first event, the good frame, so the two trailing bytes are never
        // read.
        EXPECT_THROW(byteWise ? rx.FeedByteWise(datagram) : rx.Feed(datagram), std::runtime_error);
        EXPECT_EQ(rx.Events.size(), 1u);
        EXPECT_TRUE(rx.InAdv);
        EXPECT_FALSE(rx.EscPending);
        // Three header bytes, three payload bytes, two length bytes and two check bytes make 10.
        // Neither the end marker nor the trailing "zz" was counted, and DataLength was already set
        // before the hook ran.
        EXPECT_EQ(rx.Count, 10);
        EXPECT_EQ(rx.DataLength, 3);

        // Afterwards the still-open frame is abandoned by the next datagram that begins a frame.
        rx.InHook = nullptr;
        rx.Events.clear();
        rx.Feed(BuildAdvFrame(4, 5, 6, "next"));
        // The new datagram opens with a start marker while the old frame is still open, so
        // BatchWrong comes first, and the new frame is then received whole.
        EXPECT_EQ(Describe(rx.Events), Describe({ErrorEvent(zorb_BatchWrong), AdvEvent(Hex("04 05 06"), "next")}));
    }
}

TEST(ZorbHooks, ThrowingErrorHookAtAStartMarkerLeavesTheFlagsUnchanged)
{
    RecordingReceiver rx;
    rx.Feed(Hex("AA 80 01 02"));
    rx.InHook = [](const RxEvent&) { throw std::runtime_error("handler failed"); };
    // The advanced start inside the open simple frame reports BatchWrong through the hook before
    // setting InAdv, so the throw leaves InAdv false and the following 03 unread.
    EXPECT_THROW(rx.Feed(Hex("AA 81 03")), std::runtime_error);
    EXPECT_FALSE(rx.InAdv);
    EXPECT_TRUE(rx.InSimple);
    EXPECT_EQ(rx.Count, 2);
}

TEST(ZorbHooks, ThrowingSimpleHookLeavesTheSimpleFrameOpen)
{
    RecordingReceiver rx;
    rx.InHook = [](const RxEvent&) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(rx.Feed(Hex("AA 80 68 01 AA FE")), std::runtime_error);
    EXPECT_TRUE(rx.InSimple);
    // DataLength is already 1 when the simple hook runs, but InSimple is cleared only after it.
    EXPECT_EQ(rx.DataLength, 1);
}

} // namespace

namespace {

// With a simple and an advanced frame open at once, the bytes since the simple start may pass
// as an advanced frame (or the other way round); the handler must then read the payload at
// the place that kind of frame keeps it, consistent with Header and DataLength.
TEST(ZorbReceive, FrameEndedAsTheOtherKindIsReadAsTheKindItEndsAs)
{
    RecordingReceiver rx;
    // Simple start, then an advanced start inside it (batch error, no reset), then the
    // advanced end: the seven bytes 01 02 03 78 79 00 02 + check count as an advanced frame.
    rx.Feed(Hex("AA 80 01 02 03 AA 81 78 79 00 02 5B 17 AA FF"));
    // The advanced end clears only InAdv, so the simple frame opened first is still open
    // afterwards.
    EXPECT_EQ(Describe(rx.Events), Describe({ErrorEvent(zorb_BatchWrong), AdvEvent(H123, "xy")}));
    EXPECT_TRUE(rx.InSimple);

    RecordingReceiver rx2;
    // Advanced start, then a simple start inside it, then the simple end: "hi" with count 2.
    rx2.Feed(Hex("AA 81 68 AA 80 69 02 AA FE"));
    // Only the simple end fired, so the advanced frame stays open.
    EXPECT_EQ(Describe(rx2.Events), Describe({ErrorEvent(zorb_BatchWrong), SimpleEvent("hi")}));
    EXPECT_TRUE(rx2.InAdv);
}

} // namespace
