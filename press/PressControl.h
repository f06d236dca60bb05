// The press control component: it owns the links to the press, keeps the table of the 20
// press quantities and decodes the press's status and flags words, takes the press's UDP
// messages, polls the press and sends the values handed back to it. Sends and the refresh
// run from a 1 ms deferred-action timer, never inside the receive handler.
#pragma once

#include <cstdint>
#include <string>

#include "links/udp/ZORB_UDP.h"
#include "platform/lcl/Controls.h"
#include "platform/lcl/Timer.h"
#include "press/PressTypes.h"
#include "press/Quantities.h"
#include "press/TestParameterBlock.h"

class TPressControlD : public TPanel {
public:
    // Payload of the poll message: a fixed text, the same in every poll.
    static constexpr const char* PollText = "0000";

    explicit TPressControlD(TComponent* AOwner);

    // --- Quantity table and received values ---------------------------------------------
    // One received value; a value that arrives while another is handled is dropped. A
    // number outside 0 to 19 is dropped as well.
    void ParamReceived(TObject* Sender, std::int32_t ParamNr, float Value);
    // 0.0 for a number outside the table.
    float GetQuantity(std::int32_t Index) const;
    std::string QuantityText(std::int32_t Index) const;
    std::string QuantityValueText(float Value, std::int32_t Index) const;
    void UpdateFSignFactors();

    bool IsPress() const { return FIsPress; }
    bool InvertSignF() const { return FInvertSignF; }
    bool InvertSigns() const { return FInvertSigns; }
    bool IsDrivingBack() const { return FIsDrivingBack; }
    TCrossheadPossible CrossheadPossible() const { return FCrossheadPossible; }
    TToolsDrivingMode ToolsDrivingMode() const { return FToolsDrivingMode; }
    bool RemoteControlable = false;
    bool IsInTest() const { return FIsInTest; }
    float SignFactorF() const { return FSignFactorF; }
    float SignFactors() const { return FSignFactors; }

    // Stored values of the drive and test triggers, as the last status word left them.
    bool DriveUp() const { return FDriveUp; }
    bool DriveDown() const { return FDriveDown; }
    bool DriveStop() const { return FDriveStop; }
    bool Test_Exit() const { return FTest_Exit; }

    TParamChangeEvent OnParamChanged;
    TNotifyEvent OnTestExit;

    // --- Links and UDP messages ---------------------------------------------------------
    // The press control's own switch for its links; it hides, and leaves alone, the
    // panel's enabled state as a control.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool InterfaceUDPAllowed() const { return FInterfaceUDPAllowed; }
    void SetInterfaceUDPAllowed(bool Value);
    // The UDP link's local port; a write binds the low 16 bits of the value.
    std::int32_t PortVal() const;
    void SetPortVal(std::int32_t Value);
    std::uint16_t DestPort() const { return FDestPort; }
    void SetDestPort(std::uint16_t Value);
    // The press address; kept apart from the UDP link's DestHost, which alone decides
    // where messages go.
    std::string UDPHostIP() const;
    void SetUDPHostIP(const std::string& Value);
    std::int32_t ParameterPollingInterval() const { return FParameterPollingInterval; }
    void SetParameterPollingInterval(std::int32_t Value);
    std::string StateText() const { return {}; }
    std::int32_t LinkMode() const { return FLinkMode; }
    std::int32_t ReplyValueNr() const { return FReplyValueNr; }

    TNotifyEvent OnStateCHanged;
    TNotifyEvent OnPressDataIn;

    // The value the companion program returned, to the press, whatever the link mode.
    void SendSXValue(std::int32_t Index, float Value);
    void SendParamUDP(std::int32_t ParamNr);
    void SendD();
    void RequestAction(std::uint32_t Bits);

    void UDPReceive(TObject* Sender);
    void StateChanged(TObject* Sender);
    void DeferTimerTimer(TObject* Sender);
    void PollTimerTimer(TObject* Sender);

    // The UDP link; the owner reads and writes its DestHost and reads its RemoteHost.
    TZORB_UDP* FUDP = nullptr;

    // --- Commands -----------------------------------------------------------------------
    // Writes one quantity and sends it over the active link. A number outside 0 to 19 is
    // ignored.
    void SetParam(std::int32_t ParamNr, float Value);
    void TestExited();

    std::int32_t Speed() const { return FSpeed; }
    void SetSpeed(std::int32_t Value);
    float ControlSpeed() const { return FControlSpeed; }
    void SetControlSpeed(float Value);
    bool ControlActive() const { return FControlActive; }
    void SetControlActive(bool Value);
    std::int32_t DefaultSpeedSwitch() const { return FDefaultSpeedSwitch; }
    void SetDefaultSpeedSwitch(std::int32_t Value);

    TNotifyEvent OnSetFZero;
    TNotifyEvent OnSetsZero;

    const TTestParameterBlock& TestParameters() const { return FTestParameters; }

private:
    void UpdateInterfaces();
    void DecodeValues();
    void DecodeStatusWord(float Value);
    void DecodeInfoFlags(float Value);
    void Refresh();
    // The serial link joins the component later; until then a frame for it goes nowhere.
    void SerialSendFrame(const std::string& Cmd, const std::string& Data);
    void SerialSetEnabled(bool Value);

    // Quantity table and received values
    TQuantityValues FQuantities{};
    bool FBusyReceiving = false;
    float FSignFactorF = 1.0f;
    float FSignFactors = 1.0f;
    bool FIsPress = false;
    bool FInvertSignF = false;
    bool FInvertSigns = false;
    bool FIsDrivingBack = false;
    TCrossheadPossible FCrossheadPossible = chpIsPossible;
    TToolsDrivingMode FToolsDrivingMode = tdmCloseUp;
    bool FIsInTest = false;
    bool FDriveUp = false;
    bool FDriveDown = false;
    bool FDriveStop = false;
    bool FTest_Exit = false;

    // Links and UDP messages
    std::int32_t FReplyValueNr = 0;
    std::uint16_t FDestPort = 0;
    bool FEnabled = false;
    std::int32_t FLinkMode = lmNone;
    TTimer* FDeferTimer = nullptr;
    std::uint32_t FPendingActions = 0;
    std::int32_t FParameterPollingInterval = 0;
    bool FInterfaceUDPAllowed = false;
    TTimer* FPollTimer = nullptr;

    // Commands
    std::int32_t FDefaultSpeedSwitch = 0;
    std::int32_t FSpeed = 0;
    float FControlSpeed = 0.0f;
    bool FControlActive = false;
    float FLastControlSpeed = 0.0f;
    std::int32_t FLastSpeed = 0;
    TTestParameterBlock FTestParameters;
};
