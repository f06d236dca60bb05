// The main window on a simulated board, with its timers on the virtual clock, a press on
// 127.0.0.2 talking real UDP to the relay on 127.0.0.1:2233, and the test reading and writing
// the real FIFOs as the companion does. Runs in private namespaces (own /tmp and loopback).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "app/MyThread.h"
#include "app/main.h"
#include "links/udp/ZORB_Frames.h"
#include "measdata/MeasDataCheck.h"
#include "platform/lcl/Dispatch.h"
#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "tests/app/RelayWire.h"
#include "tests/e2e/Processes.h"
#include "tests/support/FixtureFailure.h"
#include "tests/support/RelayTestEnv.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/DescriptorLimitSkip.h"
#include "tests/support/SimBoard.h"
#include "tests/support/TempTree.h"
#include "tests/support/UdpPeer.h"


namespace {

const char* const ValuesFifo = "/tmp/PRESSBUF";
const char* const ReturnFifo = "/tmp/PRESSBUF_RET";

bool IsFifo(const char* Path)
{
    struct stat st{};
    return lstat(Path, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool Exists(const char* Path)
{
    struct stat st{};
    return lstat(Path, &st) == 0;
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream in(Path);
    std::string s;
    std::getline(in, s);
    return s;
}

void WriteFile(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path) << Text << "\n";
}

using Set = std::vector<float>;

// A set whose every quantity text is known: see the status lines below.
const Set KnownSet = {3, 12.5f, 1.23456f, 50, 99, 1.5f, 20, 8, 12.5f, 2.5f,
                      100, 100, 3, 1, 2, 3, 2, 0, -0.04f, 7};
const char* const KnownLine1 =
    "   ST[ ]:3   F[kN]:12.5   s[mm]:1.235   p[%]:50   SX[mm2]:99.0   VR[Ns/mm2]:1.50   "
    "VA[%/min]:20.00   Inf[-]:8   R[N/mm\"]:12.50   A[%]:2.50";
const char* const KnownLine2 =
    "L0[mm]:100.0   s0[mm2]:100.0   v     [mm/min]:3.0   F2[kN]:1.0   Fmax[kN]:2.0   "
    "smax[mm]:3.0   FDir[]:2.0   FSpeed[]:0.0   DUNAFIX[]:0.0   Border[]:7.0";

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Board.Use();
        Screen->SetSize(1280, 800);
        App.CreateForm(Form);
        Companion = open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Companion, 0);
    }

    void TearDown() override
    {
        if (Companion >= 0)
            close(Companion);
        App.DestroyComponents();
        Screen->ClearSize();
        unlink(ValuesFifo);
        unlink(ReturnFifo);
    }

    // One datagram from a press; the link reads it on its next 1 ms tick.
    void SendSet(const Set& Values, testsupport::UdpPeer& From)
    {
        From.SendTo(2233, DataFrame(Values), "127.0.0.1");
        Clock.Advance(1);
    }
    void SendSet(const Set& Values) { SendSet(Values, Press); }

    int Waiting() const
    {
        int n = 0;
        ioctl(Companion, FIONREAD, &n);
        return n;
    }

    // The next values message, or empty when none is waiting.
    std::string ReadMessage()
    {
        if (Waiting() < 89)
            return {};
        std::string m(89, '\0');
        EXPECT_EQ(read(Companion, m.data(), 89), 89);
        return m;
    }

    // A marked set from the press is the next values message the companion reads.
    void ExpectASetReachesTheCompanion()
    {
        Set marked = KnownSet;
        marked[19] = 42;
        SendSet(marked);
        const std::string m = ReadMessage();
        ASSERT_EQ(m.size(), 89u);
        EXPECT_EQ(SingleAt(m, 9 + 4 * 19), 42.0f);
    }

    // Frames the press has received since the last call, except the poll.
    std::vector<Frame> PressReceived()
    {
        FrameCollector c;
        for (const auto& d : testsupport::ArrivedAt(Press))
            c.ReceiveBytes(d.Bytes.data(), d.Bytes.size());
        std::vector<Frame> out;
        for (auto& f : c.Frames)
            if (f.Header != std::string("\x00\x00\x0B", 3))
                out.push_back(f);
        return out;
    }

    // Makes the return FIFO and lets one tick start the receiver. Throws when that fails, as
    // the tests go on to use the receiver.
    void StartReceiver()
    {
        testsupport::Require(mkfifo(ReturnFifo, 0666) == 0, std::string("cannot make ") + ReturnFifo);
        Clock.Advance(100);
        testsupport::Require(Form->Receiver() != nullptr, "the tick started no receiver");
    }

    void Tick() { Clock.Advance(100); }

    SimBoard Board{"--pty"};
    RelayTestEnv Env;
    VirtualClock& Clock = Env.Clock;
    TApplication& App = Env.App;
    testsupport::UdpPeer Press{2233, "127.0.0.2"};
    TForm_Main* Form = nullptr;
    int Companion = -1;
};

