// Datagram bounds in the receive state: a datagram that begins with a start marker begins a
// new frame whatever was left open, and every other datagram goes on where the last one ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "links/udp/ZORB_Frames.h"

namespace {

const std::string H123 = Hex("01 02 03");

struct LeftOpen {
    const char* Name;
    std::string Before;  // datagram(s) that leave the state
    bool FrameOpen;      // whether they leave a frame open
};

const LeftOpen States[] = {
    {"nothing open", "", false},
    {"simple frame open", Hex("AA 80 01 02"), true},
    {"advanced frame open", Hex("AA 81 01 02 03 04"), true},
    {"both open", Hex("AA 80 01 AA 81 02"), true},
    {"pending AA, nothing open", Hex("11 AA"), false},
    {"pending AA in an advanced frame", Hex("AA 81 01 02 AA"), true},
    {"advanced frame past the buffer", Hex("AA 81") + std::string(ZorbBufSize + 10, 'x'), true},
};

TEST(ZorbDatagramStart, AStartMarkerFirstInADatagramBeginsANewFrameWhateverWasOpen)
{
    const std::string adv = BuildAdvFrame(1, 2, 3, "abc");
    const std::string simple = Hex("AA 80 68 69 02 AA FE");
    for (const LeftOpen& s : States) {
        for (bool byteWise : {false, true}) {
            for (const std::string* frame : {&adv, &simple}) {
                RecordingReceiver rx;
                rx.Feed(s.Before);
                rx.Events.clear();
                byteWise ? rx.FeedByteWise(*frame) : rx.Feed(*frame);
                std::vector<RxEvent> expected;
                if (s.FrameOpen)
                    expected.push_back(ErrorEvent(zorb_BatchWrong));
                expected.push_back(frame == &adv ? AdvEvent(H123, "abc") : SimpleEvent("hi"));
                EXPECT_EQ(Describe(rx.Events), Describe(expected)) << s.Name << (byteWise ? ", byte-wise" : "");
                EXPECT_FALSE(rx.InAdv || rx.InSimple || rx.EscPending) << s.Name;
            }
        }
    }
}

TEST(ZorbDatagramStart, OtherDatagramsGoOnWithTheFrameBefore)
{
    const std::string frame = BuildAdvFrame(1, 2, 3, "abc");
    const std::string aa81 = BuildAdvFrame(1, 2, 3, Hex("AA 81"));  // AA 81 01 02 03 AA | AA 81 ...
    const std::string aa79 = BuildAdvFrame(1, 2, 3, Hex("AA 79"));
    struct Case {
        const char* Name;
        std::vector<std::string> Datagrams;
        std::vector<RxEvent> Expected;
    } cases[] = {
        {"split after the start marker", {frame.substr(0, 2), frame.substr(2)}, {AdvEvent(H123, "abc")}},
        {"split between AA and 81", {frame.substr(0, 1), frame.substr(1)}, {AdvEvent(H123, "abc")}},
        {"a start marker later in the datagram meets the open frame",
         {frame.substr(0, 6), Hex("00") + frame},
         {ErrorEvent(zorb_BatchWrong), ErrorEvent(zorb_ByteMissing)}},
        // The price of the rule: a stuffed AA AA cut between its two bytes, with 81 as the next
        // content byte, reads as a new start.
        {"split inside a stuffed AA before content 81",
         {aa81.substr(0, 6), aa81.substr(6)},
         {ErrorEvent(zorb_BatchWrong), ErrorEvent(zorb_ByteMissing)}},
        {"split inside a stuffed AA before other content",
         {aa79.substr(0, 6), aa79.substr(6)},
         {AdvEvent(H123, Hex("AA 79"))}},
    };
    for (const Case& c : cases) {
        RecordingReceiver rx;
        for (const std::string& d : c.Datagrams)
            rx.Feed(d);
        EXPECT_EQ(Describe(rx.Events), Describe(c.Expected)) << c.Name;
    }
}

}  // namespace
