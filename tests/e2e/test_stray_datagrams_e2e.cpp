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
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/RelayWire.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/support/HostileDatagrams.h"
#include "tests/support/UdpPeer.h"

namespace {

using testsupport::FromThePress;
using testsupport::HostileSequence;
using testsupport::HostileSequences;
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

std::string PressSetPayload(int Seq)
{
    std::string payload;
    for (float v : PressSet(Seq))
        payload += SingleBytes(v);
    return payload;
}

// Bytes waiting in the receive queue of the socket bound to 127.0.0.1:2233, the relay's; -1
// when there is none.
long RelayQueue()
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (fields >> slot >> local >> remote >> state >> queues && local == "0100007F:08B9")
            return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return -1;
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
        ASSERT_TRUE(WaitUntil([&] { return IsFifo(ValuesFifo); }, StartMs)) << Relay.Output();
        ASSERT_GE(OpenCompanion(), 0);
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

    UdpPeer PressPeer{2233, "127.0.0.2"};
    UdpPeer StrangerPeer{2233, "127.0.0.3"};
};

TEST_F(StrayDatagramsE2E, EverySetOfThePressReachesTheCompanionWhateverComesBetween)
{
    int seq = 0;
    const auto Read = [&](int Expected, const char* After) {
        const std::string msg = NextMessage(ReplyMs);
        ASSERT_EQ(msg.size(), 89u) << "set " << Expected << " after: " << After << "\n" << Relay.Output();
        ASSERT_EQ(SingleAt(msg, 9 + 4 * 19), static_cast<float>(Expected)) << "after: " << After;
    };
    const auto SendSetAndRead = [&](const char* After) {
        ++seq;
        PressPeer.SendTo(2233, DataFrame(PressSet(seq)));
        ASSERT_NO_FATAL_FAILURE(Read(seq, After));
    };
    ASSERT_NO_FATAL_FAILURE(SendSetAndRead("nothing"));
    for (const HostileSequence& h : HostileSequences(PressSetPayload)) {
        // In bursts that the socket holds whole: the relay reads one datagram a millisecond,
        // and one that finds the queue full is lost before the link sees it.
        for (std::size_t i = 0; i < h.Datagrams.size(); ++i) {
            const auto& [who, datagram] = h.Datagrams[i];
            (who == FromThePress ? PressPeer : StrangerPeer).SendTo(2233, datagram);
            if (i % 32 == 31) {
                ASSERT_TRUE(WaitUntil([] { return RelayQueue() == 0; }, ReplyMs)) << h.Name;
            }
        }
        if (h.CarriesAWholeSet) {
            ASSERT_NO_FATAL_FAILURE(Read(99, h.Name.c_str()));
        }
        for (int n = 0; n < 3; ++n)
            ASSERT_NO_FATAL_FAILURE(SendSetAndRead(h.Name.c_str()));
    }
    // Nothing but the press's sets went to the companion.
    EXPECT_TRUE(NextMessage(200).empty());
    EXPECT_TRUE(Relay.Running()) << Relay.Output();
}

}  // namespace