TEST_F(MainWindow, CreationBuildsTheBarWithItsPressControlChannelAndKeyInputs)
{
    EXPECT_EQ(Form->Caption(), "BRISOLEX 1.0.0.20");
    EXPECT_EQ(Form->Left(), 1);
    EXPECT_EQ(Form->Top(), 1);
    EXPECT_EQ(Form->Width(), 1280);
    EXPECT_EQ(Form->Height(), 44);
    EXPECT_EQ(Form->BorderStyle(), bsDialog);
    EXPECT_EQ(Form->FormStyle(), fsSystemStayOnTop);
    TPressControlD* pc = Form->PressControl();
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->Parent(), Form);
    EXPECT_EQ(pc->Owner(), Form);
    EXPECT_EQ(pc->Left(), 20);
    EXPECT_EQ(pc->Top(), 1);
    EXPECT_EQ(pc->Width(), 100);
    EXPECT_EQ(pc->Height(), 10);
    EXPECT_TRUE(pc->Enabled());
    EXPECT_TRUE(pc->InterfaceUDPAllowed());
    EXPECT_EQ(pc->PortVal(), 2233);
    EXPECT_EQ(pc->DestPort(), 2233);
    EXPECT_EQ(pc->UDPHostIP(), "");
    EXPECT_EQ(pc->FUDP->DestHost, "");
    EXPECT_TRUE(IsFifo(ValuesFifo));
    EXPECT_TRUE(Form->SimpleIPCServer1->Active());
    EXPECT_TRUE(Form->SimpleIPCClient1->Active());
    for (int pin : {17, 18, 27})
        EXPECT_EQ(ReadFile(Board.Path("/sys/class/gpio/gpio" + std::to_string(pin) + "/direction")), "in");
    const std::string exeDir = App.ExeName().substr(0, App.ExeName().rfind('/') + 1);
    EXPECT_EQ(Form->IniFile(), exeDir + "BRISOLEX.INI");
    // The measuring-data check of "test/" beside the executable, with the default limits.
    ASSERT_NE(Form->MeasDataCheck(), nullptr);
    EXPECT_EQ(Form->MeasDataCheck()->Owner(), Form);
    EXPECT_EQ(Form->MeasDataCheck()->Folder(), exeDir + "test/");
    EXPECT_EQ(Form->MeasDataCheck()->MinBytes(), 4000LL * 1000000);
    EXPECT_EQ(Form->MeasDataCheck()->MaxBytes(), 12000LL * 1000000);
    // Design state until the first tick and the first set.
    EXPECT_EQ(Form->Label1->Caption(), "Label1");
    EXPECT_EQ(Form->Label2->Caption(), "Label2");
    EXPECT_EQ(Form->Label3->Caption(), "No SX Val");
    EXPECT_FALSE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_SendNo->Caption(), "SendNo");
    EXPECT_EQ(Form->Button_MsgNo->Caption(), "Msg-No");
    EXPECT_EQ(Form->Label1->Font().Height(), -13);
    EXPECT_FALSE(Form->Timer_TestUdp->Enabled());
    EXPECT_FALSE(Form->Timer_Update->Enabled());
    EXPECT_EQ(Form->Timer_Update->Interval(), 20000u);
    EXPECT_TRUE(Form->Timer_CheckRet->Enabled());
    EXPECT_EQ(Form->Timer_CheckRet->Interval(), 100u);
}

