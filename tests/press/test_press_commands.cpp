// The press control's commands as the press receives them over UDP: the command word with its
// plain and bit commands, the trigger properties, drive and tools commands with their speed
// restore, and the one-value commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/press/PressUdpFixture.h"

namespace {

using namespace presstest;

// Sets up the relay's normal running state with the link already in UDP mode. Every drive, tools,
// zeroing and test-exit event goes into Events under a short name, so each test can compare the
// exact sequence of events.
struct PressCommands : PressUdpFixture {
    void SetUp() override
    {
        PressUdpFixture::SetUp();
        SendToPress();
        EnterUdpMode();
        Control->OnDriveUp = [this](TObject* s) { Record(s, "up"); };
        Control->OnDriveDown = [this](TObject* s) { Record(s, "down"); };
        Control->OnDriveStop = [this](TObject* s) { Record(s, "stop"); };
        Control->OnDriveOpen = [this](TObject* s) { Record(s, "open"); };
        Control->OnDriveClose = [this](TObject* s) { Record(s, "close"); };
        Control->OnSetFZero = [this](TObject* s) { Record(s, "fzero"); };
        Control->OnSetsZero = [this](TObject* s) { Record(s, "szero"); };
        Control->OnTestExit = [this](TObject* s) { Record(s, "testexit"); };
        // Without these two handlers, StatusWord and ParamReceived would add "param" and "datain"
        // entries, and the exact comparisons of Events would fail.
        Control->OnParamChanged = nullptr;
        Control->OnPressDataIn = nullptr;
    }
    // Also checks that every event names Control as its sender.
    void Record(TObject* Sender, const std::string& Name)
    {
        EXPECT_EQ(Sender, Control);
        Events.push_back(Name);
    }
    // The press reports a status word.
    void StatusWord(float Word) { Control->ParamReceived(nullptr, qStatusWord, Word); }
    // Each call drains the press's socket. The tests rely on a second call returning only the
    // frames that arrived after the first, so an empty result means the last command sent nothing.
    std::vector<std::string> Sent() { return Show(AllToPress()); }
};

// One row of the command-word table. The status word is reported first, then the command runs, and
// the resulting word must be both stored and sent.
struct CommandWordCase {
    const char* Name;
    float Before;  // quantity 0 before the command
    std::function<void(TPressControlD&)> Command;
    // The value expected in quantity 0 afterwards, which is also the value carried by the single
    // code-3 message.
    float After;
    std::vector<std::string> Events;
};

TEST_F(PressCommands, EachCommandWritesItsWordOrItsBitIntoQuantity0AndSendsItAsCode3)
{
    // Stop, start test and exit test replace the word: 3 becomes 0, 16 or 32. The other commands
    // OR their bit into it: 1|4=5, 1|8=9, 2|64=66, 256|512=768. Rows two and three of the second
    // group trace the rounding: 2.5 rounds half to even to 2, then 2|256=258. 65536|256=65792
    // shows the word is not cut to 16 bits.
    const std::vector<CommandWordCase> cases = {
        {"stop", 3, [](TPressControlD& c) { c.DoDriveStop(); }, 0, {"stop"}},
        {"start test", 3, [](TPressControlD& c) { c.DoStartTest(); }, 16, {}},
        {"exit test", 3, [](TPressControlD& c) { c.DoExitTest(); }, 32, {}},
        {"zero force", 1, [](TPressControlD& c) { c.DoSetFZero(); }, 5, {"fzero"}},
        {"zero travel", 1, [](TPressControlD& c) { c.DoSetsZero(); }, 9, {"szero"}},
        {"hysteresis", 2, [](TPressControlD& c) { c.DoPerformHysterese(); }, 66, {}},
        {"yield point", 0, [](TPressControlD& c) { c.DoYieldPoint(); }, 128, {}},
        {"pause", 0, [](TPressControlD& c) { c.DoPause(); }, 256, {}},
        {"exit pause", 256, [](TPressControlD& c) { c.DoExitPause(); }, 768, {}},
        // A bit already set stays set; the word is rounded half to even first.
        {"zero force again", 6, [](TPressControlD& c) { c.DoSetFZero(); }, 6, {"fzero"}},
        {"pause on 2.5", 2.5f, [](TPressControlD& c) { c.DoPause(); }, 258, {}},
        {"pause on a word beyond 16 bits", 65536, [](TPressControlD& c) { c.DoPause(); }, 65792, {}},
    };
    // Each row starts from the word the press reports. Events is cleared after that report, so
    // only the command's own event is compared.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        StatusWord(tc.Before);
        Events.clear();
        tc.Command(*Control);
        EXPECT_EQ(Control->GetQuantity(qStatusWord), tc.After);
        EXPECT_EQ(Events, tc.Events);
        // Code3 puts quantity number 0 ahead of the word's four little-endian bytes. This is the
        // only message each command may send.
        EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(0, tc.After))}));
    }
}

