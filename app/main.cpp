#include "app/main.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "app/Config.h"
#include "app/MyThread.h"
#include "app/Update.h"
#include "app/gpio.h"
#include "common/CommonUtils.h"
#include "measdata/MeasDataCheck.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/ErrorOutput.h"
#include "platform/lcl/Scheduler.h"
#include "platform/pxl/FastSystemCore.h"
#include "platform/pxl/SysfsGPIO.h"
#include "press/PressControl.h"

static_assert(std::numeric_limits<float>::is_iec559, "values messages carry IEEE-754 singles");

TForm_Main* Form_Main = nullptr;

namespace {

TButton* DesignButton(TForm_Main* Form, const char* Name, int Left, int Top, int Width, int Height,
                      const char* Caption)
{
    auto* b = new TButton(Form);
    b->Name = Name;
    b->SetParent(Form);
    b->SetBounds(Left, Top, Width, Height);
    b->SetCaption(Caption);
    return b;
}

TLabel* DesignLabel(TForm_Main* Form, const char* Name, int Left, int Top, int Width, const char* Caption)
{
    auto* l = new TLabel(Form);
    l->Name = Name;
    l->SetParent(Form);
    l->SetAutoSize(false);
    l->SetBounds(Left, Top, Width, 18);
    l->SetCaption(Caption);
    l->Font().SetHeight(-13);
    return l;
}

TTimer* DesignTimer(TForm_Main* Form, const char* Name, bool Enabled, std::uint32_t Interval)
{
    auto* t = new TTimer(Form);
    t->Name = Name;
    t->SetEnabled(Enabled);
    t->SetInterval(Interval);
    return t;
}

// "A file exists" as the class library means it: anything at the path but a directory.
bool FileExists(const char* Path)
{
    struct stat st {};
    return stat(Path, &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string ExtractFilePath(const std::string& Path)
{
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

void AppendSingle(std::string& S, float Value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        S += static_cast<char>(bits >> (8 * i));
}

// The board's system core, GPIO object and GPIO board stay for the whole process, past the
// window: pins exported at start stay exported and the SPI lines stay outputs.
template <class T>
T* HoldForTheRun(T* Object)
{
    static std::vector<std::unique_ptr<TObject>> held;
    held.emplace_back(Object);
    return Object;
}

// Runs one step of the stop sequence; an error goes to the report and the next step still runs.
template <class F>
void StopStep(F&& Step)
{
    try {
        Step();
    } catch (const std::exception& e) {
        ReportException(e.what());
    }
}

}  // namespace

TForm_Main::TForm_Main(TComponent* AOwner) : TForm(AOwner)
{
    Name = "Form_Main";
    SetBounds(35, 141, 1220, 44);
    SetAlign(alTop);
    SetBorderStyle(bsDialog);
    SetCaption("BRISOLEX");
    SetFormStyle(fsSystemStayOnTop);

    Button1 = DesignButton(this, "Button1", 0, 0, 16, 11, "Button1");
    Button_Sending = DesignButton(this, "Button_Sending", 24, 11, 59, 11, "Sending");
    Button_Sending->SetVisible(false);
    Button_SendNo = DesignButton(this, "Button_SendNo", 24, 22, 59, 11, "SendNo");
    Button_MsgNo = DesignButton(this, "Button_MsgNo", 24, 32, 59, 11, "Msg-No");
    Label1 = DesignLabel(this, "Label1", 120, 0, 1056, "Label1");
    Label2 = DesignLabel(this, "Label2", 120, 24, 874, "Label2");
    Label3 = DesignLabel(this, "Label3", 1128, 24, 86, "No SX Val");
    SimpleIPCClient1 = new TSimpleIPCClient(this);
    SimpleIPCClient1->Name = "SimpleIPCClient1";
    SimpleIPCServer1 = new TSimpleIPCServer(this);
    SimpleIPCServer1->Name = "SimpleIPCServer1";
    SimpleIPCServer1->SetGlobal(true);
    Timer_Update = DesignTimer(this, "Timer_Update", false, 20000);
    Timer_TestUdp = DesignTimer(this, "Timer_TestUdp", false, 1000);
    Timer_CheckRet = DesignTimer(this, "Timer_CheckRet", true, 100);

    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Timer_Update->OnTimer = [this](TObject* Sender) { Timer_UpdateTimer(Sender); };
    Timer_TestUdp->OnTimer = [this](TObject* Sender) { Timer_TestUdpTimer(Sender); };
    Timer_CheckRet->OnTimer = [this](TObject* Sender) { Timer_CheckRetTimer(Sender); };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& CloseAction) { FormClose(Sender, CloseAction); };
}

TForm_Main::~TForm_Main()
{
    // The receiver must be gone before the window's components are: it never outlives the
    // stop sequence, and a window released without one (a failed start) has none running.
    FThread.reset();
    if (Form_Main == this)
        Form_Main = nullptr;
}

void TForm_Main::FormCreate(TObject*)
{
    SetCaption(Caption() + " " + GetFileVersion());
    FIniFile = ExtractFilePath(Application->ExeName()) + "BRISOLEX.INI";
    FMinMB = 4000;
    FMaxMB = 12000;

    try {
        FPressControl = new TPressControlD(this);
        FPressControl->SetEnabled(false);
        FPressControl->SetParent(this);
        FPressControl->SetBounds(20, 1, 100, 10);
        FPressControl->SetUDPHostIP("");
        FPressControl->SetDestPort(2233);
        FPressControl->SetPortVal(2233);
        FPressControl->OnParamChanged = [this](TObject* Sender, std::int32_t ParamNr, float Value) {
            PressParamChanged(Sender, ParamNr, Value);
        };
        FPressControl->OnPressDataIn = [this](TObject* Sender) { PressDataIn(Sender); };
        FPressControl->SetInterfaceUDPAllowed(true);
        FPressControl->SetEnabled(true);

        SimpleIPCServer1->SetServerID("PRESSBUF");
        SimpleIPCServer1->StartServer();
        SimpleIPCClient1->SetServerID("PRESSBUF");
        try {
            SimpleIPCClient1->Connect();
        } catch (const std::exception&) {
            Label1->SetCaption("IPC fehlt");
            // A report of the server's stop below runs a loop: nothing may tick there on the
            // objects the start will not build, nor poll or relay the press. The press control
            // stays, switched off: this process may be short of descriptors, which freeing it
            // does not need but a checked build's type checks do.
            StopWindowTimers();
            FPressControl->SetEnabled(false);
            CurrentScheduler().Sleep(5000);
            StopSequence();
            std::exit(0);
        }
        FMsgHeader = 1;

        SetBounds(1, 1, Screen->Width(), Height());
        FSystemCore = HoldForTheRun(new TFastSystemCore());
        FGPIO = HoldForTheRun(new TSysfsGPIO("/sys/class/gpio"));
        FGPIO->SetPinMode(27, pmInput);
        FGPIO->SetPinMode(18, pmInput);
        FGPIO->SetPinMode(17, pmInput);

        if (!FileExists(FIniFile.c_str()))
            WriteIni();
        if ((GetKeys() & 1) == 0) {
            FPairingReset = true;
            const TUserMessage m = PairingResetMessage();
            ShowMsg(m.Text, m.TimeMs);
        } else {
            ReadIni();
        }
        if ((GetKeys() & 4) == 0)
            RequestUpdate();

        FGPIOBoard = HoldForTheRun(new TRpiGPIOBoard(FSystemCore, FGPIO));
        FGPIOBoard->WriteBytes(128, 128, 128, 128);

        FMeasDataCheck = new TForm_MeasDataCheck(this);
        FMeasDataCheck->CheckFolder(ExtractFilePath(Application->ExeName()) + "test/", FMinMB, FMaxMB);
    } catch (...) {
        // A failed start ends the program; the channel that was started must not stay behind.
        DismantleStart();
        StopSequence();
        throw;
    }
}

void TForm_Main::StopWindowTimers()
{
    Timer_CheckRet->SetEnabled(false);
    Timer_Update->SetEnabled(false);
    Timer_TestUdp->SetEnabled(false);
}

void TForm_Main::DismantleStart()
{
    // Nothing may run on half-built objects while an error report holds the program: the
    // window's timers stop, and what ticks on its own goes.
    StopWindowTimers();
    delete FPressControl;
    FPressControl = nullptr;
    delete FMeasDataCheck;
    FMeasDataCheck = nullptr;
}

void TForm_Main::StopSequence()
{
    if (FStopped)
        return;
    FStopped = true;
    // While a step's error is reported, the status timer must not start a receiver that the
    // sequence has stopped already, nor the update start its run; the test timer, which
    // nothing switches on, goes with them.
    StopWindowTimers();
    StopStep([this] {
        if (SimpleIPCServer1->Active())
            SimpleIPCServer1->StopServer();
    });
    StopStep([this] { SimpleIPCClient1->Disconnect(); });
    StopStep([this] {
        if (FThread) {
            FThread->Stop();
            FThread.reset();
        }
    });
    if (const auto cost = FValuesLost.RunEnds())
        WriteErrorLine(*cost);
}

void TForm_Main::FormClose(TObject*, TCloseAction&)
{
    StopSequence();
}

void TForm_Main::Button1Click(TObject*)
{
    StopSequence();
    Application->Terminate();
}

void TForm_Main::PressParamChanged(TObject*, std::int32_t ParamNr, float)
{
    // The press control raises quantities 0 to 19 only; anything else has no slot.
    if (ParamNr < 0 || ParamNr >= static_cast<std::int32_t>(FValues.size()))
        return;
    const std::string& dest = FPressControl->FUDP->DestHost;
    if (!dest.empty() && FPressControl->FUDP->RemoteHost() != dest)
        return;
    if (ParamNr != 4)
        FValues[static_cast<std::size_t>(ParamNr)] = FPressControl->GetQuantity(ParamNr);
    // Built in place: the lines keep their room from one set to the next, so the twenty
    // quantities of a set cost no allocation of their own on the way to the send.
    const std::string text = FPressControl->QuantityText(ParamNr);
    if (ParamNr == 0)
        FLine1.assign(dest).append("   ").append(text);
    else if (ParamNr < 10)
        FLine1.append("   ").append(text);
    else if (ParamNr == 10)
        FLine2.assign(text);
    else
        FLine2.append("   ").append(text);
    if (ParamNr == 19) {
        Label1->SetCaption(FLine1);
        Label2->SetCaption(FLine2);
        SendValues();
    }
}

void TForm_Main::ReadIni()
{
    const TRelayConfig c = ReadRelayConfig(FIniFile);
    FPressControl->SetUDPHostIP(c.PressIP);
    FMinMB = c.MinMB;
    FMaxMB = c.MaxMB;
    FPressControl->FUDP->DestHost = FPressControl->UDPHostIP();
    const TUserMessage m = WaitingMessage(FPressControl->UDPHostIP());
    ShowMsg(m.Text, m.TimeMs);
}

void TForm_Main::WriteIni()
{
    WriteRelayConfig(FIniFile, {FPressControl->UDPHostIP(), FMinMB, FMaxMB});
}

void TForm_Main::PressDataIn(TObject*)
{
    if (!FPairingReset)
        return;
    // A full or failing card must not cost the run: the pairing holds until the next start
    // whether or not it is saved, and is neither left pending nor saved again at every set.
    // The file stays as it was, and the operator is told.
    TUserMessage m = PairedMessage(FPressControl->UDPHostIP());
    try {
        WriteIni();
    } catch (const std::exception& e) {
        // The bar shows the reason only; the whole text, path and all, goes to the output.
        WriteErrorLine(std::string("Pairing not saved: ") + e.what());
        m = UnsavedPairingMessage(FIniFile, e);
    }
    FPressControl->FUDP->DestHost = FPressControl->UDPHostIP();
    FPairingReset = false;
    ShowMsg(m.Text, m.TimeMs);
}

void TForm_Main::RequestUpdate()
{
    const TPressUpdatePlace place = PressUpdatePlace();
    const std::string address = FPressControl->UDPHostIP();
    const TUpdateRequest request = RequestPressUpdate(place, address);
    ShowMsg(request.Message.Text, request.Message.TimeMs);
    if (!request.Armed)
        return;
    FUpdateCmd = PressUpdateCommand(place, address);
    Timer_Update->SetEnabled(true);
}

void TForm_Main::ShowMsg(const std::string& Text, std::int32_t TimeMs)
{
    FMailbox.ShowMsg(Text, TimeMs);
}

void TForm_Main::SendValues()
{
    FSendBuf.clear();
    for (float v : FValues)
        AppendSingle(FSendBuf, v);
    // A companion that stopped reading must not hold the GUI thread: a full pipe is waited for
    // briefly, and after a dropped set not at all until a set goes in again.
    SimpleIPCClient1->SetSendTimeoutMs(FValuesLost.Dropping() ? 0 : SendWaitMs);
    // The operator loses the test's values: the output hears why when the dropping begins and
    // when its reason changes, and the status timer keeps the bar's notice up to date.
    const auto dropped = [this](const std::exception* Refusal) {
        ++FDroppedSets;
        if (FValuesLost.SetDropped(Refusal))
            WriteErrorLine(ValuesLostReport(Refusal, SimpleIPCClient1->FifoPath()));
    };
    try {
        if (!SimpleIPCClient1->TrySendMessage(FMsgHeader, FSendBuf)) {
            dropped(nullptr);
            return;
        }
    } catch (const std::exception& e) {
        // A set the channel refuses is dropped like one that finds the pipe full, and the
        // press is still heard.
        dropped(&e);
        return;
    }
    if (const auto ended = FValuesLost.SetSent())
        WriteErrorLine(*ended);
}

void TForm_Main::ProcessReturnValue()
{
    std::int32_t index = 0;
    float value = 0.0f;
    if (!FThread || !FThread->TakePair(index, value))
        return;
    FPressControl->SendSXValue(index, value);
    Label3->SetCaption(FPressControl->QuantityValueText(value, 4));
    FValues[4] = value;
}

void TForm_Main::Timer_CheckRetTimer(TObject*)
{
    const bool running = FThread && FThread->Running();
    const bool shown = FileExists(ReturnFilePath);
    Button_Sending->SetVisible(shown);
    bool attempted = false;
    // A receiver is started once per run: one that has ended is not replaced.
    if (shown && !running && !FThread) {
        attempted = true;
        try {
            FThread = std::make_unique<TMyThread>();
            Button_Sending->SetCaption("activ");
        } catch (const std::exception&) {
            Button_Sending->SetCaption("except");
        }
    }
    if (!attempted) {
        if (running)
            ProcessReturnValue();
        else
            Button_Sending->SetCaption("not activ");
    }
    if (FThread)
        Button_SendNo->SetCaption("Rec:" + std::to_string(FThread->Count()));
    Button_MsgNo->SetCaption("Keys:" + std::to_string(GetKeys()));
    // A message posted before the message window exists waits for it.
    if (Form_Message)
        DeliverMessages();
}

void TForm_Main::DeliverMessages()
{
    if (!Form_Message->Visible() && !FNoticeShown.empty()) {
        // Only its countdown hides the window: a cost shown is told once it has run out.
        if (FNoticeTimed)
            FValuesLost.CostTold();
        FNoticeShown.clear();
    }
    if (!FMailbox.Text().empty()) {
        // What the start, the pairing or the update says takes the window from a notice as
        // from a hidden window, with its whole time; the notice comes back after it.
        if (!FNoticeShown.empty()) {
            Form_Message->Timer1->SetEnabled(false);
            FNoticeShown.clear();
        }
        FMailbox.Deliver([](const std::string& Text, std::int32_t TimeMs) { Form_Message->ShowMsg(Text, TimeMs); });
        return;
    }
    // Never over a message of the start, the pairing or the update, nor cutting it short; among
    // the notices, what holds now replaces at once what held before.
    if (Form_Message->Visible() && FNoticeShown.empty())
        return;
    const auto notice = FValuesLost.Notice();
    if (!notice || notice->Text == FNoticeShown)
        return;
    // A fresh countdown: a cost notice gets its whole time even when it replaces another.
    Form_Message->Timer1->SetEnabled(false);
    FNoticeShown = notice->Text;
    FNoticeTimed = notice->TimeMs > 0;
    Form_Message->ShowMsg(notice->Text, notice->TimeMs);
}

void TForm_Main::Timer_TestUdpTimer(TObject*)
{
    std::int32_t index = 0;
    float value = 0.0f;
    if (FThread && FThread->LastPair(index, value))
        FPressControl->SendSXValue(index, value);
}

void TForm_Main::Timer_UpdateTimer(TObject*)
{
    // The GUI thread waits here until the script has ended, however long that takes.
    if (RunPressUpdate(PressUpdatePlace(), FUpdateCmd))
        SetCaption(Caption() + PressUpdatedCaption);
    const TUserMessage m = UpdateFinishedMessage(FPressControl->UDPHostIP());
    ShowMsg(m.Text, m.TimeMs);
    Timer_Update->SetEnabled(false);
}

std::uint8_t TForm_Main::GetKeys()
{
    return ReadKeyWord(*FGPIO);
}