TEST_F(MainWindow, ControlsStandWhereTheStoredDesignPutsThem)
{
    struct Place {
        TControl* Control;
        int Left, Top, Width, Height;
        const char* Caption;
        bool Visible;
    };
    for (const Place& p : {Place{Form->Button1, 0, 0, 16, 11, "Button1", true},
                           Place{Form->Button_Sending, 24, 11, 59, 11, "Sending", false},
                           Place{Form->Button_SendNo, 24, 22, 59, 11, "SendNo", true},
                           Place{Form->Button_MsgNo, 24, 32, 59, 11, "Msg-No", true},
                           Place{Form->Label1, 120, 0, 1056, 18, "Label1", true},
                           Place{Form->Label2, 120, 24, 874, 18, "Label2", true},
                           Place{Form->Label3, 1128, 24, 86, 18, "No SX Val", true}}) {
        SCOPED_TRACE(p.Caption);
        EXPECT_EQ(p.Control->Parent(), Form);
        EXPECT_EQ(p.Control->Left(), p.Left);
        EXPECT_EQ(p.Control->Top(), p.Top);
        EXPECT_EQ(p.Control->Width(), p.Width);
        EXPECT_EQ(p.Control->Height(), p.Height);
        EXPECT_EQ(p.Control->Caption(), p.Caption);
        EXPECT_EQ(p.Control->Visible(), p.Visible);
    }
    for (TLabel* l : {Form->Label1, Form->Label2, Form->Label3}) {
        EXPECT_FALSE(l->AutoSize()) << l->Caption();
        EXPECT_FALSE(l->ParentFont()) << l->Caption();
        EXPECT_EQ(l->Font().Height(), -13) << l->Caption();
    }
    EXPECT_EQ(Form->Timer_TestUdp->Interval(), 1000u);
    EXPECT_TRUE(Form->SimpleIPCServer1->Global());
}

TEST_F(MainWindow, ACompleteSetGoesToTheCompanionAsOneValuesMessageWithStatusLines)
{
    SendSet(KnownSet);
    const std::string m = ReadMessage();
    ASSERT_EQ(m.size(), 89u);
    EXPECT_EQ(m.substr(0, 9), std::string("\x01\x01\x00\x00\x00\x50\x00\x00\x00", 9));
    for (std::size_t n = 0; n < 20; ++n)
        EXPECT_EQ(SingleAt(m, 9 + 4 * n), n == 4 ? 0.0f : KnownSet[n]) << "slot " << n;
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(Form->Label1->Caption(), KnownLine1);
    EXPECT_EQ(Form->Label2->Caption(), KnownLine2);
}

TEST_F(MainWindow, WithADestinationOnlyThatPressIsRelayedAndNamedInLine1)
{
    Form->PressControl()->FUDP->DestHost = "127.0.0.2";
    testsupport::UdpPeer other(2233, "127.0.0.3");
    Set foreign = KnownSet;
    foreign[1] = 777;
    SendSet(foreign, other);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(Form->Label1->Caption(), "Label1");
    EXPECT_EQ(Form->Values()[1], 0.0f);

    SendSet(KnownSet);
    const std::string m = ReadMessage();
    ASSERT_EQ(m.size(), 89u);
    EXPECT_EQ(SingleAt(m, 9 + 4), 12.5f);
    EXPECT_EQ(Form->Label1->Caption(), std::string("127.0.0.2") + KnownLine1);
}

TEST_F(MainWindow, WithoutADestinationEveryPressIsRelayed)
{
    testsupport::UdpPeer other(2233, "127.0.0.3");
    SendSet(KnownSet);
    SendSet(KnownSet, other);
    EXPECT_EQ(Waiting(), 2 * 89);
}

TEST_F(MainWindow, ANumberOutsideTheTableChangesNothing)
{
    Form->PressParamChanged(Form->PressControl(), 20, 1.0f);
    Form->PressParamChanged(Form->PressControl(), -1, 1.0f);
    EXPECT_EQ(Waiting(), 0);
    for (float v : Form->Values())
        EXPECT_EQ(v, 0.0f);
}

TEST_F(MainWindow, FirstTickWithoutReturnFileShowsNotActivAndTheKeys)
{
    Tick();
    EXPECT_FALSE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_Sending->Caption(), "not activ");
    EXPECT_EQ(Form->Button_SendNo->Caption(), "SendNo");
    EXPECT_EQ(Form->Button_MsgNo->Caption(), "Keys:7");
    EXPECT_EQ(Form->Receiver(), nullptr);
}

