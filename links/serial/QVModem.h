// The serial command and file-transfer link to the press: framed four-letter commands over
// the serial device, one exchange at a time with a send queue, time-outs that offer the frame
// again without limit, the "PaHa" parameter exchange and file transfer in blocks. The
// component owns the port and both timers; frames, the exchange and reply data are pure code.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "links/serial/BufType.h"
#include "links/serial/ModemExchange.h"
#include "links/serial/SendQueue.h"
#include "links/serial/TransferFile.h"
#include "platform/lcl/Component.h"
#include "platform/lcl/Object.h"

class TTimer;
class TCustomSystemCore;
class TSysfsUART;

using TQVModemReceiveEvent =
    std::function<void(TObject* Sender, const std::string& Command, const std::string& Param)>;
using TFileReceiveEvent = std::function<void(TObject* Sender, const std::string& FileName)>;
using TCommandReceivedEvent =
    std::function<bool(TObject* Sender, const std::string& Command, const std::string& Param)>;
using TGetPortValEvent =
    std::function<void(TObject* Sender, std::uint16_t Mode, std::uint16_t Addr, std::uint16_t Value)>;

constexpr int ModemParamTableSize = 60;
// The single whose four bytes are all 7F: no write pending for that parameter.
extern const float NoValue;

class TQVModem : public TComponent {
public:
    static constexpr const char* DefaultPortName = "/dev/ttyAMA0";
    static constexpr std::uint32_t LinkTickMs = 100;

    // Opens the serial device; its open error ends construction.
    explicit TQVModem(TComponent* AOwner);
    ~TQVModem() override;

    // Published properties.
    std::string ConfigFileName;  // stored only
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    bool CheckCTS = false;  // stored only
    std::uint8_t ParamCount = 10;
    TParamChangeEvent OnParamChanged;
    TNotifyEvent OnStateChanged;
    TGetPortValEvent OnGetPortVal;
    TQVModemReceiveEvent OnReceive;
    TNotifyEvent OnFileFrontEndExit;  // never raised
    TFileReceiveEvent OnFileReceived;
    TCommandReceivedEvent OnCommandReceived;
    TNotifyEvent ONCTSClr;  // never raised
    const std::string& PortName() const { return FPortName; }
    // Another name closes the port and opens the new device; the open error reaches the writer.
    void SetPortName(const std::string& Value);
    TNotifyEvent OnConnect;
    TNotifyEvent OnConnectStateChanged;
    TNotifyEvent OnSendComplete;
    TNotifyEvent OnIORefresh;  // never raised
    std::int32_t TimeOutScale() const { return FExchange.TimeOutScale; }
    void SetTimeOutScale(std::int32_t Value) { FExchange.TimeOutScale = Value; }
    TNotifyEvent OnHalt;

    // Not published.
    TNotifyEvent OnDirReceived;
    bool FHaltWhenDone = false;
    bool FHaltWhenIdle = false;

    // Commands.
    void SendFrame(const std::string& Cmd, const void* Data, std::int32_t Len, bool Replace, bool AtFront);
    void SendCommand(const std::string& Cmd, const std::string& Param, bool Replace, bool AtFront);
    void SetParam(std::uint8_t Index, float Value);
    void SetPollInterval(std::int32_t Interval);
    void SendParams();
    void SendHalt();
    void ReceiveFile(const std::string& RemoteName, const std::string& LocalName);
    void SendFile(const std::string& LocalName, const std::string& RemoteName);

    // State readable from outside.
    bool Connected() const { return FConnected; }
    const std::string& StateText() const { return FStateText; }
    std::uint8_t LinkState() const { return FExchange.LinkState(); }
    bool TimeOutArmed() const { return FExchange.Waiting(); }
    // The frame being offered or sent, whole, exactly as it goes to the press.
    const BufType& TxFrame() const { return FTxFrame; }
    const std::array<float, ModemParamTableSize>& ParamValues() const { return FParamValues; }
    const std::array<float, ModemParamTableSize>& PendingValues() const { return FPendingValues; }
    const std::vector<std::string>& DirList() const { return FDirList; }
    const std::string& GeDiText() const { return FGeDiText; }
    std::int32_t SendQueueCount() const { return FSendQueue.Count(); }
    std::int32_t JobCount() const { return static_cast<std::int32_t>(FJobQueue.size()); }
    std::uint8_t RecvState() const { return FRecvState; }
    std::uint8_t SendState() const { return FSendState; }
    std::uint16_t BlocksLeft() const { return FBlocksLeft; }
    int RecvIOResult() const { return FRecvIOResult; }
    bool HasPort() const { return FUART != nullptr; }
    TTimer* LinkTimer() const { return FLinkTimer; }
    TTimer* ParamTimer() const { return FParamTimer; }

protected:
    // Runs after a reply has passed its checks, with its data in FRxData and FRxParam; true
    // when one of the component's handlers (or OnCommandReceived) took it.
    bool HandleCommand(const std::string& Cmd);
    void SetConnected(bool Value);
    void DoHalt();

private:
    // Which transfer's request the exchange now ending carried: only the reply to that
    // request moves the transfer on.
    enum class TTransferStep : std::uint8_t { None, Receive, Send };

    struct TFileJob {
        char Letter;  // 'R' receive, anything else send
        std::string First;
        std::string Second;
    };

    // Exchange.
    void SendRequest();
    void LinkTimerTimer(TObject* Sender);
    void ProcessFrame();
    void FrameDone();
    void TimeOutExpired();
    void SetStateText(const std::string& Msg);

    // Commands.
    void ParamTimerTimer(TObject* Sender);
    void HandleSDir();
    void HandlePaHa();
    void HandleGeDi();
    void HandleGePo();
    void HandleTRST();

    // File transfer.
    void HandleInFR();
    void HandleReFi();
    void HandleClFR();
    void HandleClFT();
    void RequestNextBlock();
    void ProcessJobQueue();
    void DoFileReceived();
    void EndFailedReceive();
    void FeedByte(std::uint8_t B);
    TTransferStep RequestInTxFrame() const;
    void SendRecvRequest(const std::string& Cmd, const std::string& Data);
    void RepeatRequest(TTransferStep Step);
    bool TakeReceiveAnswer(const char* Cmd);

    bool FEnabled = false;
    bool FConnected = false;
    std::string FPortName;
    std::string FStateText;

    TModemExchange FExchange;
    BufType FTxFrame;
    BufType FRxData;
    std::string FRxParam;
    TModemSendQueue FSendQueue;

    std::array<float, ModemParamTableSize> FPendingValues{};
    std::array<float, ModemParamTableSize> FParamValues{};
    std::vector<std::string> FDirList;
    std::string FGeDiText;

    TTransferStep FAnswering = TTransferStep::None;
    std::uint8_t FRecvState = 0;
    std::uint16_t FBlocksLeft = 0;
    TTransferFile FRecvFile;
    int FRecvIOResult = 0;
    std::string FRecvRemoteName;
    std::string FRecvLocalName;
    std::string FRecvRequestCmd;  // the receive's request now with the link, and its data
    std::string FRecvRequestData;
    std::uint8_t FSendState = 0;
    std::string FSendLocalName;
    std::string FSendRemoteName;
    std::deque<TFileJob> FJobQueue;

    std::unique_ptr<TCustomSystemCore> FSystemCore;
    std::unique_ptr<TSysfsUART> FUART;
    TTimer* FLinkTimer = nullptr;
    TTimer* FParamTimer = nullptr;
};