// With the press driving up (word 1), zeroing the force ORs in its bit. Only OnSetFZero fires; no
// drive event does.
TEST_F(PressCommands, FZeroOnAPressDrivingUpSendsWord5AndRaisesOnlyOnSetFZero)
{
    StatusWord(1.0f);
    Control->SetF_Zero(true);
    EXPECT_EQ(Control->GetQuantity(qStatusWord), 5.0f);
    EXPECT_EQ(Events, (std::vector<std::string>{"fzero"}));
    // The payload is spelled out byte by byte rather than built with Code3. That way quantity
    // number 0 and the word's encoding are checked directly.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Bytes({0x00, 0x00, 0x00, 0xA0, 0x40}))}));
}

// Exit pause ORs 512 onto the 256 that pause left in quantity 0, giving 768. It does not start
// again from the reported 0.
TEST_F(PressCommands, PauseThenExitPauseBuildOnTheLastCommandWord)
{
    StatusWord(0.0f);
    Control->SetTest_Pause(true);
    Control->SetTest_ExitPause(true);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(0, 256)), Show(3, Code3(0, 768))}));
}

// A boolean trigger property as a setter/getter pair of member pointers. An empty Command stands
// for the test parameter block sent as code 5, which is filled in at run time.
struct TriggerCase {
    const char* Name;
    void (TPressControlD::*Write)(bool);
    bool (TPressControlD::*Read)() const;
    std::string Command;  // the message that carries the command
};

// Drive commands also send the speed first; only the message that carries the command counts.
int CountOf(const std::vector<std::string>& Sent, const std::string& Message)
{
    // Counts exact matches only. This lets the speed message that a drive command sends ahead of
    // its word be ignored.
    int n = 0;
    for (const auto& m : Sent)
        n += m == Message;
    return n;
}

