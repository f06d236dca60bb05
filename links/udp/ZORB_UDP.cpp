#include "links/udp/ZORB_UDP.h"

#include <exception>

#include "platform/lcl/Dispatch.h"

namespace {
std::uint16_t SwapBytes(std::uint16_t Value)
{
    return static_cast<std::uint16_t>((Value >> 8) | (Value << 8));
}
}  // namespace

TCustomZORB_UDP::TCustomZORB_UDP(TComponent* AOwner) : TComponent(AOwner)
{
    // The timer is the owner's, not the link's, and it runs from here on although Enabled
    // and Active still read false.
    FTimer = new TTimer(AOwner);
    FOwnsTimer = AOwner == nullptr;
    FTimer->SetInterval(1);
    FTimer->OnTimer = [this](TObject* Sender) { TimerTick(Sender); };
    FreeNotification(FTimer);

    FNetCom = std::make_unique<TNetCom>();
    FNetCom->OnReceive = [this](TObject* Sender, const std::string& Host, std::uint16_t Port,
                                const std::uint8_t* Data, int Size) { NetComReceive(Sender, Host, Port, Data, Size); };
    FNetCom->Broadcast = true;
}

TCustomZORB_UDP::~TCustomZORB_UDP()
{
    FNetCom.reset();
    if (FTimer) {
        // Whoever keeps the timer, it must never tick into a link that is gone.
        RemoveFreeNotification(FTimer);
        FTimer->OnTimer = nullptr;
        FTimer->SetWakeFd(-1);
        FTimer->SetEnabled(false);
        if (FOwnsTimer)
            delete FTimer;
        FTimer = nullptr;
    }
}

void TCustomZORB_UDP::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FTimer)
        FTimer = nullptr;
}

void TCustomZORB_UDP::SetEnabled(bool Value)
{
    if (FTimer)
        FTimer->SetEnabled(Value);
    FEnabled = Value;
}

void TCustomZORB_UDP::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    FActive = Value;
    if (FTimer)
        FTimer->SetEnabled(Value);
}

void TCustomZORB_UDP::SetLocalPort(std::uint16_t Port)
{
    FLocalPort = Port;
    FNetCom->LocalPort = SwapBytes(Port);
    const bool ok = FNetCom->Initialize();
    // The polling timer only reads the socket, so it may sleep while nothing waits there.
    if (ok && FTimer)
        FTimer->SetWakeFd(FNetCom->Handle());
    SetEnabled(ok);
}

void TCustomZORB_UDP::SetDestPort(std::uint16_t Port)
{
    FDestPort = Port;
    FDestPortNet = SwapBytes(Port);
}

void TCustomZORB_UDP::TimerTick(TObject*)
{
    FNetCom->Update();
}

void TCustomZORB_UDP::NetComReceive(TObject*, const std::string& Host, std::uint16_t Port, const std::uint8_t* Data,
                                    int Size)
{
    if (Port != FLocalPort)
        return;
    FRemoteHost = Host.substr(0, MaxRemoteHost);
    std::string stopped;
    try {
        if (Size > 0)
            ReceiveDatagram(Data, static_cast<std::size_t>(Size));
        return;
    } catch (const std::exception& e) {
        stopped = e.what();
    } catch (...) {
        stopped = "Unknown error";
    }
    // An error in the frame processing or in a data handler drops the rest of the datagram
    // and switches the link off for good; it goes no further than the error report. The
    // report may run a loop, so the link is off before it: nothing there reads the socket
    // again or meets the receive state as the error left it.
    SetEnabled(false);
    ReportException(ReceptionStoppedText + stopped);
}

void TCustomZORB_UDP::SendAdvData(std::uint8_t A, std::uint8_t B, std::uint8_t C, const std::string& Data)
{
    SendFrame(A, B, C, Data.data(), Data.size());
}

void TCustomZORB_UDP::SendAdvBuffer(std::uint8_t A, std::uint8_t B, std::uint8_t C, const void* Buffer,
                                    std::uint16_t Size)
{
    SendFrame(A, B, C, Size > 0 ? Buffer : "", Size);
}

void TCustomZORB_UDP::SendFrame(std::uint8_t A, std::uint8_t B, std::uint8_t C, const void* Data, std::size_t Size)
{
    // A payload too long for the length field cannot be framed; like every refused send it
    // goes nowhere and the caller is not told.
    if (Size > ZorbMaxTxPayload)
        return;
    std::string frame;
    AppendAdvFrame(frame, A, B, C, Data, Size);
    FNetCom->Send(DestHost, FDestPortNet, frame.data(), static_cast<int>(frame.size()));
}

void TCustomZORB_UDP::DoAdvDataIn()
{
    if (TNotifyEvent handler = OnAdvDataIn)
        handler(this);
}

void TCustomZORB_UDP::DoSimpleDataIn()
{
    if (TNotifyEvent handler = OnSimpleDataIn)
        handler(this);
}

void TCustomZORB_UDP::DoError(zorb_ErrorType Kind)
{
    ErrorType = Kind;
    // Reset however the handler ends, so ErrorType reads zorb_NoError outside OnError.
    struct Reset {
        zorb_ErrorType& Type;
        ~Reset() { Type = zorb_NoError; }
    } reset{ErrorType};
    if (Kind != zorb_NoError)
        if (TNotifyEvent handler = OnError)
            handler(this);
}
