// Construction, switching, the port and the frame exchange of the serial link.
#include "links/serial/QVModem.h"

#include <cstring>
#include <exception>
#include <utility>

#include "links/serial/ModemFrame.h"
#include "links/serial/StateText.h"
#include "platform/lcl/Timer.h"
#include "platform/pxl/SysfsUART.h"
#include "platform/pxl/SystemCore.h"

namespace {
float AllBytes7F()
{
    float value;
    std::memset(&value, 0x7F, sizeof value);
    return value;
}

constexpr std::int32_t TickReadLimit = 250;
}  // namespace

const float NoValue = AllBytes7F();

TQVModem::TQVModem(TComponent* AOwner)
    : TComponent(AOwner), FTxFrame(ModemMaxFrameSize), FRxData(ModemMaxFrameSize)
{
    FSystemCore = std::make_unique<TCustomSystemCore>();
    SetPortName(DefaultPortName);
    FUART->SetBaudRate(115200);
    FLinkTimer = new TTimer(this);
    FLinkTimer->SetInterval(LinkTickMs);
    FLinkTimer->OnTimer = [this](TObject* Sender) { LinkTimerTimer(Sender); };
    FParamTimer = new TTimer(this);
    FParamTimer->SetEnabled(false);
    FParamTimer->OnTimer = [this](TObject* Sender) { ParamTimerTimer(Sender); };
    FPendingValues.fill(NoValue);
}

TQVModem::~TQVModem()
{
    // The timers go first so that no tick can reach a half-destroyed link.
    DestroyComponents();
}

void TQVModem::SetEnabled(bool Value)
{
    FEnabled = Value;
    FLinkTimer->SetEnabled(Value);
}

void TQVModem::SetPortName(const std::string& Value)
{
    const std::string name = Value.substr(0, 255);
    if (name == FPortName)
        return;
    FPortName = name;
    FUART.reset();
    if (FSystemCore)
        FUART = std::make_unique<TSysfsUART>(FSystemCore.get(), FPortName);
}

void TQVModem::SetStateText(const std::string& Msg)
{
    TStateTextParts parts;
    parts.Receiving = FRecvState == 2;
    parts.RecvRemoteName = FRecvRemoteName;
    parts.BlocksLeft = FBlocksLeft;
    parts.Sending = FSendState == 2;
    parts.SendRemoteName = FSendRemoteName;
    parts.PortName = FPortName;
    parts.QueueCount = FSendQueue.Count();
    FStateText = BuildStateText(parts, Msg);
    if (OnStateChanged)
        OnStateChanged(this);
}

void TQVModem::SendFrame(const std::string& Cmd, const void* Data, std::int32_t Len, bool Replace, bool AtFront)
{
    if (!FEnabled)
        return;
    // No caller builds such a frame; one that cannot be framed is dropped rather than sent
    // misaligned or past the frame buffer.
    if (!ModemFrameFits(Cmd, Len))
        return;
    // A frame waits also while the link idles after a lost verdict (a wrong complement, an
    // announcement of 0 blocks): built now, it would take the place of the frame that is out,
    // which then never reaches the press, and a send would close as whole without that block.
    if (FExchange.FrameOut()) {
        FSendQueue.Queue(Cmd, Data, Len, Replace, AtFront);
        return;
    }
    BuildModemFrame(FTxFrame, Cmd, static_cast<const std::uint8_t*>(Data), Len);
    SendRequest();
}

void TQVModem::SendCommand(const std::string& Cmd, const std::string& Param, bool Replace, bool AtFront)
{
    const std::string data = Param.substr(0, 255);
    SendFrame(Cmd, data.data(), static_cast<std::int32_t>(data.size()), Replace, AtFront);
}

void TQVModem::SendRequest()
{
    if (!FEnabled)
        return;
    const auto offer = ModemOfferBytes(FTxFrame.Count);
    if (FUART)
        FUART->Write(offer.data(), static_cast<int>(offer.size()));
    FExchange.Offered();
}

void TQVModem::LinkTimerTimer(TObject*)
{
    std::uint8_t received[TickReadLimit];
    const int n = FUART ? FUART->Read(received, TickReadLimit) : 0;
    if (n > 0) {
        for (int i = 0; i < n; ++i)
            FeedByte(received[i]);
    } else if (FExchange.IdleTick()) {
        TimeOutExpired();
    }
}

void TQVModem::FeedByte(std::uint8_t B)
{
    switch (FExchange.FeedByte(B)) {
    case TExchangeEvent::SendFrame:
        if (FUART)
            FUART->Write(FTxFrame.Data, FTxFrame.Count);
        break;
    case TExchangeEvent::Accepted:
        FAnswering = RequestInTxFrame();
        FrameDone();
        break;
    case TExchangeEvent::ReplyAnnounced:
        SetStateText("REC");
        break;
    case TExchangeEvent::ReplyComplete:
        ProcessFrame();
        break;
    case TExchangeEvent::None:
        break;
    }
}

namespace {
// Runs one step that raises an event; the first error of a handler is kept for the end.
template <typename TStep>
void KeepFirstError(std::exception_ptr& Error, TStep Step)
{
    try {
        Step();
    } catch (...) {
        if (!Error)
            Error = std::current_exception();
    }
}
}  // namespace

// An error of an event handler still reaches the error report, but only after the link has
// taken all its steps: otherwise a time-out would fire again at every tick without ever
// offering the frame, and an ended exchange would leave the link busy with no time-out armed.
void TQVModem::TimeOutExpired()
{
    std::exception_ptr error;
    KeepFirstError(error, [this] { SetStateText(FExchange.WaitMsg()); });
    FExchange.StopWait();
    KeepFirstError(error, [this] { SetConnected(false); });
    if (FHaltWhenDone)
        DoHalt();
    else
        SendRequest();
    if (error)
        std::rethrow_exception(error);
}

void TQVModem::ProcessFrame()
{
    TReplyFrame reply;
    if (CheckReplyFrame(FExchange.RxFrame(), reply) != TReplyCheck::Good) {
        SendRequest();
        return;
    }
    const BufType& frame = FExchange.RxFrame();
    FRxParam = frame.GetStr(reply.DataPos, reply.DataLen);
    FRxData.Clear();
    FRxData.Add(frame.GetPtr(reply.DataPos), reply.DataLen);
    FAnswering = RequestInTxFrame();
    try {
        if (!HandleCommand(reply.Command) && OnReceive)
            OnReceive(this, reply.Command, FRxParam);
    } catch (...) {
        // The reply itself was good: the exchange ends, so the link goes on with the next
        // frame, and the error still reaches the error report.
        FrameDone();
        throw;
    }
    FrameDone();
}

void TQVModem::FrameDone()
{
    // Queued while the link is still busy, so it waits its turn behind the queue.
    RepeatRequest(std::exchange(FAnswering, TTransferStep::None));
    FExchange.StopWait();
    std::exception_ptr error;
    KeepFirstError(error, [this] { SetStateText("CRC OK"); });
    FExchange.Ended();
    if (!FSendQueue.Empty()) {
        const TSendQueueEntry head = FSendQueue.TakeHead();
        SendFrame(head.Command, head.Data->Data, head.Data->Count, false, false);
    } else {
        if (FHaltWhenDone)
            DoHalt();
        if (OnSendComplete)
            KeepFirstError(error, [this] { OnSendComplete(this); });
    }
    KeepFirstError(error, [this] { SetConnected(true); });
    if (error)
        std::rethrow_exception(error);
}