TEST_F(PressCommands, ATriggerIssuesItsCommandOnlyWhenTrueFollowsFalse)
{
    // With the fixture's flags word of 0 and the default chsHasCrossHead, closing the tools drives
    // down (word 2) and opening drives up (word 1). On a word of 0, exit pause gives 512 alone.
    const std::vector<TriggerCase> cases = {
        {"DriveUp", &TPressControlD::SetDriveUp, &TPressControlD::DriveUp, Show(3, Code3(0, 1))},
        {"DriveDown", &TPressControlD::SetDriveDown, &TPressControlD::DriveDown, Show(3, Code3(0, 2))},
        {"DriveStop", &TPressControlD::SetDriveStop, &TPressControlD::DriveStop, Show(3, Code3(0, 0))},
        {"DriveCloseTools", &TPressControlD::SetDriveCloseTools, &TPressControlD::DriveCloseTools,
         Show(3, Code3(0, 2))},
        {"DriveOpenTools", &TPressControlD::SetDriveOpenTools, &TPressControlD::DriveOpenTools, Show(3, Code3(0, 1))},
        {"Test_StartTest", &TPressControlD::SetTest_StartTest, &TPressControlD::Test_StartTest,
         Show(3, Code3(0, 16))},
        {"Test_Exit", &TPressControlD::SetTest_Exit, &TPressControlD::Test_Exit, Show(3, Code3(0, 32))},
        {"Test_Pause", &TPressControlD::SetTest_Pause, &TPressControlD::Test_Pause, Show(3, Code3(0, 256))},
        {"Test_ExitPause", &TPressControlD::SetTest_ExitPause, &TPressControlD::Test_ExitPause,
         Show(3, Code3(0, 512))},
        {"Test_PerformHysterese", &TPressControlD::SetTest_PerformHysterese, &TPressControlD::Test_PerformHysterese,
         Show(3, Code3(0, 64))},
        {"Test_IsYieldPoint", &TPressControlD::SetTest_IsYieldPoint, &TPressControlD::Test_IsYieldPoint,
         Show(3, Code3(0, 128))},
        {"F_Zero", &TPressControlD::SetF_Zero, &TPressControlD::F_Zero, Show(3, Code3(0, 4))},
        {"S_Zero", &TPressControlD::SetS_Zero, &TPressControlD::S_Zero, Show(3, Code3(0, 8))},
        {"Test_TransferTestParameter", &TPressControlD::SetTest_TransferTestParameter,
         &TPressControlD::Test_TransferTestParameter, ""},
    };
    // The code-5 payload expected from Test_TransferTestParameter is the control's own test
    // parameter block, byte for byte.
    std::string block;
    for (std::uint8_t b : Control->TestParameters().Bytes)
        block.push_back(static_cast<char>(b));
    // The row is taken by value because an empty Command is replaced in the loop.
    for (auto tc : cases) {
        SCOPED_TRACE(tc.Name);
        if (tc.Command.empty())
            tc.Command = Show(5, block);
        // A status word of 0 clears the stored drive and exit triggers and lets each bit
        // command give its own bit alone; one of 3 clears DriveStop.
        StatusWord(tc.Read == &TPressControlD::DriveStop ? 3.0f : 0.0f);
        TPressControlD& c = *Control;
        // Some triggers are not cleared by the status word. Writing False resets them so that the
        // next True is a rising edge.
        if ((c.*tc.Read)())
            (c.*tc.Write)(false);
        // Drains whatever the status word or the reset sent, so the counts below see only the
        // command under test.
        AllToPress();
        // If the trigger cannot be brought to False, the edge checks below would mean nothing, so
        // the test stops here.
        ASSERT_FALSE((c.*tc.Read)());

        (c.*tc.Write)(true);
        EXPECT_TRUE((c.*tc.Read)());
        // False-to-True is the only transition that issues the command, and it issues exactly one
        // carrying message.
        EXPECT_EQ(CountOf(Sent(), tc.Command), 1);
        (c.*tc.Write)(true);
        EXPECT_TRUE(Sent().empty()) << "the same value again";
        (c.*tc.Write)(false);
        EXPECT_FALSE((c.*tc.Read)());
        EXPECT_TRUE(Sent().empty()) << "False issues nothing";
        (c.*tc.Write)(true);
        EXPECT_EQ(CountOf(Sent(), tc.Command), 1) << "True after False again";
    }
}

// A reported word of 1 sets the stored DriveUp and clears DriveStop. Writing True is then no edge
// and sends nothing, until a word of 0 reverses both.
TEST_F(PressCommands, TheStatusWordSetsTheStoredDriveUpSoTrueIsNotACommandUntilItClears)
{
    StatusWord(1.0f);
    EXPECT_TRUE(Control->DriveUp());
    EXPECT_FALSE(Control->DriveStop());
    Control->SetDriveUp(true);
    EXPECT_TRUE(Sent().empty());
    StatusWord(0.0f);
    EXPECT_FALSE(Control->DriveUp());
    EXPECT_TRUE(Control->DriveStop());
    Control->SetDriveUp(true);
    EXPECT_EQ(CountOf(Sent(), Show(3, Code3(0, 1))), 1);
}

