/*
 * Builds the press control's links and timers and carries its UDP side: incoming messages choose
 * the link mode and fill the quantity table. Outgoing sends and the caption refresh are gathered
 * as pending-action bits and run later from the 1 ms deferral timer. RequestAction sets bits and
 * starts that timer; DeferTimerTimer runs each pending action once, in a fixed order, and stops
 * the timer when no bit remains. The poll timer sends the fixed poll text, and the port and host
 * setters forward to the UDP link.
 */
#include "press/PressControl.h"

#include <algorithm>

#include "press/WireBytes.h"

TPressControlD::TPressControlD(TComponent* AOwner) : TPanel(AOwner)
{
    FDeferTimer = new TTimer(this);
    FDeferTimer->SetInterval(1);
    FDeferTimer->SetEnabled(false);
    FDeferTimer->OnTimer = [this](TObject* Sender) { DeferTimerTimer(Sender); };

    CreateSerialLink();

    FUDP = new TZORB_UDP(this);
    FUDP->OnAdvDataIn = [this](TObject* Sender) { UDPReceive(Sender); };
    FUDP->SetActive(true);

    FPollTimer = new TTimer(this);
    FPollTimer->SetInterval(2000);
    FPollTimer->OnTimer = [this](TObject* Sender) { PollTimerTimer(Sender); };

    FDefaultSpeedSwitch = 20;
    UpdateFSignFactors();
    // The link mode is still lmNone here, so these two writes only fill the table and the
    // test-parameter block. FControlActive is set true just before SetControlActive(false) so that
    // call starts from a different stored value. The queued refresh sets the first caption once
    // the timer runs.
    SetParam(qs0, 100);
    SetParam(qL0, 100);
    FControlActive = true;
    SetControlActive(false);
    RequestAction(paRefresh);
}

void TPressControlD::SetEnabled(bool Value)
{
    // Only a change reaches UpdateInterfaces, so writing the same value again queues no refresh.
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    UpdateInterfaces();
}

void TPressControlD::SetInterfaceUDPAllowed(bool Value)
{
    FInterfaceUDPAllowed = Value;
    UpdateInterfaces();
}

std::int32_t TPressControlD::PortVal() const
{
    return FUDP->GetLocalPort();
}

void TPressControlD::SetPortVal(std::int32_t Value)
{
    // Only the low 16 bits are kept: a value of 65537 binds port 1.
    FUDP->SetLocalPort(static_cast<std::uint16_t>(Value & 0xFFFF));
}

void TPressControlD::SetDestPort(std::uint16_t Value)
{
    if (Value == FDestPort)
        return;
    FDestPort = Value;
    FUDP->SetDestPort(Value);
}

std::string TPressControlD::UDPHostIP() const
{
    return FUDP->HostIP;
}

void TPressControlD::SetUDPHostIP(const std::string& Value)
{
    FUDP->HostIP = Value;
}

void TPressControlD::SetParameterPollingInterval(std::int32_t Value)
{
    FParameterPollingInterval = Value;
    // On the serial link the interval goes to the modem, and the UDP poll timer keeps its old
    // interval.
    if (FLinkMode == lmSerial) {
        FModem->SetPollInterval(Value);
        return;
    }
    // A negative interval stops the poll, as an interval of 0 does.
    FPollTimer->SetInterval(static_cast<std::uint32_t>(std::max<std::int32_t>(Value, 0)));
}

void TPressControlD::UpdateInterfaces()
{
    // Each link runs only while both its own allowance and Enabled are on.
    FModem->SetEnabled(FInterfaceSerialAllowed && FEnabled);
    FUDP->SetEnabled(FInterfaceUDPAllowed && FEnabled);
    RequestAction(paRefresh);
}

