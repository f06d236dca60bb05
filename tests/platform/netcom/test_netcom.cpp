/*
 * Exercises TNetCom, a UDP endpoint. Initialize binds at LocalPort, which is given in network byte
 * order; 0 there asks for a free port, and BoundPort reports the chosen port in host order. Update
 * passes at most one waiting datagram per call to OnReceive, with the sender's dotted address and
 * port. Send accepts only a dotted IPv4 address and at least one byte, and only while a socket is
 * open. The fixture clears the bind-address variable before and after each test, so one test's
 * setting never reaches another.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pxl/NetCom.h"
#include "tests/support/UdpPeer.h"

using testsupport::Datagram;
using testsupport::SettleLoopback;
using testsupport::UdpPeer;

namespace {

// One OnReceive call as recorded. The bytes are copied into a string of exactly size characters,
// embedded zeros included.
struct Received {
    std::string Host;
    std::uint16_t Port;
    std::string Bytes;
};

// A socket on a free loopback-reachable port that records what Update hands on.
struct NetComFixture : ::testing::Test {
    TNetCom Net;
    std::vector<Received> Got;

    void SetUp() override
    {
        ::unsetenv(TNetCom::BindAddressVariable);
        Net.OnReceive = [this](TObject*, const std::string& host, std::uint16_t port, const std::uint8_t* data,
                               int size) {
            Got.push_back({host, port, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size))});
        };
    }
    void TearDown() override { ::unsetenv(TNetCom::BindAddressVariable); }

    std::uint16_t Open()
    {
        // Port 0 lets the system pick any free port; BoundPort then tells which one it picked.
        Net.LocalPort = htons(0);
        EXPECT_TRUE(Net.Initialize());
        return Net.BoundPort();
    }
};

TEST_F(NetComFixture, UpdateHandsOnOneDatagramPerCallWithItsSender)
{
    std::uint16_t port = Open();
    UdpPeer peer;
    peer.SendTo(port, "one");
    peer.SendTo(port, "two");
    SettleLoopback();

    Net.Update();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Bytes, "one");
    EXPECT_EQ(Got[0].Host, "127.0.0.1");
    EXPECT_EQ(Got[0].Port, peer.Port());
    Net.Update();
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_EQ(Got[1].Bytes, "two");
    Net.Update();  // nothing waiting: returns at once, raises nothing
    EXPECT_EQ(Got.size(), 2u);
}

TEST_F(NetComFixture, ALongDatagramIsCutTo8166Bytes)
{
    std::uint16_t port = Open();
    UdpPeer peer;
    std::string big(9000, 'x');
    // Index 8165 is the last byte that a cut at 8166 keeps. An 'L' at the end therefore shows that
    // exactly the first 8166 of the 9000 bytes arrive.
    big[8165] = 'L';
    peer.SendTo(port, big);
    SettleLoopback();
    Net.Update();
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Bytes.size(), 8166u);
    EXPECT_EQ(Got[0].Bytes.back(), 'L');
}

TEST_F(NetComFixture, ASecondInitializeFailsAndKeepsTheFirstSocket)
{
    std::uint16_t port = Open();
    // A different port, so the refusal cannot come from that port being taken; the refusal comes
    // from a socket already being open.
    Net.LocalPort = htons(port + 1);
    EXPECT_FALSE(Net.Initialize());
    EXPECT_EQ(Net.BoundPort(), port);
    UdpPeer peer;
    peer.SendTo(port, "still here");
    SettleLoopback();
    Net.Update();
    ASSERT_EQ(Got.size(), 1u);
}

TEST_F(NetComFixture, ABindThatFailsLeavesNoSocket)
{
    UdpPeer holder;
    // The peer already holds this port, so the bind fails.
    Net.LocalPort = htons(holder.Port());
    EXPECT_FALSE(Net.Initialize());
    EXPECT_FALSE(Net.Initialized());
    Net.Update();
    // After the failed open, Update must return quietly and Send must refuse.
    EXPECT_FALSE(Net.Send("127.0.0.1", htons(holder.Port()), "x", 1));
}

TEST_F(NetComFixture, SendGoesToTheDottedAddressAtTheNetworkOrderPort)
{
    std::uint16_t port = Open();
    UdpPeer peer;
    EXPECT_TRUE(Net.Send("127.0.0.1", htons(peer.Port()), "hello", 5));
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Bytes, "hello");
    EXPECT_EQ(d->Port, port);
}

TEST_F(NetComFixture, SendRefusesWhatIsNotADottedAddressOrHasNoBytes)
{
    Open();
    UdpPeer peer;
    const std::uint16_t to = htons(peer.Port());
    // Refused in turn: empty, the any-address, a host name, too few parts, too many parts, a part
    // over 255, and leading or trailing spaces.
    for (const char* host : {"", "0.0.0.0", "localhost", "127.0.0", "127.0.0.1.5", "127.0.0.256", " 127.0.0.1",
                             "127.0.0.1 "}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(Net.Send(host, to, "x", 1));
    }
    EXPECT_FALSE(Net.Send("127.0.0.1", to, "x", 0));
    // None of the refused calls put anything on the wire.
    EXPECT_TRUE(peer.Quiet());
}

TEST_F(NetComFixture, NothingIsSentBeforeTheSocketIsOpen)
{
    UdpPeer peer;
    EXPECT_FALSE(Net.Send("127.0.0.1", htons(peer.Port()), "x", 1));
    Net.Update();
    EXPECT_TRUE(peer.Quiet());
}

TEST_F(NetComFixture, BroadcastPermissionIsGrantedOnlyWhenAsked)
{
    // Bound to all addresses, so a datagram to the loopback broadcast address could reach it.
    UdpPeer listener(0, "0.0.0.0");
    {
        TNetCom plain;
        plain.LocalPort = htons(0);
        ASSERT_TRUE(plain.Initialize());
        // Without broadcast permission on the socket, the system refuses a send to a broadcast
        // address.
        EXPECT_FALSE(plain.Send("127.255.255.255", htons(listener.Port()), "b", 1));
    }
    Net.Broadcast = true;
    Open();
    EXPECT_TRUE(Net.Send("127.255.255.255", htons(listener.Port()), "b", 1));
}

TEST_F(NetComFixture, TheBindAddressFromTheEnvironmentIsUsed)
{
    ::setenv(TNetCom::BindAddressVariable, "127.0.0.2", 1);
    std::uint16_t port = Open();
    UdpPeer peer;
    ASSERT_TRUE(Net.Send("127.0.0.1", htons(peer.Port()), "x", 1));
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Host, "127.0.0.2");
    EXPECT_EQ(d->Port, port);
    // Bound to 127.0.0.2 alone, so 127.0.0.1 at the same port is still free for another socket.
    UdpPeer beside(port, "127.0.0.1");
    EXPECT_EQ(beside.Port(), port);
}

TEST_F(NetComFixture, AnUnreadableBindAddressFailsTheOpen)
{
    ::setenv(TNetCom::BindAddressVariable, "not-an-address", 1);
    Net.LocalPort = htons(0);
    // An address that is not dotted fails Initialize and leaves no socket behind.
    EXPECT_FALSE(Net.Initialize());
    EXPECT_FALSE(Net.Initialized());
}

}  // namespace