TEST_F(MainWindow, KeyWordReadsEachInputAfreshOnEveryTick)
{
    struct Case {
        std::vector<int> Low;
        const char* Caption;
    };
    for (const Case& c : {Case{{}, "Keys:7"}, Case{{17}, "Keys:6"}, Case{{18}, "Keys:5"},
                          Case{{27}, "Keys:3"}, Case{{17, 18, 27}, "Keys:0"}}) {
        for (int pin : {17, 18, 27}) {
            const bool low = std::find(c.Low.begin(), c.Low.end(), pin) != c.Low.end();
            WriteFile(Board.Path("/sys/class/gpio/gpio" + std::to_string(pin) + "/value"), low ? "0" : "1");
        }
        Tick();
        EXPECT_EQ(Form->Button_MsgNo->Caption(), c.Caption);
    }
}

TEST_F(MainWindow, TheReturnFileStartsTheReceiverOnceAndTheCaptionsFollowIt)
{
    ASSERT_EQ(mkfifo(ReturnFifo, 0666), 0);
    Tick();
    EXPECT_TRUE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_Sending->Caption(), "activ");
    EXPECT_EQ(Form->Button_SendNo->Caption(), "Rec:0");
    TMyThread* first = Form->Receiver();
    ASSERT_NE(first, nullptr);

    {
        ReturnChannelPeer peer(ReturnFifo);
        peer.Write(ChannelMessage(1, ""));
        ASSERT_TRUE(WaitUntil([&] { return first->Count() == 1; }, 20000));
    }
    Tick();
    EXPECT_EQ(Form->Button_Sending->Caption(), "activ");
    EXPECT_EQ(Form->Button_SendNo->Caption(), "Rec:1");

    // Removed: the indicator goes, the receiver keeps the FIFO it holds.
    ASSERT_EQ(unlink(ReturnFifo), 0);
    Tick();
    EXPECT_FALSE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Receiver(), first);

    // A new file shows the indicator again but starts no second receiver: nobody reads it.
    ASSERT_EQ(mkfifo(ReturnFifo, 0666), 0);
    Tick();
    Tick();
    EXPECT_TRUE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_Sending->Caption(), "activ");
    EXPECT_EQ(Form->Receiver(), first);
    EXPECT_LT(open(ReturnFifo, O_WRONLY | O_NONBLOCK), 0);
    EXPECT_EQ(errno, ENXIO);
}

TEST_F(MainWindow, TheReceiverStartsOnTheFixedTmpPathWhileItsFifoFollowsTmpdir)
{
    TempTree tmp;
    ScopedEnv dir{"TMPDIR", tmp.Root()};
    // A return FIFO in the temporary directory alone starts nothing.
    ASSERT_EQ(mkfifo(tmp.Path("PRESSBUF_RET").c_str(), 0666), 0);
    Tick();
    EXPECT_FALSE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Receiver(), nullptr);
    // Anything at "/tmp/PRESSBUF_RET" does, and the receiver opens the one in TMPDIR.
    { std::ofstream(ReturnFifo) << "marker"; }
    Tick();
    EXPECT_TRUE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_Sending->Caption(), "activ");
    ASSERT_NE(Form->Receiver(), nullptr);
    {
        ReturnChannelPeer peer(tmp.Path("PRESSBUF_RET"));
        peer.Write(ChannelMessage(1, ReturnPair(7, 3.5f)));
        ASSERT_TRUE(WaitUntil([&] { return Form->Receiver()->Count() == 1; }, 20000));
    }
    Tick();
    EXPECT_EQ(Form->Label3->Caption(), "SX[mm2]:3.5");
    Form->Close();
    EXPECT_FALSE(tmp.Exists("PRESSBUF_RET"));
    EXPECT_EQ(ReadFile(ReturnFifo), "marker");
}

TEST_F(MainWindow, AReturnPathThatCannotBeOpenedShowsExceptAndIsTriedEveryTick)
{
    { std::ofstream(ReturnFifo) << "not a fifo"; }
    Tick();
    EXPECT_TRUE(Form->Button_Sending->Visible());
    EXPECT_EQ(Form->Button_Sending->Caption(), "except");
    EXPECT_EQ(Form->Receiver(), nullptr);
    EXPECT_EQ(Form->Button_SendNo->Caption(), "SendNo");
    Tick();
    EXPECT_EQ(Form->Button_Sending->Caption(), "except");

    ASSERT_EQ(unlink(ReturnFifo), 0);
    ASSERT_EQ(mkfifo(ReturnFifo, 0666), 0);
    Tick();
    EXPECT_EQ(Form->Button_Sending->Caption(), "activ");
    EXPECT_NE(Form->Receiver(), nullptr);
}