void TPressControlD::UDPReceive(TObject*)
{
    const std::uint8_t a = FUDP->Header[0];
    const std::uint8_t c = FUDP->Header[2];  // Header[1] carries nothing the control uses
    if (a == 0x81) {
        // Code 1 claims the UDP link the first time it arrives. It queues code 12 and a refresh,
        // switches the mode to lmUDP, turns the modem off, and adopts the sender as host when none
        // is set.
        if (c == 1 && FLinkMode != lmUDP) {
            RequestAction(paSendCode12);
            RequestAction(paRefresh);
            FLinkMode = lmUDP;
            FModem->SetEnabled(false);
            if (UDPHostIP().empty())
                SetUDPHostIP(FUDP->RemoteHost());
        }
        // Only codes 1 and 2 are decoded, but OnPressDataIn fires for every 0x81 message.
        if (c == 1 || c == 2)
            DecodeValues();
        if (TNotifyEvent handler = OnPressDataIn)
            handler(this);
    } else if (a == 0x82 && c == 0x0D) {
        // A reply too short for its integer and value is ignored rather than read past its end.
        if (FUDP->DataLength >= 8) {
            // Bytes 0 to 3 hold the value number and bytes 4 to 7 the value. The value is stored
            // straight into qSX, bypassing SetParam, so nothing is sent back.
            FReplyValueNr = static_cast<std::int32_t>(FUDP->GetDataLongWord(0));
            FQuantities[qSX] = FUDP->GetDataSingle(4);
        }
    }
}

void TPressControlD::DecodeValues()
{
    // While a received value is still being handled, a whole frame arriving here is dropped.
    if (FBusyReceiving)
        return;
    // Only values that lie whole inside the payload are taken; a short frame hands on the
    // leading values it holds and leaves the rest of the table as it was.
    const std::int32_t whole = std::min<std::int32_t>(QuantityCount, std::max(FUDP->DataLength, 0) / 4);
    for (std::int32_t n = 0; n < whole; ++n)
        ParamReceived(this, n, FUDP->GetDataSingle(4 * n));
}

void TPressControlD::RequestAction(std::uint32_t Bits)
{
    // Bits accumulate, so a request repeated before the timer fires still runs only once.
    FPendingActions |= Bits;
    FDeferTimer->SetEnabled(FPendingActions != 0);
}

void TPressControlD::DeferTimerTimer(TObject*)
{
    if (FPendingActions & paSendD) {
        FPendingActions &= ~paSendD;
        SendD();
    }
    if (FPendingActions & paSendCode12) {
        FPendingActions &= ~paSendCode12;
        FUDP->SendAdvData(0x00, 0x00, 0x0C, std::string());
    }
    if (FPendingActions & paRefresh) {
        FPendingActions &= ~paRefresh;
        Refresh();
    }
    // Bits set while the actions above ran keep the timer on for another round.
    FDeferTimer->SetEnabled(FPendingActions != 0);
}

void TPressControlD::Refresh()
{
    SetCaption(StateText());
    if (TNotifyEvent handler = OnStateCHanged)
        handler(this);
}

void TPressControlD::StateChanged(TObject*)
{
    RequestAction(paRefresh);
}

void TPressControlD::PollTimerTimer(TObject*)
{
    FUDP->SendAdvData(0x00, 0x00, 0x0B, PollText);
}

void TPressControlD::SendParamUDP(std::int32_t ParamNr)
{
    if (!IsQuantityNumber(ParamNr))
        return;
    // One byte for the quantity number, then its value as a little-endian single, sent under code
    // 3.
    std::string payload(1, static_cast<char>(ParamNr & 0xFF));
    AppendSingleLE(payload, FQuantities[ParamNr]);
    FUDP->SendAdvData(0x00, 0x00, 0x03, payload);
}

void TPressControlD::SendD()
{
    FUDP->SendAdvData(0x00, 0x00, 0x04, "d");
}

void TPressControlD::SendSXValue(std::int32_t Index, float Value)
{
    // A leading byte 1, then the index as a little-endian 32-bit word, then the value, sent under
    // header bytes 0x82 and 0x01 with code 0x0D.
    std::string message(1, '\x01');
    AppendUInt32LE(message, static_cast<std::uint32_t>(Index));
    AppendSingleLE(message, Value);
    FUDP->SendAdvBuffer(0x82, 0x01, 0x0D, message.data(), static_cast<std::uint16_t>(message.size()));
}