// Each handler records the trigger's value at the moment its event fires. This shows whether the
// setter stores the new value before or after raising the event.
TEST_F(PressCommands, ActThenStoreTriggersShowTheOldValueToTheirHandlersStoreThenActTheNewOne)
{
    std::vector<bool> seen;
    Control->OnDriveUp = [&](TObject*) { seen.push_back(Control->DriveUp()); };
    Control->OnDriveDown = [&](TObject*) { seen.push_back(Control->DriveDown()); };
    Control->OnDriveStop = [&](TObject*) { seen.push_back(Control->DriveStop()); };
    Control->OnDriveClose = [&](TObject*) { seen.push_back(Control->DriveCloseTools()); };
    Control->OnDriveOpen = [&](TObject*) { seen.push_back(Control->DriveOpenTools()); };
    Control->OnSetFZero = [&](TObject*) { seen.push_back(Control->F_Zero()); };
    Control->OnSetsZero = [&](TObject*) { seen.push_back(Control->S_Zero()); };
    // Quantity 0 of 3 clears DriveStop, so SetDriveStop(true) is an edge.
    StatusWord(3.0f);  // DriveStop False
    Control->SetDriveStop(true);
    // A word of 0 clears the stored drive triggers, so up and down become edges again.
    StatusWord(0.0f);
    Control->SetDriveUp(true);
    Control->SetDriveDown(true);
    Control->SetDriveCloseTools(true);  // runs a drive command first: its handler sees DriveUp/DriveDown
    Control->SetDriveOpenTools(true);
    Control->SetF_Zero(true);
    Control->SetS_Zero(true);
    // stop, up, down, (drive, close), (drive, open): old values; the zeroing: new values.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false, true, false, true, false, true, true}));
}

// Speed mode with no speed written yet. Quantity 3 goes out with speed 0 before word 1, and only
// the drive event is raised.
TEST_F(PressCommands, ADriveCommandSendsTheSpeedOfSpeedModeFirstAndTheSerialControlSpeedNowhere)
{
    Control->SetDriveUp(true);  // FLastSpeed 0
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(3, 0)), Show(3, Code3(0, 1))}));
    EXPECT_EQ(Events, (std::vector<std::string>{"up"}));
}

// Writing 0 sends 0 but remembers 30. The next drive command sends 30 again ahead of word 2, and
// Speed() reads 30 once more.
TEST_F(PressCommands, ADriveCommandRestoresTheLastNonZeroSpeedAfterItWasWritten0)
{
    Control->SetSpeed(30);
    Control->SetSpeed(0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(3, 30)), Show(3, Code3(3, 0))}));
    Control->SetDriveDown(true);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(3, 30)), Show(3, Code3(0, 2))}));
    EXPECT_EQ(Control->Speed(), 30);
    EXPECT_FALSE(Control->ControlActive());
}

// 150 is stored and readable, but neither the write nor the drive command puts it on the wire.
TEST_F(PressCommands, ASpeedOutsideTheRangeIsKeptButNeverSent)
{
    Control->SetSpeed(150);
    EXPECT_TRUE(Sent().empty());
    Control->SetDriveUp(true);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(0, 1))}));
    EXPECT_EQ(Control->Speed(), 150);
}

// AllToPress drains the messages caused by the speed write and the mode switch. Only the drive's
// own messages are compared.
TEST_F(PressCommands, InControlSpeedModeADriveCommandSendsNoSpeedOverUdp)
{
    Control->SetSpeed(40);
    Control->SetControlActive(true);
    AllToPress();
    Control->SetDriveUp(true);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(0, 1))}));
    EXPECT_TRUE(Control->ControlActive());
    Control->SetControlActive(false);  // the speed of speed mode survived the drive command
    // Leaving control speed mode sends the speed of speed mode, 40, which was kept through the
    // drive command.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(3, 40))}));
}

// SetSpeed runs from inside the handler that StatusWord's ParamReceived raises. The speed reads 0
// and nothing is sent, but 55 is kept for the next drive command.
TEST_F(PressCommands, ASpeedWrittenFromAValueHandlerIsRememberedButNotApplied)
{
    Control->OnParamChanged = [this](TObject*, std::int32_t, float) { Control->SetSpeed(55); };
    StatusWord(0.0f);
    EXPECT_EQ(Control->Speed(), 0);
    EXPECT_TRUE(Sent().empty());
    Control->OnParamChanged = nullptr;
    Control->SetDriveUp(true);  // the remembered speed comes back with the next drive command
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(3, Code3(3, 55)), Show(3, Code3(0, 1))}));
}

// One combination of crosshead possibility, crosshead state and closing direction, with the drive
// event expected for closing and for opening.
struct ToolsCase {
    TCrossheadPossible Possible;
    TCrossheadState State;
    TToolsDrivingMode Mode;
    const char* Close;
    const char* Open;
};

