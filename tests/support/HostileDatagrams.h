// What the press link must survive, from the paired press and from another host on the same
// port number: datagrams that break off frames, open frames that never end, lie about their
// length or carry another host's bytes into a set, and floods of marker-rich garbage. The link
// test and the end-to-end test send the same sequences; each gives the sets of its press.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/CommonUtils.h"
#include "links/udp/ZORB_Frames.h"
#include "tests/support/UdpPeer.h"

namespace testsupport {

enum Who { FromThePress, FromTheStranger };
using DatagramSequence = std::vector<std::pair<Who, std::string>>;

struct HostileSequence {
    std::string Name;
    DatagramSequence Datagrams;
    bool LeavesAFrameOpen;  // then the press's next set reports it abandoned, as Batch Wrong
    // The press's set 99 in it still checks out, so it is received whole before the next sets.
    bool CarriesAWholeSet = false;
};

inline void PrintTo(const HostileSequence& H, std::ostream* Out)
{
    *Out << H.Name;
}

// The data of the press's set numbered Number: 80 bytes, the 20 quantities.
using SetPayloadFn = std::function<std::string(int Number)>;

inline std::string WithoutEndMarker(const std::string& Frame)
{
    return Frame.substr(0, Frame.size() - 2);
}

// Set Number whose length field says Length, with the check value its sender would give it.
inline std::string WithLength(const SetPayloadFn& SetPayload, int Number, std::uint16_t Length)
{
    std::string s = Bytes({0xAA, 0x81}) + StuffString(Bytes({0x81, 0x00, 0x01}) + SetPayload(Number));
    AddStuffedWord(s, Length);
    AddStuffedWord(s, Crc16AddByte(Crc16AddByte(0xFFFF, static_cast<std::uint8_t>(s.back())), 0x00));
    return s + Bytes({0xAA, 0xFF});
}

// Datagrams rich in markers and in pieces of frames (never a whole one), from both hosts,
// ending in a stray simple start so that a frame is surely open when the sets come.
inline DatagramSequence Flood(const SetPayloadFn& SetPayload, unsigned Seed)
{
    std::mt19937 gen(Seed);
    const int marks[] = {0xAA, 0xAA, 0xAA, 0x80, 0x81, 0xFE, 0xFF, 0x00, 0x02, 0x07};
    DatagramSequence s;
    for (int n = 0; n < 300; ++n) {
        std::string d;
        if (gen() % 4 == 0) {
            const std::string f = gen() % 2 ? BuildAdvFrame(0x81, 0x00, 0x01, SetPayload(static_cast<int>(gen() % 50)))
                                            : BuildAdvFrame(1, 2, 3, "xy");
            const std::size_t from = gen() % f.size();
            std::size_t length = 1 + gen() % f.size();
            // A piece may begin with the frame's own start, but a whole frame is no garbage.
            if (from == 0 && length >= f.size())
                length = f.size() - 1;
            d = f.substr(from, length);
        }
        for (int i = static_cast<int>(gen() % 40); i > 0; --i)
            d.push_back(static_cast<char>(gen() % 3 == 0 ? gen() & 0xFF : marks[gen() % std::size(marks)]));
        if (d.empty())
            d = Bytes({0xAA});
        s.emplace_back(gen() % 2 ? FromThePress : FromTheStranger, d);
    }
    s.emplace_back(FromTheStranger, Bytes({0xAA, 0x80}));
    return s;
}

inline std::vector<HostileSequence> HostileSequences(const SetPayloadFn& SetPayload)
{
    const std::string set = BuildAdvFrame(0x81, 0x00, 0x01, SetPayload(99));
    const std::string big = BuildAdvFrame(0x81, 0x00, 0x01, std::string(5028, 'q'));
    std::vector<HostileSequence> h = {
        {"stray simple start from another host", {{FromTheStranger, Bytes({0xAA, 0x80})}}, true},
        {"simple start inside a datagram of the paired press",
         {{FromThePress, Bytes({0x00, 0x01, 0xAA, 0x80, 0x02})}}, true},
        {"simple start inside a set of the paired press",
         {{FromThePress, set.substr(0, 30) + Bytes({0xAA, 0x80}) + set.substr(30)}}, true, true},
        {"stray advanced start from another host", {{FromTheStranger, Bytes({0xAA, 0x81, 0x01, 0x02, 0x03})}}, true},
        {"set of the press that lost its end marker", {{FromThePress, WithoutEndMarker(set)}}, true},
        {"set of another host cut before its end marker", {{FromTheStranger, WithoutEndMarker(set)}}, true},
        {"whole set from another host", {{FromTheStranger, set}}, false},
        {"unpaired AA at the end of another host's datagram", {{FromTheStranger, Bytes({0x11, 0x22, 0xAA})}}, false},
        {"unpaired AA at the end of a set cut short", {{FromThePress, set.substr(0, set.size() - 1)}}, true},
        {"lying length fields",
         {{FromTheStranger, WithLength(SetPayload, 99, 5027)}, {FromThePress, WithLength(SetPayload, 99, 0)}}, false},
        {"lying length field in a frame that never ends",
         {{FromTheStranger, WithoutEndMarker(WithLength(SetPayload, 99, 5027))}}, true},
        {"5028-byte payload", {{FromTheStranger, big}}, false},
        {"5028-byte payload without end marker", {{FromTheStranger, WithoutEndMarker(big)}}, true},
        {"end markers with no frame open", {{FromTheStranger, Bytes({0xAA, 0xFF, 0xAA, 0xFE})}}, false},
        {"another host's bytes inside a set split over two datagrams",
         {{FromThePress, set.substr(0, 40)}, {FromTheStranger, "\x01\x02\x03"}, {FromThePress, set.substr(40)}},
         false},
    };
    for (unsigned seed = 1; seed <= 5; ++seed)
        h.push_back({"flood of mixed garbage, seed " + std::to_string(seed), Flood(SetPayload, seed), true});
    return h;
}

}  // namespace testsupport
