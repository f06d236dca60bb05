/*
 * Wraps one UDP socket whose descriptor FSocket is the only state, -1 meaning closed, and each
 * method checks it first. Initialize stores the descriptor only once every setup step has
 * succeeded; Update and Send then use it without blocking, and the destructor closes it. Addresses
 * go through a strict dotted-IPv4 parser. Ports come in network byte order and go out in host
 * order.
 */
#include "platform/pxl/NetCom.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {
// Strict dotted-decimal IPv4 only: host names are never resolved here.
bool ParseDotted(const std::string& Text, in_addr& Out)
{
    if (Text.empty() || Text.find('\0') != std::string::npos)
        return false;
    return inet_pton(AF_INET, Text.c_str(), &Out) == 1;
}
}  // namespace

TNetCom::~TNetCom()
{
    Close();
}

void TNetCom::Close()
{
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

bool TNetCom::Initialize()
{
    if (FSocket >= 0)
        return false;

    sockaddr_in local{};
    local.sin_family = AF_INET;
    // LocalPort is already in network byte order, so it goes in without htons; 0 lets the kernel
    // pick a port.
    local.sin_port = LocalPort;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // A bind address that cannot be read fails the open rather than silently binding
    // everything, so a misconfigured simulation shows up at once.
    if (const char* bind = std::getenv(BindAddressVariable); bind && *bind) {
        if (!ParseDotted(bind, local.sin_addr))
            return false;
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    bool ok = true;
    if (Broadcast)
        ok = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
    if (ok)
        ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (ok) {
        int flags = ::fcntl(fd, F_GETFL);
        ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    }
    // Any failed step closes the half-set-up descriptor, leaving FSocket at -1 so a later
    // Initialize can try again.
    if (!ok) {
        ::close(fd);
        return false;
    }
    FSocket = fd;
    return true;
}

void TNetCom::Update()
{
    if (FSocket < 0)
        return;
    std::uint8_t buffer[MaxDatagram];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // A datagram longer than the buffer is cut by the kernel; the rest is discarded.
    ssize_t n = ::recvfrom(FSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // With no datagram waiting, recvfrom on the non-blocking socket fails with EAGAIN, so nothing
    // is raised.
    if (n < 0)
        return;
    char host[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host))
        host[0] = '\0';
    // Copying the handler keeps it alive even if the callback replaces OnReceive.
    TReceiveEvent handler = OnReceive;
    if (handler)
        handler(this, host, ntohs(from.sin_port), buffer, static_cast<int>(n));
}

bool TNetCom::Send(const std::string& Host, std::uint16_t Port, const void* Data, int Size)
{
    if (FSocket < 0 || Size <= 0 || !Data)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = Port;
    if (!ParseDotted(Host, to.sin_addr) || to.sin_addr.s_addr == htonl(INADDR_ANY))
        return false;
    ssize_t n = ::sendto(FSocket, Data, static_cast<std::size_t>(Size), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == Size;
}

std::uint16_t TNetCom::BoundPort() const
{
    if (FSocket < 0)
        return 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(FSocket, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return 0;
    return ntohs(local.sin_port);
}
