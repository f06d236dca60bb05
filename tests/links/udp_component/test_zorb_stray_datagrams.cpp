// Whatever reaches the link, from the paired press or from another host on the same port
// number, costs at most the frame in progress: the press's next whole sets all come through.
#include <gtest/gtest.h>

#include <poll.h>

#include <cctype>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "links/udp/ZORB_UDP.h"
#include "tests/links/udp_component/LinkFixture.h"
#include "tests/support/UdpPeer.h"

using testsupport::Bytes;
using testsupport::UdpPeer;

namespace {

enum Who { FromThePress, FromTheStranger };
using Sequence = std::vector<std::pair<Who, std::string>>;

// 80 bytes like a set of 20 quantities, different for each number, with an AA to stuff.
std::string SetPayload(int Number)
{
    std::string p(80, '\0');
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<char>(i * 7 + static_cast<std::size_t>(Number));
    p[13] = static_cast<char>(0xAA);
    return p;
}

std::string Set(int Number)
{
    return BuildAdvFrame(0x81, 0x00, 0x01, SetPayload(Number));
}

std::string WithoutEndMarker(const std::string& Frame)
{
    return Frame.substr(0, Frame.size() - 2);
}

// A set whose length field says Length, with the check value its sender would give it.
std::string WithLength(int Number, std::uint16_t Length)
{
    std::string s = Bytes({0xAA, 0x81}) + StuffString(Bytes({0x81, 0x00, 0x01}) + SetPayload(Number));
    AddStuffedWord(s, Length);
    AddStuffedWord(s, Crc16AddByte(Crc16AddByte(0xFFFF, static_cast<std::uint8_t>(s.back())), 0x00));
    return s + Bytes({0xAA, 0xFF});
}

// Datagrams rich in markers and in pieces of frames, from both hosts, ending in a stray
// simple start so that a frame is surely open when the sets come.
Sequence Flood(unsigned Seed)
{
    std::mt19937 gen(Seed);
    const int marks[] = {0xAA, 0xAA, 0xAA, 0x80, 0x81, 0xFE, 0xFF, 0x00, 0x02, 0x07};
    Sequence s;
    for (int n = 0; n < 300; ++n) {
        std::string d;
        if (gen() % 4 == 0) {
            const std::string f = gen() % 2 ? Set(static_cast<int>(gen() % 50)) : BuildAdvFrame(1, 2, 3, "xy");
            const std::size_t from = gen() % f.size();
            d = f.substr(from, 1 + gen() % f.size());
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

struct Hostile {
    std::string Name;
    Sequence Datagrams;
    bool LeavesAFrameOpen;  // then the first set reports it abandoned, as Batch Wrong
};

void PrintTo(const Hostile& H, std::ostream* Out)
{
    *Out << H.Name;
}

std::vector<Hostile> HostileSequences()
{
    const std::string set = Set(99);
    std::vector<Hostile> h = {
        {"stray simple start from another host", {{FromTheStranger, Bytes({0xAA, 0x80})}}, true},
        {"simple start inside a datagram of the paired press",
         {{FromThePress, Bytes({0x00, 0x01, 0xAA, 0x80, 0x02})}}, true},
        {"simple start inside a set of the paired press",
         {{FromThePress, set.substr(0, 30) + Bytes({0xAA, 0x80}) + set.substr(30)}}, true},
        {"stray advanced start from another host", {{FromTheStranger, Bytes({0xAA, 0x81, 0x01, 0x02, 0x03})}}, true},
        {"set of the press that lost its end marker", {{FromThePress, WithoutEndMarker(set)}}, true},
        {"unpaired AA at the end of another host's datagram", {{FromTheStranger, Bytes({0x11, 0x22, 0xAA})}}, false},
        {"unpaired AA at the end of a set cut short", {{FromThePress, set.substr(0, set.size() - 1)}}, true},
        {"lying length fields",
         {{FromTheStranger, WithLength(99, 5027)}, {FromThePress, WithLength(99, 0)}}, false},
        {"lying length field in a frame that never ends",
         {{FromTheStranger, WithoutEndMarker(WithLength(99, 5027))}}, true},
        {"5028-byte payload", {{FromTheStranger, BuildAdvFrame(0x81, 0x00, 0x01, std::string(5028, 'q'))}}, false},
        {"5028-byte payload without end marker",
         {{FromTheStranger, WithoutEndMarker(BuildAdvFrame(0x81, 0x00, 0x01, std::string(5028, 'q')))}}, true},
        {"end markers with no frame open", {{FromTheStranger, Bytes({0xAA, 0xFF, 0xAA, 0xFE})}}, false},
        {"another host's bytes inside a set split over two datagrams",
         {{FromThePress, set.substr(0, 40)}, {FromTheStranger, "\x01\x02\x03"}, {FromThePress, set.substr(40)}},
         false},
    };
    for (unsigned seed = 1; seed <= 5; ++seed)
        h.push_back({"flood of mixed garbage, seed " + std::to_string(seed), Flood(seed), true});
    return h;
}

struct StrayDatagrams : LinkFixture, ::testing::WithParamInterface<Hostile> {
    std::unique_ptr<UdpPeer> Stranger;
    std::vector<zorb_ErrorType> Errors;

    bool BindAlso(std::uint16_t Number) override
    {
        try {
            Stranger = std::make_unique<UdpPeer>(Number, "127.0.0.3");
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    void SetUp() override
    {
        LinkFixture::SetUp();
        if (HasFatalFailure())
            return;
        Link->OnError = [this](TObject*) { Errors.push_back(Link->ErrorType); };
    }

    // One datagram, read by the link on one tick once it waits on the link's socket.
    void Deliver(Who From, const std::string& Datagram)
    {
        (From == FromThePress ? *Press : *Stranger).SendTo(Port, Datagram);
        pollfd p{Link->NetCom().Handle(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the datagram never reached the link's socket";
        Clock.Advance(1);
    }
};

TEST_P(StrayDatagrams, ThePressesNextSetsAllArrive)
{
    for (const auto& [from, datagram] : GetParam().Datagrams)
        ASSERT_NO_FATAL_FAILURE(Deliver(from, datagram));
    ASSERT_TRUE(Link->Enabled());
    Frames.clear();
    Errors.clear();
    for (int n = 1; n <= 3; ++n)
        ASSERT_NO_FATAL_FAILURE(Deliver(FromThePress, Set(n)));
    ASSERT_EQ(Frames.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        const Seen& f = Frames[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(f.Payload, SetPayload(n)) << "set " << n;
        EXPECT_EQ(f.Host, "127.0.0.2") << "set " << n;
        EXPECT_EQ(f.C, 0x01) << "set " << n;
    }
    EXPECT_EQ(Errors, GetParam().LeavesAFrameOpen ? std::vector<zorb_ErrorType>{zorb_BatchWrong}
                                                  : std::vector<zorb_ErrorType>{});
    EXPECT_TRUE(Reports.empty());
}

std::string CaseName(const ::testing::TestParamInfo<Hostile>& Info)
{
    std::string name;
    bool upper = true;
    for (char c : Info.param.Name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, StrayDatagrams, ::testing::ValuesIn(HostileSequences()), CaseName);

}  // namespace
