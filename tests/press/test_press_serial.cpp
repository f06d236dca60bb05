// The press control's serial side on a pseudo-terminal where the test plays the press:
// creating the serial link with the device open and the link off, switching it, the settings
// that reach it, and the commands that travel as serial frames or parameter writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/lcl/Exceptions.h"
#include "press/PressControl.h"
#include "press/WireBytes.h"
#include "tests/links/serial/serial_press.h"
#include "tests/support/AdvFrameWire.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempTree.h"
#include "tests/support/UdpPeer.h"

namespace {

// Nothing in the press control selects the serial link for commands; a test can.
class TSerialModePress : public TPressControlD {
public:
    using TPressControlD::TPressControlD;
    void UseSerialLink() { FLinkMode = lmSerial; }
};

std::string Single(float Value)
{
    std::string s;
    AppendSingleLE(s, Value);
    return s;
}

float SingleAt(const std::string& Data, int Index)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<std::uint8_t>(Data[static_cast<std::size_t>(4 * Index + i)]);
    return SingleFromBits(bits);
}

bool IsNoValue(const std::string& Data, int Index)
{
    return Data.substr(static_cast<std::size_t>(4 * Index), 4) == std::string(4, '\x7F');
}

std::vector<std::string> Commands(const std::vector<THostFrame>& Frames)
{
    std::vector<std::string> v;
    for (const auto& f : Frames)
        v.push_back(f.Command);
    return v;
}

class PressSerial : public ::testing::Test {
protected:
    void SetUp() override { Control = new TSerialModePress(&Owner); }

    // Both switches on, so the serial link runs; the parameter poll stopped, so only what the
    // press control hands over travels.
    void SerialLinkOn()
    {
        Control->SetEnabled(true);
        Control->SetInterfaceSerialAllowed(true);
        Control->FModem->SetPollInterval(0);
    }
    void SerialModeOn()
    {
        Control->UseSerialLink();
        SerialLinkOn();
    }
    // A UDP peer as the link's destination, to see what goes out over UDP.
    std::unique_ptr<testsupport::UdpPeer> UdpDestination()
    {
        auto peer = std::make_unique<testsupport::UdpPeer>();
        Control->SetPortVal(0);  // opens the socket on a free port
        Control->FUDP->DestHost = "127.0.0.1";
        Control->SetDestPort(peer->Port());
        return peer;
    }
    // A UDP data frame as the link's datagram handler receives it.
    void UdpDataFrame(std::uint8_t Code)
    {
        std::string values;
        for (int i = 0; i < QuantityCount; ++i)
            AppendSingleLE(values, i == 0 ? 4.0f : 0.0f);
        const std::string frame = BuildAdvFrame(0x81, 0x00, Code, values);
        TZORB_UDP& link = *Control->FUDP;
        link.NetComReceive(nullptr, "127.0.0.2", link.GetLocalPort(),
                           reinterpret_cast<const std::uint8_t*>(frame.data()), static_cast<int>(frame.size()));
    }

    TSerialPress Press;  // the board with its pseudo-terminal, and the virtual clock
    TComponent Owner{nullptr};
    TSerialModePress* Control = nullptr;
};

TEST_F(PressSerial, ConstructionWithoutASerialDeviceFailsWithTheOpenErrorAndLeavesNothingBehind)
{
    TempTree emptyBoard;
    ScopedEnv root("BRISOLEX_BOARD_ROOT", emptyBoard.Root());
    TComponent owner{nullptr};
    const std::size_t timers = Press.Clock.ActiveTimers();
    EXPECT_EQ(ErrorOf<Exception>([&] { new TPressControlD(&owner); }),
              "Cannot open UART file </dev/ttyAMA0> for reading and writing.");
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(Press.Clock.ActiveTimers(), timers);
}

TEST_F(PressSerial, AfterConstructionTheSerialLinkIsOpenAndOffAndItsPollTicksEvery200MsWithoutAByte)
{
    TQVModem& modem = *Control->FModem;
    EXPECT_EQ(modem.Owner(), Control);
    EXPECT_TRUE(modem.HasPort());
    EXPECT_EQ(modem.PortName(), "/dev/ttyAMA0");
    EXPECT_EQ(modem.ConfigFileName, "wp.cal");
    EXPECT_FALSE(modem.Enabled());
    EXPECT_FALSE(modem.LinkTimer()->Enabled());
    EXPECT_TRUE(modem.ParamTimer()->Enabled());
    EXPECT_EQ(modem.ParamTimer()->Interval(), 200u);
    EXPECT_FALSE(Control->InterfaceSerialAllowed());
    EXPECT_FALSE(Control->Connected());
    EXPECT_EQ(Control->SerialPort(), "");
    // Enabled False as the relay writes it first, and the UDP side switched on as it does.
    Control->SetEnabled(false);
    Control->SetInterfaceUDPAllowed(true);
    Control->SetEnabled(true);
    EXPECT_FALSE(modem.Enabled());
    Press.Ticks(30);
    EXPECT_TRUE(Press.Silent());
}