TEST_F(PressCommands, TheToolsDriveDependsOnClosingDirectionAndCrosshead)
{
    const ToolsCase cases[] = {
        {chpIsPossible, chsHasCrossHead, tdmCloseUp, "down", "up"},
        {chpIsPossible, chsHasCrossHead, tdmCloseDown, "up", "down"},
        {chpIsPossible, chsNoCHrossHead, tdmCloseUp, "up", "down"},
        {chpIsPossible, chsNoCHrossHead, tdmCloseDown, "down", "up"},
        {chpNotPossible, chsHasCrossHead, tdmCloseUp, "up", "down"},
        {chpNotPossible, chsNoCHrossHead, tdmCloseUp, "up", "down"},
        {chpNotPossible, chsHasCrossHead, tdmCloseDown, "down", "up"},
        {chpNotPossible, chsNoCHrossHead, tdmCloseDown, "down", "up"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(::testing::Message() << "possible " << tc.Possible << " state " << tc.State << " mode " << tc.Mode);
        // The info flags bits behind the two properties: 2 marks the crosshead not possible, and 4
        // marks closing downward. For example, chpNotPossible with tdmCloseDown gives 6.
        const float flags = (tc.Possible == chpNotPossible ? 2.0f : 0.0f) + (tc.Mode == tdmCloseDown ? 4.0f : 0.0f);
        Control->ParamReceived(nullptr, qInfoFlags, flags);
        ASSERT_EQ(Control->CrossheadPossible(), tc.Possible);
        ASSERT_EQ(Control->ToolsDrivingMode(), tc.Mode);
        Control->SetCrossheadState(tc.State);
        Events.clear();
        Control->DoDriveCloseTools();
        Control->DoDriveOpenTools();
        // Each tools command raises its drive event before its own. Only a possible crosshead that
        // is present reverses the closing direction.
        EXPECT_EQ(Events, (std::vector<std::string>{tc.Close, "close", tc.Open, "open"}));
        const std::string up = Show(3, Code3(0, 1)), down = Show(3, Code3(0, 2));
        const std::string closeWord = std::string(tc.Close) == "up" ? up : down;
        const std::string openWord = std::string(tc.Open) == "up" ? up : down;
        std::vector<std::string> words;
        // Keeps only drive words, skipping the speed messages that each drive command sends ahead
        // of them.
        for (const auto& m : Sent())
            if (m == up || m == down)
                words.push_back(m);
        EXPECT_EQ(words, (std::vector<std::string>{closeWord, openWord}));
    }
}

// Start test then exit leaves the test running with no event. Only a reported word of 32 ends it:
// testexit fires, and quantity 0 then reads 0 rather than 32.
TEST_F(PressCommands, ATestStaysOnAfterExitUntilThePressReportsItsEnd)
{
    Control->SetTest_StartTest(true);
    EXPECT_TRUE(Control->IsInTest());
    Control->SetTest_Exit(true);
    EXPECT_TRUE(Control->IsInTest());
    EXPECT_TRUE(Events.empty());
    StatusWord(32.0f);
    EXPECT_FALSE(Control->IsInTest());
    EXPECT_EQ(Events, (std::vector<std::string>{"testexit"}));
    EXPECT_EQ(Control->GetQuantity(qStatusWord), 0.0f);
}

// The second write of 3.0 is no change and sends nothing. The expected payload is spelled out as
// raw bytes, while the later 0.0 is a change and is sent.
TEST_F(PressCommands, SuperviseForceSendsCode6OnlyWhenTheValueChanges)
{
    Control->SetSuperviseForce(3.0f);
    Control->SetSuperviseForce(3.0f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(6, Bytes({0x00, 0x00, 0x40, 0x40}))}));
    EXPECT_EQ(Control->SuperviseForce(), 3.0f);
    Control->SetSuperviseForce(0.0f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(6, SingleBytes(0.0f))}));
}

// Every non-zero write is sent, even when repeated, while 0 sends nothing. The property never
// stores the value.
TEST_F(PressCommands, CalibrateForceSendsEveryNonZeroWriteAndKeepsReading0)
{
    Control->SetCalibrateForce(2.5f);
    Control->SetCalibrateForce(2.5f);
    Control->SetCalibrateForce(0.0f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(7, SingleBytes(2.5f)), Show(7, SingleBytes(2.5f))}));
    EXPECT_EQ(Control->CalibrateForce(), 0.0f);
}

