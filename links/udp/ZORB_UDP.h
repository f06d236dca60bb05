// The press UDP link: a component that owns a UDP socket on a local port, polls it from a
// 1 ms timer, feeds every datagram from its own port number through the frame receive state
// and raises the data and error events, and sends advanced frames to DestHost:DestPort.
// The polling timer belongs to the link's owner; the link lets go of it when either dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "links/udp/ZORB_Frames.h"
#include "platform/lcl/Component.h"
#include "platform/lcl/Timer.h"
#include "platform/pxl/NetCom.h"

class TCustomZORB_UDP : public TComponent, public TZorbReceiveState {
public:
    explicit TCustomZORB_UDP(TComponent* AOwner);
    ~TCustomZORB_UDP() override;

    bool Enabled() const { return FEnabled; }
    // Starts or stops polling at every write.
    virtual void SetEnabled(bool Value);
    bool Active() const { return FActive; }
    // Starts or stops polling only when the value changes.
    void SetActive(bool Value);

    // Opens the socket on Port; a second call keeps the socket where it is, switches the
    // link off and from then on filters on the new number.
    void SetLocalPort(std::uint16_t Port);
    std::uint16_t GetLocalPort() const { return FLocalPort; }
    void SetDestPort(std::uint16_t Port);
    std::uint16_t DestPort() const { return FDestPort; }
    std::uint16_t DestPortNet() const { return FDestPortNet; }

    // One advanced frame to DestHost:DestPort; nothing goes out while DestHost is not a
    // dotted address or the socket is not open, and the caller is not told.
    void SendAdvData(std::uint8_t A, std::uint8_t B, std::uint8_t C, const std::string& Data);
    void SendAdvBuffer(std::uint8_t A, std::uint8_t B, std::uint8_t C, const void* Buffer, std::uint16_t Size);

    // Sender of the last datagram that passed the source-port filter.
    const std::string& RemoteHost() const { return FRemoteHost; }

    // Begins the error report of an error that switched the link off, followed by the error.
    static constexpr const char* ReceptionStoppedText = "UDP reception stopped until the next start: ";

    // Handlers of the polling timer and of the socket object.
    void TimerTick(TObject* Sender);
    void NetComReceive(TObject* Sender, const std::string& Host, std::uint16_t Port, const std::uint8_t* Data,
                       int Size);

    TNotifyEvent OnAdvDataIn;
    TNotifyEvent OnSimpleDataIn;
    TNotifyEvent OnError;

    // A press address that the owner keeps here; the link never uses it.
    std::string HostIP;
    // Where every send goes: dotted-decimal IPv4, empty at creation.
    std::string DestHost;

    // The socket object, for tests and diagnostics.
    const TNetCom& NetCom() const { return *FNetCom; }

protected:
    void DoAdvDataIn() override;
    void DoSimpleDataIn() override;
    void DoError(zorb_ErrorType Kind) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    static constexpr std::size_t MaxRemoteHost = 255;

    void SendFrame(std::uint8_t A, std::uint8_t B, std::uint8_t C, const void* Data, std::size_t Size);

    bool FEnabled = false;
    bool FActive = false;
    std::uint16_t FLocalPort = 0;
    std::uint16_t FDestPort = 0;
    std::uint16_t FDestPortNet = 0;
    std::string FRemoteHost;
    std::unique_ptr<TNetCom> FNetCom;
    TTimer* FTimer = nullptr;
    // A link made without an owner has nobody to free its timer, so it frees it itself.
    bool FOwnsTimer = false;
};

class TZORB_UDP : public TCustomZORB_UDP {
public:
    using TCustomZORB_UDP::TCustomZORB_UDP;
};