TEST_F(PressSerial, TheSerialLinkRunsOnlyWithBothEnabledAndInterfaceSerialAllowed)
{
    const struct {
        bool Enabled, Allowed, On;
    } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const auto& tc : cases) {
        Control->SetEnabled(tc.Enabled);
        Control->SetInterfaceSerialAllowed(tc.Allowed);
        EXPECT_EQ(Control->FModem->Enabled(), tc.On) << tc.Enabled << tc.Allowed;
    }
    // Switched on, the link's own parameter poll goes out: ten values, four blocks.
    Press.Ticks(2);
    EXPECT_EQ(Press.TakeOffer(), 4);
}

TEST_F(PressSerial, TheFirstCode1FrameSwitchesTheSerialLinkOffButALaterWriteSwitchesItOnInUdpMode)
{
    SerialLinkOn();
    auto udp = UdpDestination();
    UdpDataFrame(0x02);
    EXPECT_TRUE(Control->FModem->Enabled());  // a code-2 frame leaves the link alone
    UdpDataFrame(0x01);
    EXPECT_FALSE(Control->FModem->Enabled());
    EXPECT_EQ(Control->LinkMode(), lmUDP);

    Control->SetInterfaceSerialAllowed(true);
    EXPECT_TRUE(Control->FModem->Enabled());
    EXPECT_EQ(Control->LinkMode(), lmUDP);
    Press.Clock.Advance(5);  // the message of code 12
    testsupport::ArrivedAt(*udp);
    // Commands still go over UDP, and the serial link carries none of them.
    Control->SetSuperviseForce(3.0f);
    Control->SetParam(qStatusWord, 16.0f);
    auto first = udp->Receive();
    auto second = udp->Receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(testsupport::DecodeAdvFrame(first->Bytes)->C, 0x06);
    EXPECT_EQ(testsupport::DecodeAdvFrame(second->Bytes)->C, 0x03);
    EXPECT_TRUE(Press.Silent());
}

TEST_F(PressSerial, WritingTheOpenDeviceAsSerialPortStoresItWithoutReopening)
{
    Press.Terminal.Send({0x55});
    ASSERT_EQ(Press.Terminal.InputQueued(), 1);
    Control->SetSerialPort("/dev/ttyAMA0");
    EXPECT_EQ(Control->SerialPort(), "/dev/ttyAMA0");
    // Opening the device would have dropped its pending input.
    EXPECT_EQ(Press.Terminal.InputQueued(), 1);
}

TEST_F(PressSerial, AnotherSerialPortReopensTheLinkThere)
{
    TPressTerminal other;
    Press.Board.Link(other.SlavePath(), "dev/ttyS1");
    Control->SetSerialPort("/dev/ttyS1");
    EXPECT_EQ(Control->FModem->PortName(), "/dev/ttyS1");
    SerialLinkOn();
    Control->FModem->SetPollInterval(100);
    Press.Ticks(1);
    const Bytes offer = other.Receive(3, 500);
    EXPECT_EQ(offer, (Bytes{0x06, 0x04, 0xFB}));
    EXPECT_TRUE(Press.Silent());
}

TEST_F(PressSerial, ASerialPortThatCannotBeOpenedRaisesToTheWriterAndIsCutTo255Bytes)
{
    const std::string longPath = "/dev/" + std::string(300, 'x');
    const std::string stored = longPath.substr(0, 255);
    EXPECT_EQ(ErrorOf<Exception>([&] { Control->SetSerialPort(longPath); }),
              "Cannot open UART file <" + stored + "> for reading and writing.");
    EXPECT_EQ(Control->SerialPort(), stored);
    EXPECT_FALSE(Control->FModem->HasPort());
    // The link holds no port now, and a command for it is no failure.
    SerialModeOn();
    Control->SetSuperviseForce(1.0f);
    Press.Ticks(3);
}