// Each True write sends its code (8 or 9) with a zero value, and False sends nothing. Both
// properties keep reading False.
TEST_F(PressCommands, TheCalibrationPointsSendZeroOnEveryWriteOfTrueAndKeepReadingFalse)
{
    Control->SetCalibrateSetFirstForce(true);
    Control->SetCalibrateSetSecondPoint(true);
    Control->SetCalibrateSetSecondPoint(true);
    Control->SetCalibrateSetFirstForce(false);
    Control->SetCalibrateSetSecondPoint(false);
    const std::string zero = SingleBytes(0.0f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(8, zero), Show(9, zero), Show(9, zero)}));
    EXPECT_FALSE(Control->CalibrateSetFirstForce());
    EXPECT_FALSE(Control->CalibrateSetSecondPoint());
}

// Code 0x1F6 goes out as 0xF6. The four-character string does not appear in the frame's payload.
TEST_F(PressCommands, SendValueCommandUsesTheLow8BitsOfTheCode)
{
    Control->SendValueCommand("ABCD", 0x1F6, -1.0f);
    EXPECT_EQ(Sent(), (std::vector<std::string>{Show(0xF6, SingleBytes(-1.0f))}));
}

TEST_F(PressCommands, TheQuantityPropertiesReadTheirTableEntries)
{
    // The status word and the flags word are skipped because reporting them changes triggers and
    // tools settings. Every other quantity n is given the value 100+n.
    for (int n = 0; n < QuantityCount; ++n)
        if (n != qStatusWord && n != qInfoFlags)
            Control->ParamReceived(nullptr, n, 100.0f + static_cast<float>(n));
    TPressControlD& c = *Control;
    const std::pair<float, int> reads[] = {
        {c.Q_F(), qF},  {c.Q_s(), qs},   {c.Q_R(), qR},   {c.Q_A(), qA},   {c.Q_VR(), qVR},
        {c.Q_VA(), qVA}, {c.Q_L0(), qL0}, {c.Q_S0(), qs0}, {c.Q_V(), qv},  {c.Q_SX(), qSX},
    };
    for (const auto& [value, nr] : reads)
        EXPECT_EQ(value, 100.0f + static_cast<float>(nr)) << nr;
    // The quantity range reported for this control is 0 to 19.
    EXPECT_EQ(c.FirstQuantity(), 0);
    EXPECT_EQ(c.LastQuantity(), 19);
}

// Writing Q_SX stores the value in the quantity table, and nothing reaches the press over UDP.
TEST_F(PressCommands, QSXStoresQuantity4AndSendsNothingOverUdp)
{
    Control->SetQ_SX(2.5f);
    EXPECT_EQ(Control->Q_SX(), 2.5f);
    EXPECT_EQ(Control->GetQuantity(qSX), 2.5f);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PressCommands, SetParamRaisesTheZeroEventsOnlyForAZeroForceOrTravel)
{
    Control->SetParam(qF, 0.5f);
    Control->SetParam(qs, 0.25f);
    EXPECT_TRUE(Events.empty());
    Control->SetParam(qF, 0.0f);
    Control->SetParam(qs, -0.0f);
    EXPECT_EQ(Events, (std::vector<std::string>{"fzero", "szero"}));
    Control->SetParam(qVR, 2.0f);
    EXPECT_EQ(Control->GetQuantity(qVR), 2.0f);
    EXPECT_TRUE(Sent().empty());
}

// For both L0 and S0, 0 and -5 are stored as 100 in the quantity table and in the test parameter
// block at the field's offset. 60 is stored as written, and none of these writes is sent.
TEST_F(PressCommands, AnL0OrS0OfZeroOrLessBecomes100InTableAndBlock)
{
    const std::pair<int, std::size_t> fields[] = {{qL0, TTestParameterBlock::OffsetL0},
                                                  {qs0, TTestParameterBlock::OffsetS0}};
    for (const auto& [nr, offset] : fields) {
        for (float v : {0.0f, -5.0f}) {
            Control->SetParam(nr, v);
            EXPECT_EQ(Control->GetQuantity(nr), 100.0f) << nr << " " << v;
            EXPECT_EQ(Control->TestParameters().Single(offset), 100.0f) << nr << " " << v;
        }
        Control->SetParam(nr, 60.0f);
        EXPECT_EQ(Control->GetQuantity(nr), 60.0f);
        EXPECT_EQ(Control->TestParameters().Single(offset), 60.0f);
    }
    EXPECT_TRUE(Sent().empty());
}

