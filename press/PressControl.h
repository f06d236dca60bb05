// The press control component: it owns the links to the press (UDP and serial), keeps the
// table of the 20 press quantities and decodes the press's status and flags words, takes the
// press's UDP messages, polls the press, sends the values handed back to it and issues the
// drive, test, speed, force and calibration commands over the link its link mode selects.
// Sends and the refresh run from a 1 ms deferred-action timer, never inside the receive handler.
#pragma once

#include <cstdint>
#include <string>

#include "links/serial/QVModem.h"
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

    // --- Serial side ----------------------------------------------------------------------
    // The serial link, created with the device "/dev/ttyAMA0" open and switched off; a
    // missing device makes construction fail.
    TQVModem* FModem = nullptr;
    bool InterfaceSerialAllowed() const { return FInterfaceSerialAllowed; }
    void SetInterfaceSerialAllowed(bool Value);
    // The device last written here (empty at start); a write reopens the serial link on it
    // unless it is already open there, and raises the open error to the writer.
    const std::string& SerialPort() const { return FSerialPort; }
    void SetSerialPort(const std::string& Value);
    bool Connected() const { return FModem->Connected(); }
    TNotifyEvent OnConnectStateChanged;  // never raised

    // --- Commands -----------------------------------------------------------------------
    // Commands travel as quantity 0. The trigger properties issue their command when True is
    // written after False; writing the stored value again does nothing.

    // Writes one quantity and sends it over the active link. A number outside 0 to 19 is
    // ignored.
    void SetParam(std::int32_t ParamNr, float Value);
    void TestExited();

    void DoDriveUp();
    void DoDriveDown();
    void DoDriveStop();
    void DoDriveOpenTools();
    void DoDriveCloseTools();
    void DoStartTest();
    void DoExitTest();
    void DoPause();
    void DoExitPause();
    void DoYieldPoint();
    void DoPerformHysterese();
    void DoSetFZero();
    void DoSetsZero();
    // One single with a four-letter command on the serial link, or as the UDP message of
    // code Code (its low 8 bits); nothing without a link.
    void SendValueCommand(const std::string& Cmd, std::int32_t Code, float Value);

    float Q_F() const { return FQuantities[qF]; }
    float Q_s() const { return FQuantities[qs]; }
    float Q_R() const { return FQuantities[qR]; }
    float Q_A() const { return FQuantities[qA]; }
    float Q_VR() const { return FQuantities[qVR]; }
    float Q_VA() const { return FQuantities[qVA]; }
    float Q_L0() const { return FQuantities[qL0]; }
    float Q_S0() const { return FQuantities[qs0]; }
    float Q_V() const { return FQuantities[qv]; }
    float Q_SX() const { return FQuantities[qSX]; }
    void SetQ_SX(float Value) { SetParam(qSX, Value); }
    // The numbers of the first and the last entry of the quantity table.
    std::int32_t FirstQuantity() const { return 0; }
    std::int32_t LastQuantity() const { return QuantityCount - 1; }

    TCrossheadState CrossheadState() const { return FCrossheadState; }
    void SetCrossheadState(TCrossheadState Value) { FCrossheadState = Value; }
    std::int32_t DefaultSpeedSwitch() const { return FDefaultSpeedSwitch; }
    void SetDefaultSpeedSwitch(std::int32_t Value);

    std::int32_t Speed() const { return FSpeed; }
    void SetSpeed(std::int32_t Value);
    float ControlSpeed() const { return FControlSpeed; }
    void SetControlSpeed(float Value);
    bool ControlActive() const { return FControlActive; }
    void SetControlActive(bool Value);

    // Trigger properties; the getters of DriveUp, DriveDown, DriveStop and Test_Exit stand
    // with the received values above, since the status word sets them too.
    void SetDriveUp(bool Value);
    void SetDriveDown(bool Value);
    bool DriveCloseTools() const { return FDriveCloseTools; }
    void SetDriveCloseTools(bool Value);
    bool DriveOpenTools() const { return FDriveOpenTools; }
    void SetDriveOpenTools(bool Value);
    void SetDriveStop(bool Value);
    bool Test_TransferTestParameter() const { return FTest_TransferTestParameter; }
    void SetTest_TransferTestParameter(bool Value);
    bool Test_StartTest() const { return FTest_StartTest; }
    void SetTest_StartTest(bool Value);
    bool Test_Pause() const { return FTest_Pause; }
    void SetTest_Pause(bool Value);
    bool Test_ExitPause() const { return FTest_ExitPause; }
    void SetTest_ExitPause(bool Value);
    bool Test_PerformHysterese() const { return FTest_PerformHysterese; }
    void SetTest_PerformHysterese(bool Value);
    bool Test_IsYieldPoint() const { return FTest_IsYieldPoint; }
    void SetTest_IsYieldPoint(bool Value);
    void SetTest_Exit(bool Value);
    bool S_Zero() const { return FS_Zero; }
    void SetS_Zero(bool Value);
    bool F_Zero() const { return FF_Zero; }
    void SetF_Zero(bool Value);

    // Force supervision and the two-point force calibration.
    float SuperviseForce() const { return FSuperviseForce; }
    void SetSuperviseForce(float Value);
    // Sends every write other than 0.0 and keeps reading 0.0.
    float CalibrateForce() const { return FCalibrateForce; }
    void SetCalibrateForce(float Value);
    // Send on every write of True and keep reading False.
    bool CalibrateSetFirstForce() const { return FCalibrateSetFirstForce; }
    void SetCalibrateSetFirstForce(bool Value);
    bool CalibrateSetSecondPoint() const { return FCalibrateSetSecondPoint; }
    void SetCalibrateSetSecondPoint(bool Value);

    TNotifyEvent OnDriveClose;
    TNotifyEvent OnDriveUp;
    TNotifyEvent OnDriveStop;
    TNotifyEvent OnDriveOpen;
    TNotifyEvent OnDriveDown;
    TNotifyEvent OnSetsZero;
    TNotifyEvent OnSetFZero;

    // --- Test-parameter block ------------------------------------------------------------
    // Plain stores into the block unless noted; pairs of names share one field.
    float Test_ExitF() const { return FTestParameters.Single(TTestParameterBlock::OffsetExit_F); }
    void SetTest_ExitF(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetExit_F, Value); }
    float Test_Exits() const { return FTestParameters.Single(TTestParameterBlock::OffsetExit_s); }
    void SetTest_Exits(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetExit_s, Value); }
    float Test_Exit_s() const { return Test_Exits(); }
    void SetTest_Exit_s(float Value) { SetTest_Exits(Value); }
    float Test_Exit_F() const { return Test_ExitF(); }
    void SetTest_Exit_F(float Value) { SetTest_ExitF(Value); }
    bool Test_Exit_Break() const { return FTestParameters.Bool(TTestParameterBlock::OffsetExit_Break); }
    void SetTest_Exit_Break(bool Value) { FTestParameters.SetBool(TTestParameterBlock::OffsetExit_Break, Value); }
    bool Test_SetFZero() const { return Test_SetF0(); }
    void SetTest_SetFZero(bool Value) { SetTest_SetF0(Value); }
    // The range of the travel zeroing; a write also switches the zeroing on for a range
    // other than 0.0 and off for 0.0.
    float Test_SetsZero() const { return Test_SetS0Range(); }
    void SetTest_SetsZero(float Value);
    bool Test_RecordDriveBack() const { return FTestParameters.Bool(TTestParameterBlock::OffsetRecordDriveBack); }
    void SetTest_RecordDriveBack(bool Value) { FTestParameters.SetBool(TTestParameterBlock::OffsetRecordDriveBack, Value); }
    // Also derives the drive status at the start of the test from the tools' closing
    // direction and the crosshead.
    TTestDriveMode Test_DriveMode() const { return FTestDriveMode; }
    void SetTest_DriveMode(TTestDriveMode Value);
    float Test_VRSetPoint() const { return FTestParameters.Single(TTestParameterBlock::OffsetVRSetPoint); }
    void SetTest_VRSetPoint(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetVRSetPoint, Value); }
    float Test_VKSetPoint() const { return FTestParameters.Single(TTestParameterBlock::OffsetVKSetPoint); }
    void SetTest_VKSetPoint(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetVKSetPoint, Value); }
    // The speed set point in %/min, converted with the L0 of the quantity table (not the
    // block's). Reads 0.0 while that L0 is 0.
    float Test_VASetPoint() const;
    void SetTest_VASetPoint(float Value);
    TTestControlMode Test_ControlMode() const
    {
        return static_cast<TTestControlMode>(FTestParameters.Int32(TTestParameterBlock::OffsetControlMode));
    }
    void SetTest_ControlMode(TTestControlMode Value) { FTestParameters.SetInt32(TTestParameterBlock::OffsetControlMode, Value); }
    float Test_S0() const { return FTestParameters.Single(TTestParameterBlock::OffsetS0); }
    void SetTest_S0(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetS0, Value); }
    float Test_L0() const { return FTestParameters.Single(TTestParameterBlock::OffsetL0); }
    void SetTest_L0(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetL0, Value); }
    float Test_DriveBackSpeed() const { return FTestParameters.Single(TTestParameterBlock::OffsetDriveBackSpeed); }
    void SetTest_DriveBackSpeed(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetDriveBackSpeed, Value); }
    bool Test_SetF0() const { return FTestParameters.Bool(TTestParameterBlock::OffsetSetF0); }
    void SetTest_SetF0(bool Value) { FTestParameters.SetBool(TTestParameterBlock::OffsetSetF0, Value); }
    bool Test_Sets0() const { return FTestParameters.Bool(TTestParameterBlock::OffsetSets0); }
    void SetTest_Sets0(bool Value) { FTestParameters.SetBool(TTestParameterBlock::OffsetSets0, Value); }
    float Test_SetS0Range() const { return FTestParameters.Single(TTestParameterBlock::OffsetSetS0Range); }
    void SetTest_SetS0Range(float Value) { FTestParameters.SetSingle(TTestParameterBlock::OffsetSetS0Range, Value); }
    TDriveStatus Test_StartDriveStatus() const
    {
        return static_cast<TDriveStatus>(FTestParameters.Int32(TTestParameterBlock::OffsetStartDriveStatus));
    }
    void SetTest_StartDriveStatus(TDriveStatus Value)
    {
        FTestParameters.SetInt32(TTestParameterBlock::OffsetStartDriveStatus, Value);
    }
    TDriveBackSTate Test_DriveBack() const
    {
        return static_cast<TDriveBackSTate>(FTestParameters.Int32(TTestParameterBlock::OffsetDriveBack));
    }
    void SetTest_DriveBack(TDriveBackSTate Value) { FTestParameters.SetInt32(TTestParameterBlock::OffsetDriveBack, Value); }

    // Sends the block as it stands: "SeTP" on the serial link, the UDP message of code 5.
    void TransferTestParameter();
    const TTestParameterBlock& TestParameters() const { return FTestParameters; }