TEST_F(PressSerial, InSerialModeSetParamGivesTheSerialLinkTheValueAsWritten)
{
    SerialModeOn();
    Control->SetQ_SX(2.5f);
    const THostFrame poll = Press.NextFrame();
    EXPECT_EQ(poll.Command, "PaHa");
    ASSERT_EQ(poll.Data.size(), 40u);
    EXPECT_EQ(SingleAt(poll.Data, qSX), 2.5f);
    for (int i = 0; i < 10; ++i) {
        if (i != qSX) {
            EXPECT_TRUE(IsNoValue(poll.Data, i)) << i;
        }
    }
    Press.Accept();

    // The table and the block replace an L0 of 0; the serial link keeps 0.
    Control->SetParam(qL0, 0.0f);
    EXPECT_EQ(Control->GetQuantity(qL0), 100.0f);
    EXPECT_EQ(Control->Test_L0(), 100.0f);
    EXPECT_EQ(Control->FModem->PendingValues()[qL0], 0.0f);
}

TEST_F(PressSerial, InSerialModeCommandsAreFramedWithTheirLettersAheadOfEveryWaitingFrame)
{
    SerialModeOn();
    Control->SetParam(qVR, 1.0f);  // the link is busy with this parameter write from now on
    Control->SetSuperviseForce(3.0f);
    Control->SetSuperviseForce(4.0f);  // a second value command queues, it replaces nothing
    Control->SetCalibrateForce(2.5f);
    Control->SetCalibrateSetFirstForce(true);
    Control->SetCalibrateSetSecondPoint(true);
    Control->SetTest_L0(80.0f);
    Control->SetTest_TransferTestParameter(true);
    Control->SetF_Zero(true);  // a parameter write: it waits at the end
    const auto frames = Press.AcceptAll();
    ASSERT_EQ(Commands(frames),
              (std::vector<std::string>{"PaHa", "SeTP", "SeSP", "SeFF", "CalF", "FOCH", "FOCH", "PaHa"}));
    EXPECT_EQ(SingleAt(frames[0].Data, qVR), 1.0f);
    std::string block(Control->TestParameters().Bytes.begin(), Control->TestParameters().Bytes.end());
    EXPECT_EQ(frames[1].Data, block);
    EXPECT_EQ(SingleAt(frames[1].Data, 0), 80.0f);
    EXPECT_EQ(frames[2].Data, Single(0.0f));
    EXPECT_EQ(frames[3].Data, Single(0.0f));
    EXPECT_EQ(frames[4].Data, Single(2.5f));
    EXPECT_EQ(frames[5].Data, Single(4.0f));
    EXPECT_EQ(frames[6].Data, Single(3.0f));
    EXPECT_EQ(SingleAt(frames[7].Data, qStatusWord), 4.0f);
    EXPECT_EQ(SingleAt(frames[7].Data, qVR), 1.0f);  // still pending: the press has not reported it
    EXPECT_TRUE(Control->Connected());
}

TEST_F(PressSerial, TheControlSpeedGoesToTheSerialLinkWhateverTheLinkMode)
{
    SerialLinkOn();
    ASSERT_EQ(Control->LinkMode(), lmNone);
    Control->SetControlSpeed(5.0f);  // speed mode: kept for later, not applied
    EXPECT_EQ(Control->ControlSpeed(), 0.0f);
    EXPECT_TRUE(Press.Silent());
    Control->SetControlActive(true);
    EXPECT_EQ(Control->ControlSpeed(), 5.0f);
    Control->SetControlActive(false);
    Control->SetDriveUp(true);  // re-applies speed mode: control speed 0 once more
    const auto frames = Press.AcceptAll();
    ASSERT_EQ(Commands(frames), (std::vector<std::string>{"SeCS", "SeCS", "SeCS"}));
    EXPECT_EQ(frames[0].Data, Single(5.0f));
    EXPECT_EQ(frames[1].Data, Single(0.0f));
    EXPECT_EQ(frames[2].Data, Single(0.0f));
}

TEST_F(PressSerial, InControlSpeedModeADriveCommandRestoresTheLastNonZeroControlSpeed)
{
    SerialLinkOn();
    auto sent = [&] {
        std::vector<std::string> data;
        for (const auto& f : Press.AcceptAll()) {
            EXPECT_EQ(f.Command, "SeCS");
            data.push_back(f.Data);
        }
        return data;
    };
    Control->SetControlActive(true);
    EXPECT_EQ(sent(), (std::vector<std::string>{Single(0.0f)}));
    Control->SetControlSpeed(5.0f);
    Control->SetControlSpeed(5.0f);
    EXPECT_EQ(sent(), (std::vector<std::string>{Single(5.0f)}));
    Control->SetControlSpeed(0.0f);
    EXPECT_EQ(sent(), (std::vector<std::string>{Single(0.0f)}));
    Control->SetDriveDown(true);
    EXPECT_EQ(sent(), (std::vector<std::string>{Single(5.0f)}));
    EXPECT_TRUE(Control->ControlActive());
    EXPECT_EQ(Control->ControlSpeed(), 5.0f);
    EXPECT_EQ(Control->GetQuantity(qStatusWord), 2.0f);
}