TEST_F(MainWindow, OfTwoReturnsInOneTickOnlyTheSecondReachesPressLabelAndSlot4)
{
    Form->PressControl()->FUDP->DestHost = "127.0.0.2";
    StartReceiver();
    PressReceived();
    {
        ReturnChannelPeer peer(ReturnFifo);
        peer.Write(ChannelMessage(1, ReturnPair(7, 1.0f)));
        peer.Write(ChannelMessage(1, ReturnPair(8, 3.5f)));
        ASSERT_TRUE(WaitUntil([&] { return Form->Receiver()->Count() == 2; }, 20000));
    }
    Tick();
    const auto frames = PressReceived();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Header, "\x82\x01\x0D");
    EXPECT_EQ(frames[0].Payload, std::string("\x01\x08\x00\x00\x00\x00\x00\x60\x40", 9));
    EXPECT_EQ(Form->Label3->Caption(), "SX[mm2]:3.5");
    EXPECT_EQ(Form->Button_SendNo->Caption(), "Rec:2");

    Tick();
    EXPECT_TRUE(PressReceived().empty()) << "a pair went out twice";

    // Slot 4 of the next set carries the returned value, whatever the index; line 1 still shows
    // the press's own quantity 4.
    SendSet(KnownSet);
    const std::string m = ReadMessage();
    ASSERT_EQ(m.size(), 89u);
    EXPECT_EQ(SingleAt(m, 9 + 16), 3.5f);
    EXPECT_NE(Form->Label1->Caption().find("SX[mm2]:99.0"), std::string::npos);
}

TEST_F(MainWindow, AReturnedValueWithoutDestinationIsShownAndStoredButSentNowhere)
{
    StartReceiver();
    {
        ReturnChannelPeer peer(ReturnFifo);
        peer.Write(ChannelMessage(1, ReturnPair(7, -0.06f)));
        ASSERT_TRUE(WaitUntil([&] { return Form->Receiver()->Count() == 1; }, 20000));
    }
    Tick();
    EXPECT_EQ(Form->Label3->Caption(), "SX[mm2]:-0.1");
    EXPECT_EQ(Form->Values()[4], -0.06f);
    EXPECT_TRUE(PressReceived().empty());
}

TEST_F(MainWindow, ThePressNeverFillsSlot4)
{
    SendSet(KnownSet);
    Set again = KnownSet;
    again[4] = 55;
    SendSet(again);
    ASSERT_EQ(SingleAt(ReadMessage(), 9 + 16), 0.0f);
    EXPECT_EQ(SingleAt(ReadMessage(), 9 + 16), 0.0f);
    EXPECT_EQ(Form->Values()[4], 0.0f);
}

TEST_F(MainWindow, ACompanionThatNeverReadsCostsSetsButNeverStopsTheWindow)
{
    // About 64 KiB of messages fill the pipe; the sets after that are dropped whole and counted.
    for (int i = 0; i < 800; ++i)
        SendSet(KnownSet);
    const int held = Waiting();
    EXPECT_EQ(held % 89, 0) << "a message went into the pipe in part";
    EXPECT_GE(held, 700 * 89);
    EXPECT_EQ(Form->DroppedSets(), static_cast<std::uint64_t>(800 - held / 89));
    Tick();
    EXPECT_EQ(Form->Button_MsgNo->Caption(), "Keys:7");
    // Once the companion has read, sets flow again, starting with the newest.
    while (!ReadMessage().empty()) {
    }
    ExpectASetReachesTheCompanion();
    EXPECT_EQ(Form->DroppedSets(), static_cast<std::uint64_t>(800 - held / 89));
}

