// The board kit's UDP socket: one non-blocking IPv4 datagram socket bound to a local port.
// Update hands at most one waiting datagram to OnReceive without waiting; Send goes only to
// a dotted IPv4 address. BRISOLEX_UDP_BIND may name the local address to bind (for a
// simulated press on the same host); unset, the socket binds every local address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/lcl/Object.h"

class TNetCom : public TObject {
public:
    // Host: the sender's dotted address; Port: its port in host order.
    using TReceiveEvent = std::function<void(TObject* Sender, const std::string& Host, std::uint16_t Port,
                                             const std::uint8_t* Data, int Size)>;

    // Longest datagram that Update hands on; a longer one is cut to this length.
    static constexpr int MaxDatagram = 8166;
    static constexpr const char* BindAddressVariable = "BRISOLEX_UDP_BIND";

    TNetCom() = default;
    ~TNetCom() override;
    TNetCom(const TNetCom&) = delete;
    TNetCom& operator=(const TNetCom&) = delete;

    // Set before Initialize; they have no effect on a socket that is already open.
    bool Broadcast = false;
    std::uint16_t LocalPort = 0;  // network byte order

    // Opens, binds and makes the socket non-blocking. False when already open or when any
    // step fails; no socket remains after a failure.
    bool Initialize();
    // Receives at most one datagram without waiting and raises OnReceive with it.
    void Update();
    // One datagram to Host (dotted IPv4, not 0.0.0.0) at Port (network byte order). True when
    // every byte went out; false, sending nothing, when closed, refused or Size <= 0.
    bool Send(const std::string& Host, std::uint16_t Port, const void* Data, int Size);

    bool Initialized() const { return FSocket >= 0; }
    // The socket's descriptor while it is open, else -1.
    int Handle() const { return FSocket; }
    // The port the socket is bound to, host order (0 while closed); tells which port an
    // ephemeral bind got.
    std::uint16_t BoundPort() const;

    TReceiveEvent OnReceive;

private:
    void Close();

    int FSocket = -1;
};