// The default is 20. Values outside 0..100 leave the previous value in place, and both bounds are
// accepted.
TEST_F(PressCommands, DefaultSpeedSwitchTakesOnly0To100)
{
    EXPECT_EQ(Control->DefaultSpeedSwitch(), 20);
    Control->SetDefaultSpeedSwitch(101);
    EXPECT_EQ(Control->DefaultSpeedSwitch(), 20);
    Control->SetDefaultSpeedSwitch(-1);
    EXPECT_EQ(Control->DefaultSpeedSwitch(), 20);
    Control->SetDefaultSpeedSwitch(100);
    EXPECT_EQ(Control->DefaultSpeedSwitch(), 100);
    Control->SetDefaultSpeedSwitch(0);
    EXPECT_EQ(Control->DefaultSpeedSwitch(), 0);
}

// Before the first data frame there is no link: commands change the state and raise their
// events, but nothing reaches the press.
TEST_F(PressUdpFixture, WithoutALinkCommandsChangeStateAndRaiseEventsButSendNothing)
{
    // Only the base fixture runs here, with no code-1 frame, so the link mode is still lmNone.
    SendToPress();
    ASSERT_EQ(Control->LinkMode(), lmNone);
    std::vector<std::string> events;
    Control->OnDriveStop = [&](TObject*) { events.push_back("stop"); };
    Control->OnDriveUp = [&](TObject*) { events.push_back("up"); };
    // A word of 3 clears DriveStop, so the next write is an edge that raises stop and sets
    // quantity 0 to 0.
    Control->ParamReceived(nullptr, qStatusWord, 3.0f);
    Control->SetDriveStop(true);
    EXPECT_EQ(Control->GetQuantity(qStatusWord), 0.0f);
    Control->SetSpeed(30);
    Control->SetDriveUp(false);  // the status word 3 left it True
    Control->SetDriveUp(true);
    EXPECT_EQ(Control->GetQuantity(qStatusWord), 1.0f);
    // The speed is stored in quantity qp even though it is never sent.
    EXPECT_EQ(Control->GetQuantity(qp), 30.0f);
    Control->SetSuperviseForce(3.0f);
    Control->SetCalibrateForce(1.0f);
    Control->SetTest_TransferTestParameter(true);
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "up"}));
    EXPECT_EQ(Control->SuperviseForce(), 3.0f);
    // Advancing the clock lets any deferred message run. The press must then stay silent for 20
    // ms.
    Clock.Advance(10);
    EXPECT_TRUE(Press->Quiet(20));
}

// A bare control built outside the fixture. Only the scheduler scope is needed, because the global
// environment supplies the serial device.
TEST(PressControlState, AfterConstructionSpeedModeWithNoSpeedAndEveryTriggerFalse)
{
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* c = new TPressControlD(&owner);
    EXPECT_FALSE(c->ControlActive());
    EXPECT_EQ(c->Speed(), 0);
    EXPECT_EQ(c->ControlSpeed(), 0.0f);
    EXPECT_EQ(c->GetQuantity(qp), 0.0f);
    EXPECT_EQ(c->CrossheadState(), chsHasCrossHead);
    EXPECT_EQ(c->SuperviseForce(), 0.0f);
    EXPECT_FALSE(c->IsInTest());
    // Every trigger property must read False before any status word or command.
    const bool triggers[] = {c->DriveUp(), c->DriveDown(), c->DriveStop(), c->DriveOpenTools(),
                             c->DriveCloseTools(), c->Test_Exit(), c->Test_StartTest(), c->Test_Pause(),
                             c->Test_ExitPause(), c->Test_IsYieldPoint(), c->Test_PerformHysterese(),
                             c->Test_TransferTestParameter(), c->F_Zero(), c->S_Zero()};
    for (bool t : triggers)
        EXPECT_FALSE(t);
}

}  // namespace
