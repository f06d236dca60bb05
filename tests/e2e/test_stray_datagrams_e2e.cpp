// The real program on a simulated board, paired with the press on 127.0.0.2, while a second
// host on 127.0.0.3 (same port 2233) and the press itself send datagrams that break off frames,
// open frames that never end or lie about their length: every set the press sends between
// them still reaches the companion, and nothing else does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "links/udp/ZORB_Frames.h"
#include "tests/app/RelayWire.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/support/UdpPeer.h"

namespace {

using testsupport::Bytes;
using testsupport::UdpPeer;

std::vector<float> PressSet(int Seq)
{
    std::vector<float> v(20);
    for (int n = 0; n < 20; ++n)
        v[static_cast<std::size_t>(n)] = static_cast<float>(n) + 0.25f;
    v[0] = 3;
    v[19] = static_cast<float>(Seq);
    return v;
}

std::string WithoutEndMarker(const std::string& Frame)
{
    return Frame.substr(0, Frame.size() - 2);
}

enum Who { Press, Stranger };

struct Hostile {
    const char* Name;
    std::vector<std::pair<Who, std::string>> Datagrams;
};

std::vector<Hostile> HostileSequences()
{
    const std::string set = DataFrame(PressSet(500));
    std::vector<std::pair<Who, std::string>> flood;
    std::mt19937 gen(2233);
    const int marks[] = {0xAA, 0xAA, 0x80, 0x81, 0xFE, 0xFF, 0x00, 0x50};
    for (int n = 0; n < 60; ++n) {
        std::string d;
        for (int i = 1 + static_cast<int>(gen() % 30); i > 0; --i)
            d.push_back(static_cast<char>(gen() % 3 == 0 ? gen() & 0xFF : marks[gen() % std::size(marks)]));
        flood.emplace_back(gen() % 2 ? Press : Stranger, d);
    }
    flood.emplace_back(Stranger, Bytes({0xAA, 0x80}));
    return {
        {"stray simple start from another host", {{Stranger, Bytes({0xAA, 0x80})}}},
        {"simple start inside a datagram of the press", {{Press, Bytes({0x00, 0x01, 0xAA, 0x80, 0x02})}}},
        {"stray advanced start from another host", {{Stranger, Bytes({0xAA, 0x81, 0x01, 0x02, 0x03})}}},
        {"unpaired AA at the end of another host's datagram", {{Stranger, Bytes({0x11, 0xAA})}}},
        {"a set from another host cut before its end marker", {{Stranger, WithoutEndMarker(set)}}},
        {"5028-byte payload without end marker",
         {{Stranger, WithoutEndMarker(BuildAdvFrame(0x81, 0x00, 0x01, std::string(5028, 'q')))}}},
        {"a whole set from another host", {{Stranger, set}}},
        {"flood of mixed garbage from both hosts", flood},
    };
}

class StrayDatagramsE2E : public RelayOnBoardTest {
protected:
    void SetUp() override
    {
        const std::string exe = NewBoard("--pty");
        std::ofstream(Board->Root() + "/BRISOLEX.INI") << "[NETWORK]\nPRESSIP=127.0.0.2\n";
        StartOnBoard({exe});
        ASSERT_GT(Relay.Pid, 0);
        // The socket is bound before the channel server makes its FIFO, and datagrams that
        // come before the configuration is read wait in the socket until the event loop runs.
        ASSERT_TRUE(WaitUntil([&] { return IsFifo(ValuesFifo); }, 15000)) << Relay.Output();
        Companion = open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Companion, 0);
    }

    void TearDown() override
    {
        if (Companion >= 0)
            close(Companion);
        RelayOnBoardTest::TearDown();
    }

    // The next values message, or what of it came within TimeoutMs.
    std::string NextMessage(int TimeoutMs)
    {
        std::string got;
        WaitUntil(
            [&] {
                char buf[89];
                const ssize_t n = read(Companion, buf, sizeof buf - got.size());
                if (n > 0)
                    got.append(buf, static_cast<std::size_t>(n));
                return got.size() == sizeof buf;
            },
            TimeoutMs);
        return got;
    }

    int Companion = -1;
    UdpPeer PressPeer{2233, "127.0.0.2"};
    UdpPeer StrangerPeer{2233, "127.0.0.3"};
};

TEST_F(StrayDatagramsE2E, EverySetOfThePressReachesTheCompanionWhateverComesBetween)
{
    int seq = 0;
    const auto SendSetAndRead = [&](const char* After) {
        ++seq;
        PressPeer.SendTo(2233, DataFrame(PressSet(seq)));
        const std::string msg = NextMessage(5000);
        ASSERT_EQ(msg.size(), 89u) << "set " << seq << " after: " << After << "\n" << Relay.Output();
        ASSERT_EQ(SingleAt(msg, 9 + 4 * 19), static_cast<float>(seq)) << "after: " << After;
    };
    ASSERT_NO_FATAL_FAILURE(SendSetAndRead("nothing"));
    for (const Hostile& h : HostileSequences()) {
        for (const auto& [who, datagram] : h.Datagrams)
            (who == Press ? PressPeer : StrangerPeer).SendTo(2233, datagram);
        for (int n = 0; n < 3; ++n)
            ASSERT_NO_FATAL_FAILURE(SendSetAndRead(h.Name));
    }
    // Nothing but the press's sets went to the companion.
    EXPECT_TRUE(NextMessage(200).empty());
    EXPECT_TRUE(Relay.Running()) << Relay.Output();
}

}  // namespace
