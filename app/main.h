// The main window of the relay: a bar across the top of the screen. Its creation handler
// builds the running system (press control, "PRESSBUF" channel, board core and GPIO inputs);
// its parameter handler relays every complete press set to the companion; its 100 ms timer
// starts and serves the receiver of the way back, shows the status captions and delivers the
// user messages. The configuration file, pairing and press update are read and run here too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/Message.h"
#include "app/ValuesLost.h"
#include "platform/lcl/Controls.h"
#include "platform/lcl/Process.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/SimpleIPCClient.h"
#include "platform/lcl/SimpleIPCServer.h"
#include "platform/lcl/Timer.h"
#include "press/Quantities.h"

class TPressControlD;
class TMyThread;
class TFastSystemCore;
class TSysfsGPIO;
class TRpiGPIOBoard;
class TForm_MeasDataCheck;

class TForm_Main : public TForm {
public:
    // Builds the stored design; the application object then runs FormCreate through OnCreate.
    explicit TForm_Main(TComponent* AOwner);
    ~TForm_Main() override;

    // Stored design, in the order of the window's published fields.
    TButton* Button1;
    TButton* Button_Sending;
    TButton* Button_SendNo;
    TButton* Button_MsgNo;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TSimpleIPCClient* SimpleIPCClient1;
    TSimpleIPCServer* SimpleIPCServer1;
    TTimer* Timer_Update;
    TTimer* Timer_TestUdp;
    TTimer* Timer_CheckRet;

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& CloseAction);
    void Button1Click(TObject* Sender);

    void PressParamChanged(TObject* Sender, std::int32_t ParamNr, float Value);
    void PressDataIn(TObject* Sender);
    void SendValues();
    void Timer_CheckRetTimer(TObject* Sender);
    void Timer_TestUdpTimer(TObject* Sender);
    void Timer_UpdateTimer(TObject* Sender);
    void ProcessReturnValue();
    std::uint8_t GetKeys();

    void ReadIni();
    void WriteIni();
    // Posts a user message into the mailbox; the next status tick shows it.
    void ShowMsg(const std::string& Text, std::int32_t TimeMs);

    // The fixed path whose existence shows the return channel and starts its receiver. It does
    // not follow the temporary-directory rule of the channels.
    static constexpr const char* ReturnFilePath = "/tmp/PRESSBUF_RET";
    // How long a values message may wait for room in a full pipe before the set is dropped.
    static constexpr int SendWaitMs = 20;

    TPressControlD* PressControl() const { return FPressControl; }
    TMyThread* Receiver() const { return FThread.get(); }
    TForm_MeasDataCheck* MeasDataCheck() const { return FMeasDataCheck; }
    const TQuantityValues& Values() const { return FValues; }
    const std::string& IniFile() const { return FIniFile; }
    // Values messages dropped in the whole run, because the companion did not read or the
    // channel refused them.
    std::uint64_t DroppedSets() const { return FDroppedSets; }
    const TValuesLost& ValuesLost() const { return FValuesLost; }
    const TMessageMailbox& Mailbox() const { return FMailbox; }
    bool PairingReset() const { return FPairingReset; }
    std::int32_t MinMB() const { return FMinMB; }
    std::int32_t MaxMB() const { return FMaxMB; }
    const TCommandLine& UpdateCmd() const { return FUpdateCmd; }

private:
    // Both ways out run it; the second call does nothing.
    void StopSequence();
    // The status, update and test timers of the window.
    void StopWindowTimers();
    // A start that cannot go on: stops the window's timers and frees what it has built.
    void DismantleStart();
    // With the update key held at start: posts what can be done and arms the update.
    void RequestUpdate();
    // Hands the mailbox to the message window, or, when nothing else is to be said, brings
    // the notice of lost values on it up to date.
    void DeliverMessages();

    std::string FIniFile;
    TCommandLine FUpdateCmd;
    // The mailbox's text and time (FMsgText, FMsgTime).
    TMessageMailbox FMailbox;
    std::int32_t FMsgHeader = 0;
    TPressControlD* FPressControl = nullptr;
    std::string FSendBuf;
    TQuantityValues FValues{};
    bool FPairingReset = false;
    TSysfsGPIO* FGPIO = nullptr;
    TFastSystemCore* FSystemCore = nullptr;
    TRpiGPIOBoard* FGPIOBoard = nullptr;
    std::int32_t FMinMB = 0;
    std::int32_t FMaxMB = 0;
    TForm_MeasDataCheck* FMeasDataCheck = nullptr;
    std::string FLine1;
    std::string FLine2;
    std::unique_ptr<TMyThread> FThread;
    bool FStopped = false;
    std::uint64_t FDroppedSets = 0;
    TValuesLost FValuesLost;
    // The notice of lost values that the message window shows, empty while it shows none (a
    // message of the start, the pairing or the update, or nothing).
    std::string FNoticeShown;
    bool FNoticeTimed = false;
};

extern TForm_Main* Form_Main;