TEST_F(MainWindow, AValuesMessageTheChannelRefusesIsDroppedAndCountedAndTheRelayGoesOn)
{
    Form->SimpleIPCClient1->Disconnect();
    SendSet(KnownSet);
    EXPECT_TRUE(Form->PressControl()->FUDP->Enabled());
    EXPECT_EQ(Form->DroppedSets(), 1u);
    EXPECT_TRUE(Form->ValuesLost().Dropping());
    Set second = KnownSet;
    second[19] = 8;
    SendSet(second);
    EXPECT_TRUE(Form->Label2->Caption().ends_with("Border[]:8.0"));
    EXPECT_EQ(Form->DroppedSets(), 2u);
    EXPECT_EQ(Form->ValuesLost().EpisodeDropped(), 2u);

    // Connected again, the sets reach the companion and the episode is over.
    Form->SimpleIPCClient1->Connect();
    ExpectASetReachesTheCompanion();
    EXPECT_EQ(Form->DroppedSets(), 2u);
    EXPECT_FALSE(Form->ValuesLost().Dropping());
}

TEST_F(MainWindow, Button1RunsTheStopSequenceAndEndsTheLoop)
{
    StartReceiver();
    Form->Button1->Click();
    EXPECT_TRUE(App.Terminated());
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
    EXPECT_EQ(Form->Receiver(), nullptr);
    EXPECT_FALSE(Form->SimpleIPCServer1->Active());
    EXPECT_FALSE(Form->SimpleIPCClient1->Active());
}

TEST_F(MainWindow, ClosingTheWindowLeavesTheSameStateAsButton1)
{
    StartReceiver();
    Form->Close();
    EXPECT_TRUE(App.Terminated());
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
    EXPECT_EQ(Form->Receiver(), nullptr);
}

TEST_F(MainWindow, ClosingWithoutReceiverReportsNothingAndTheStopRunsOnce)
{
    std::vector<std::string> reports;
    TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    Form->Close();
    // A second way out after the first finds nothing left to stop, and says nothing.
    Form->Button1->Click();
    SetExceptionReport(old);
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(Exists(ValuesFifo));
}

TEST_F(MainWindow, AStopStepThatFailsIsReportedAndTheOthersStillRun)
{
    StartReceiver();
    ASSERT_EQ(unlink(ValuesFifo), 0);
    std::vector<std::string> reports;
    TExceptionReport old = SetExceptionReport([&](const std::string& M) { reports.push_back(M); });
    Form->Close();
    SetExceptionReport(old);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "SimpleIPCServer1: Failed to remove named pipe: /tmp/PRESSBUF");
    EXPECT_FALSE(Exists(ReturnFifo));
    EXPECT_EQ(Form->Receiver(), nullptr);
}

class FailedStart : public ::testing::Test {
protected:
    SimBoard Board{"--pty --no-mem"};
    RelayTestEnv Env;
    TApplication& App = Env.App;
};

TEST_F(FailedStart, ABoardWithoutDevMemRaisesAndLeavesNoChannelBehind)
{
    Board.Use();
    TForm_Main* form = nullptr;
    try {
        App.CreateForm(form);
        ADD_FAILURE() << "the start went on without /dev/mem";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/mem"), std::string::npos) << e.what();
    }
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_EQ(form->PressControl(), nullptr);
    EXPECT_EQ(form->MeasDataCheck(), nullptr);
    EXPECT_FALSE(form->Timer_CheckRet->Enabled());
    App.DestroyComponents();
}