protected:
    // Only the receive handler selects a link mode; derived classes (tests) may set one.
    std::int32_t FLinkMode = lmNone;

private:
    void UpdateInterfaces();
    void DecodeValues();
    void DecodeStatusWord(float Value);
    void DecodeInfoFlags(float Value);
    void Refresh();
    void CreateSerialLink();
    // Serial frames from the commands go ahead of every waiting frame and never replace one.
    void SerialSendFrame(const std::string& Cmd, const std::string& Data);
    void SerialSetParam(std::int32_t ParamNr, float Value);
    // Writes a trigger: a write of the stored value does nothing; otherwise the command runs
    // on True, before or after the value is stored.
    enum class TTriggerOrder { ActThenStore, StoreThenAct };
    void WriteTrigger(bool& Stored, bool Value, TTriggerOrder Order, void (TPressControlD::*Action)());
    void DoBitCommand(std::int64_t Bit);
    void DriveTools(bool Close);
    void ReapplySpeedMode();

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
    TTimer* FDeferTimer = nullptr;
    std::uint32_t FPendingActions = 0;
    std::int32_t FParameterPollingInterval = 0;
    bool FInterfaceUDPAllowed = false;
    TTimer* FPollTimer = nullptr;

    // Serial side
    std::string FSerialPort;
    bool FInterfaceSerialAllowed = false;

    // Test-parameter block
    TTestDriveMode FTestDriveMode = tdmManual;
    TTestParameterBlock FTestParameters;

    // Commands
    TCrossheadState FCrossheadState = chsHasCrossHead;
    std::int32_t FDefaultSpeedSwitch = 0;
    std::int32_t FSpeed = 0;
    bool FDriveOpenTools = false;
    bool FDriveCloseTools = false;
    bool FTest_StartTest = false;
    bool FTest_Pause = false;
    bool FTest_ExitPause = false;
    bool FTest_IsYieldPoint = false;
    bool FTest_PerformHysterese = false;
    bool FTest_TransferTestParameter = false;
    bool FF_Zero = false;
    bool FS_Zero = false;
    float FControlSpeed = 0.0f;
    bool FControlActive = false;
    float FLastControlSpeed = 0.0f;
    std::int32_t FLastSpeed = 0;
    std::int32_t FToolsDirection = 0;
    float FSuperviseForce = 0.0f;
    bool FCalibrateSetSecondPoint = false;
    bool FCalibrateSetFirstForce = false;
    float FCalibrateForce = 0.0f;
};
