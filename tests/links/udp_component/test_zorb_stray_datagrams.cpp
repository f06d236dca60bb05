// Whatever reaches the link, from the paired press or from another host on the same port
// number, costs at most the frame in progress: the press's next whole sets all come through.
#include <gtest/gtest.h>

#include <poll.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "links/udp/ZORB_UDP.h"
#include "tests/links/udp_component/LinkFixture.h"
#include "tests/support/HostileDatagrams.h"
#include "tests/support/UdpPeer.h"

using testsupport::FromThePress;
using testsupport::FromTheStranger;
using testsupport::HostileSequence;
using testsupport::HostileSequences;
using testsupport::Who;
using testsupport::UdpPeer;

namespace {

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

struct StrayDatagrams : LinkFixture, ::testing::WithParamInterface<HostileSequence> {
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

std::string CaseName(const ::testing::TestParamInfo<HostileSequence>& Info)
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

INSTANTIATE_TEST_SUITE_P(Hostile, StrayDatagrams, ::testing::ValuesIn(HostileSequences(SetPayload)), CaseName);

}  // namespace
