// A plain UDP socket for tests: the other end of a link on loopback. It binds where it is
// told (port 0 for a free one), sends raw datagrams and waits briefly for replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct Datagram {
    std::string Bytes;
    std::string Host;
    std::uint16_t Port = 0;
};

class UdpPeer {
public:
    explicit UdpPeer(std::uint16_t Port = 0, const char* Address = "127.0.0.1")
    {
        FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0)
            throw std::runtime_error("socket");
        sockaddr_in a = Make(Address, Port);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(FSocket);
            throw std::runtime_error("bind " + std::string(Address) + ":" + std::to_string(Port));
        }
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
        FPort = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(FSocket); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t Port() const { return FPort; }

    void SendTo(std::uint16_t Port, const std::string& Bytes, const char* Address = "127.0.0.1")
    {
        sockaddr_in a = Make(Address, Port);
        if (::sendto(FSocket, Bytes.data(), Bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
            static_cast<ssize_t>(Bytes.size()))
            throw std::runtime_error("sendto");
    }

    // Waits up to TimeoutMs for one datagram. The default is a ceiling for a reply that must
    // come, far above the moment it takes; a check that nothing comes gives its own short wait.
    std::optional<Datagram> Receive(int TimeoutMs = 10000)
    {
        pollfd p{FSocket, POLLIN, 0};
        if (::poll(&p, 1, TimeoutMs) <= 0)
            return std::nullopt;
        char buf[70000];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return std::nullopt;
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        return Datagram{std::string(buf, static_cast<std::size_t>(n)), host, ntohs(from.sin_port)};
    }

    // True when nothing arrives within TimeoutMs.
    bool Quiet(int TimeoutMs = 100) { return !Receive(TimeoutMs).has_value(); }

private:
    static sockaddr_in Make(const char* Address, std::uint16_t Port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Port);
        ::inet_pton(AF_INET, Address, &a.sin_addr);
        return a;
    }

    int FSocket = -1;
    std::uint16_t FPort = 0;
};

// Waits until the datagrams this thread has sent to local sockets have arrived there. Loopback
// delivers inside sendto, unless a busy kernel leaves the work to its softirq thread, which takes
// a CPU's datagrams in the order they were sent: a marker sent after them that has arrived tells
// they have arrived too, however long that took. The bound only ends a test whose marker is lost.
inline void SettleLoopback()
{
    UdpPeer marker(0, "127.0.0.1");
    marker.SendTo(marker.Port(), "settle");
    marker.Receive(10000);
}

// Every datagram that has reached Peer by now, those still on their way through loopback from
// this thread included, without waiting for a quiet spell that a busy machine could outlast.
inline std::vector<Datagram> ArrivedAt(UdpPeer& Peer)
{
    SettleLoopback();
    std::vector<Datagram> out;
    while (auto d = Peer.Receive(0))
        out.push_back(std::move(*d));
    return out;
}

// A simulated press on 127.0.0.2 at a port number that BindLink (binding 127.0.0.1 at the
// same number, with BRISOLEX_UDP_BIND=127.0.0.1) also gets; the press's datagrams then come
// from the link's own port number, as on the board, without a fixed port.
inline std::unique_ptr<UdpPeer> PressOnFreePort(const std::function<bool(std::uint16_t Port)>& BindLink)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto press = std::make_unique<UdpPeer>(0, "127.0.0.2");
        if (BindLink(press->Port()))
            return press;
    }
    throw std::runtime_error("no port free on both loopback addresses");
}

inline std::string Bytes(std::initializer_list<int> List)
{
    std::string s;
    for (int b : List)
        s.push_back(static_cast<char>(b));
    return s;
}

}  // namespace testsupport