// A connect that fails for want of a descriptor: the server's FIFO takes the last one the
// process may have, so the client cannot open it for writing. The program ends inside the
// creation handler, so the start runs in a child process, which reports from its exit.
class FailedConnect : public ::testing::Test {
protected:
    // The descriptor the "PRESSBUF" server gets when a start runs from this state: the lowest
    // one open on the FIFO after a start in a child, where the server opens it before the client.
    int ServerDescriptor()
    {
        const pid_t pid = fork();
        if (pid == 0) {
            TForm_Main* form = nullptr;
            int lowest = 255;
            try {
                App.CreateForm(form);
                for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
                    if (std::filesystem::read_symlink(e.path()) == ValuesFifo)
                        lowest = std::min(lowest, std::stoi(e.path().filename().string()));
            } catch (...) {
            }
            unlink(ValuesFifo);
            _exit(lowest);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    }

    std::string StartInChild(VirtualClock& OnClock, const std::function<void(int ReportFd)>& InChild, int& Status);

    SimBoard Board{"--pty"};
    RelayTestEnv Env;
    VirtualClock& Clock = Env.Clock;
    TApplication& App = Env.App;
};

struct ExitReport {
    int Fd;
    std::uint64_t StartMs;
    VirtualClock* Clock;
    TForm_Main* Form = nullptr;  // set as soon as the window exists, before its creation handler
};

// Runs at exit in the child: what the program left, then the end without the test's own
// clean-up.
void ReportAtExit(int Status, void* Arg)
{
    const auto* r = static_cast<const ExitReport*>(Arg);
    const TForm_Main* f = r->Form;
    char line[512];
    const int n = std::snprintf(
        line, sizeof line, "status=%d label1=%s waited=%llu left=%d keys=%s measdata=%d server=%d fifo=%d", Status,
        f ? f->Label1->Caption().c_str() : "?", static_cast<unsigned long long>(r->Clock->NowMs() - r->StartMs),
        f ? f->Left() : -1, f ? f->Button_MsgNo->Caption().c_str() : "?", f && f->MeasDataCheck() ? 1 : 0,
        f && f->SimpleIPCServer1->Active() ? 1 : 0, Exists(ValuesFifo) ? 1 : 0);
    if (n > 0)
        (void)!write(r->Fd, line, static_cast<std::size_t>(n));
    _exit(Status);
}

// Another process removes the FIFO meanwhile, so the server's stop fails and is reported.
struct FifoRemovedDuringTheWait : VirtualClock {
    void Sleep(std::uint32_t Ms) override
    {
        unlink(ValuesFifo);
        VirtualClock::Sleep(Ms);
    }
};

// Runs the start in a child, after InChild (given the report descriptor) has prepared it; gives
// what ReportAtExit wrote and the child's status (128 + signal for a crash).
std::string FailedConnect::StartInChild(VirtualClock& OnClock, const std::function<void(int)>& InChild, int& Status)
{
    Board.Use();
    int report[2];
    if (pipe(report) != 0)
        return "no pipe";
    const int server = ServerDescriptor();
    if (server >= 255 || Exists(ValuesFifo))
        return "the start in the child failed";

    const pid_t pid = fork();
    if (pid == 0) {
        // The descriptors stay as they were in the first child, report[0] included.
        ScopedScheduler useClock(OnClock);
        static ExitReport r{report[1], OnClock.NowMs(), &OnClock};
        InChild(report[1]);
        on_exit(ReportAtExit, &r);
        const rlimit limit{static_cast<rlim_t>(server + 1), static_cast<rlim_t>(server + 1)};
        setrlimit(RLIMIT_NOFILE, &limit);
        try {
            App.CreateForm(r.Form);
        } catch (const std::exception& e) {
            (void)!write(report[1], e.what(), std::strlen(e.what()));
            _exit(101);
        }
        _exit(100);  // the start went on
    }
    close(report[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    Status = waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return got;
}

TEST_F(FailedConnect, ShowsIpcFehltWaitsFiveSecondsWithoutTicksRemovesTheFifoAndEndsWith0)
{
    int status = -1;
    const std::string got = StartInChild(Clock, [](int) {}, status);
    EXPECT_NE(status, 100) << "the start went on without its channel";
    EXPECT_NE(status, 101) << "the failed connect was raised as a start error";
    // The window stays where its design put it, no tick ran during the wait, and nothing after
    // the connect was built.
    EXPECT_EQ(got, "status=0 label1=IPC fehlt waited=5000 left=35 keys=Msg-No measdata=0 server=0 fifo=0");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Exists(ValuesFifo));
}

TEST_F(FailedConnect, WhileTheStopOfAFifoRemovedMeanwhileIsReportedNoTimerOfTheUnbuiltStartTicks)
{
    SKIP_WHERE_CHECKS_NEED_DESCRIPTORS();
    // The report's loop runs the timers, as a box left open for a second would.
    FifoRemovedDuringTheWait clock;
    int status = -1;
    const std::string got = StartInChild(
        clock,
        [&clock](int ReportFd) {
            SetExceptionReport([&clock, ReportFd](const std::string& Message) {
                const std::string line = "report:" + Message + "\n";
                (void)!write(ReportFd, line.data(), line.size());
                clock.Advance(1000);
            });
        },
        status);
    EXPECT_EQ(got,
              "report:SimpleIPCServer1: Failed to remove named pipe: /tmp/PRESSBUF\n"
              "status=0 label1=IPC fehlt waited=6000 left=35 keys=Msg-No measdata=0 server=0 fifo=0");
    EXPECT_EQ(status, 0) << "128 + 11: a timer ran on the GPIO object that the start never made";
}

}  // namespace
