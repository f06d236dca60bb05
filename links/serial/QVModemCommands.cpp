// Reply dispatch and the commands of the serial link: parameter exchange, directory, port
// values, information text, the press's reset order, halt and the connected flag.
#include <algorithm>
#include <cstdlib>

#include "links/serial/ModemReplies.h"
#include "links/serial/QVModem.h"
#include "platform/lcl/Timer.h"

bool TQVModem::HandleCommand(const std::string& Cmd)
{
    using THandler = void (TQVModem::*)();
    static const std::pair<const char*, THandler> Handlers[] = {
        {"InFR", &TQVModem::HandleInFR}, {"ReFi", &TQVModem::HandleReFi}, {"ClFR", &TQVModem::HandleClFR},
        {"ClFT", &TQVModem::HandleClFT}, {"SDir", &TQVModem::HandleSDir}, {"PaHa", &TQVModem::HandlePaHa},
        {"GeDi", &TQVModem::HandleGeDi}, {"GePo", &TQVModem::HandleGePo}, {"TRST", &TQVModem::HandleTRST},
    };
    for (const auto& [name, handler] : Handlers) {
        if (Cmd == name) {
            (this->*handler)();
            return true;
        }
    }
    if (OnCommandReceived)
        return OnCommandReceived(this, Cmd, FRxParam);
    return false;
}

void TQVModem::SetParam(std::uint8_t Index, float Value)
{
    // The tables have no entry beyond the 60th; such a write is ignored.
    if (Index >= ModemParamTableSize)
        return;
    FPendingValues[Index] = Value;
    SendParams();
}

void TQVModem::SetPollInterval(std::int32_t Interval)
{
    FParamTimer->SetEnabled(true);
    FParamTimer->SetInterval(Interval > 0 ? static_cast<std::uint32_t>(Interval) : 0);
}

void TQVModem::ParamTimerTimer(TObject*)
{
    SendParams();
}

void TQVModem::SendParams()
{
    if (!FEnabled)
        return;
    const int count = std::min<int>(ParamCount, ModemParamTableSize);
    std::uint8_t data[ModemParamTableSize * 4];
    for (int i = 0; i < count; ++i)
        SingleToLE(FPendingValues[static_cast<std::size_t>(i)], data + 4 * i);
    SendFrame("PaHa", data, count * 4, true, false);
}

void TQVModem::HandlePaHa()
{
    const std::int32_t count = std::min<std::int32_t>(FRxData.Count / 4, ModemParamTableSize);
    for (std::int32_t i = 0; i < count; ++i) {
        // A handler may have changed the reply data meanwhile; read only what is still there.
        if (4 * i + 4 > FRxData.Count)
            break;
        const float v = SingleFromLE(FRxData.GetPtr(1 + 4 * i));
        float& pending = FPendingValues[static_cast<std::size_t>(i)];
        if (pending != NoValue && pending != v)
            continue;  // a different value is still on its way to the press
        FParamValues[static_cast<std::size_t>(i)] = v;
        pending = NoValue;
        if (OnParamChanged)
            OnParamChanged(this, i, v);
        if (FRxData.Count == 0)
            break;
    }
}

void TQVModem::HandleSDir()
{
    FDirList = SplitLines(FRxData.GetPtr(1), FRxData.Count);
    if (OnDirReceived)
        OnDirReceived(this);
}

void TQVModem::HandleGeDi()
{
    FGeDiText = FRxParam;
}

void TQVModem::HandleGePo()
{
    // A reply too short for the three numbers reports nothing.
    const auto port = DecodePortValue(FRxData.GetPtr(1), FRxData.Count);
    if (port && OnGetPortVal)
        OnGetPortVal(this, port->Mode, port->Addr, port->Value);
}

void TQVModem::HandleTRST()
{
    FRecvState = 0;
    FJobQueue.clear();
    FSendQueue.Clear();
    FRecvFile.Close();
    // The frames of a running send are gone with the queue, so no close reply can end it.
    FSendState = 0;
    FAnswering = TTransferStep::None;
    SendCommand("TRST", "", false, true);
}

void TQVModem::SendHalt()
{
    SendFrame("Halt", nullptr, 0, false, false);
}

void TQVModem::DoHalt()
{
    if (OnHalt)
        OnHalt(this);
    std::exit(0);
}

void TQVModem::SetConnected(bool Value)
{
    if (FConnected == Value)
        return;
    FConnected = Value;
    if (OnConnectStateChanged)
        OnConnectStateChanged(this);
    if (FConnected && OnConnect)
        OnConnect(this);
}