TEST_F(PressSerial, EnteringControlSpeedModeSendsTheLastSpeedAlsoWhereAddingOneIsLostToRounding)
{
    SerialLinkOn();
    Control->SetControlActive(true);  // no control speed yet: 0.0
    Control->SetControlSpeed(3.0e7f);
    Control->SetControlActive(false);
    Control->SetControlActive(true);
    const auto frames = Press.AcceptAll();
    ASSERT_EQ(Commands(frames), (std::vector<std::string>{"SeCS", "SeCS", "SeCS", "SeCS"}));
    // The first goes out at once; the others wait, each ahead of the ones before it.
    EXPECT_EQ(frames[0].Data, Single(0.0f));
    EXPECT_EQ(frames[1].Data, Single(3.0e7f));
    EXPECT_EQ(frames[2].Data, Single(0.0f));
    EXPECT_EQ(frames[3].Data, Single(3.0e7f));
    EXPECT_EQ(Control->ControlSpeed(), 3.0e7f);
}

TEST_F(PressSerial, InSerialModeTheParameterPollingIntervalIsTheSerialLinksAndTheUdpPollKeepsItsOwn)
{
    auto udp = UdpDestination();
    Control->UseSerialLink();
    Control->SetParameterPollingInterval(500);
    EXPECT_EQ(Control->ParameterPollingInterval(), 500);
    EXPECT_EQ(Control->FModem->ParamTimer()->Interval(), 500u);
    Press.Clock.Advance(2000);
    int polls = 0;
    for (const auto& d : testsupport::ArrivedAt(*udp))
        polls += testsupport::DecodeAdvFrame(d.Bytes)->C == 0x0B;
    EXPECT_EQ(polls, 1);
}

TEST_F(PressSerial, ValuesOfTheSerialParameterExchangeReachTheTableAndTheOwnerUpToQuantity19)
{
    std::vector<std::pair<int, float>> params;
    Control->OnParamChanged = [&](TObject* sender, std::int32_t nr, float value) {
        EXPECT_EQ(sender, Control);
        params.emplace_back(nr, value);
    };
    SerialModeOn();
    Control->FModem->ParamCount = 24;
    Control->SetParameterPollingInterval(200);
    Press.Ticks(2);
    const THostFrame poll = Press.NextFrame();
    ASSERT_EQ(poll.Command, "PaHa");
    std::string reply;
    for (int i = 0; i < 24; ++i)
        AppendSingleLE(reply, i == qStatusWord || i == qInfoFlags ? 0.0f : 1.5f * static_cast<float>(i));
    Press.Answer(ReplyBytes("PaHa", reply));
    ASSERT_EQ(params.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(params[static_cast<std::size_t>(i)].first, i);
    EXPECT_EQ(Control->GetQuantity(qVR), 7.5f);
    EXPECT_EQ(Control->GetQuantity(19), 28.5f);
    EXPECT_TRUE(Control->Connected());
}

TEST_F(PressSerial, AChangeOfTheSerialStateTextRefreshesThePanelOnTheNextMillisecond)
{
    int refreshes = 0;
    Control->OnStateCHanged = [&](TObject*) { ++refreshes; };
    Press.Clock.Advance(1);  // the constructor's refresh
    refreshes = 0;
    SerialLinkOn();
    Press.Clock.Advance(1);  // the refresh that switching asks for
    refreshes = 0;
    Control->SetSuperviseForce(1.0f);
    Control->UseSerialLink();
    Control->SetSuperviseForce(2.0f);
    ASSERT_EQ(Press.TakeOffer(), 1);
    Press.Ticks(15);  // no answer: the time-out shows its message
    Press.Clock.Advance(1);
    EXPECT_EQ(refreshes, 1);
    const std::string& state = Control->FModem->StateText();
    EXPECT_EQ(state.substr(state.size() - std::strlen("No response from receiver")), "No response from receiver");
    EXPECT_EQ(Control->Caption(), "");
    EXPECT_FALSE(Control->Connected());
}

}  // namespace
