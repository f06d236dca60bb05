/*
 * Checks TForm_Message, the borderless stay-on-top bar that shows a text for a given number of
 * milliseconds. A VirtualClock drives it, so timers run only when a test advances time. ShowMsg
 * shows the text and then starts, keeps or skips a countdown, depending on the time passed and on
 * whether a countdown is running. The window hides when the countdown ends. The last test feeds
 * the window from a TMessageMailbox.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/Message.h"
#include "platform/lcl/VirtualClock.h"

namespace {

struct MessageWindowTest : ::testing::Test {
    VirtualClock Clock;
    // Members are initialised in declaration order, so the clock is in place as the scheduler
    // before the window below is built.
    ScopedScheduler UseClock{Clock};
    TComponent Owner{nullptr};
    TForm_Message* Window = new TForm_Message(&Owner);

    // The window is built before SetUp runs, so the centring checked later comes from the screen
    // size at the time the message shows.
    void SetUp() override { Screen->SetSize(1920, 1080); }
    void TearDown() override { Screen->ClearSize(); }

    // The virtual time at which the window is next hidden, looking at most Limit ms ahead.
    std::uint64_t HiddenAt(std::uint64_t Limit)
    {
        // Steps 1 ms at a time so the hide is found to the millisecond. The clock starts at 0, so
        // the returned time is absolute and not relative to the call.
        for (std::uint64_t i = 0; i < Limit && Window->Visible(); ++i)
            Clock.Advance(1);
        return Clock.NowMs();
    }
};

TEST_F(MessageWindowTest, TheDesignIsABorderlessStayOnTopBarCentredOnTheScreen)
{
    EXPECT_FALSE(Window->Visible());
    EXPECT_EQ(Window->BorderStyle(), bsNone);
    EXPECT_EQ(Window->FormStyle(), fsSystemStayOnTop);
    Window->ShowMsg("Wait for any press", 5000);
    EXPECT_TRUE(Window->Visible());
    EXPECT_EQ(Window->Width(), 769);
    EXPECT_EQ(Window->Height(), 36);
    // (1920 - 769) / 2 = 575 and (1080 - 36) / 2 = 522.
    EXPECT_EQ(Window->Left(), (1920 - 769) / 2);
    EXPECT_EQ(Window->Top(), (1080 - 36) / 2);

    const TLabel* label = Window->Label_Message;
    EXPECT_EQ(label->Caption(), "Wait for any press");
    EXPECT_EQ(label->Alignment(), taCenter);
    EXPECT_EQ(label->Font().Height(), -21);
    EXPECT_FALSE(label->ParentFont());
    EXPECT_EQ(label->Left(), 0);
    EXPECT_EQ(label->Top(), 0);
    EXPECT_EQ(label->Width(), 769);
    EXPECT_EQ(label->Height(), 36);
}

TEST_F(MessageWindowTest, AMessageHidesWhenItsTimeIsOver)
{
    Window->ShowMsg("Wait for any press", 5000);
    EXPECT_EQ(HiddenAt(10000), 5000u);
    EXPECT_FALSE(Window->Timer1->Enabled());
    Clock.Advance(60000);
    EXPECT_FALSE(Window->Visible());
}

TEST_F(MessageWindowTest, TheSameTimeDeliveredDuringACountdownLetsItRunOn)
{
    Window->ShowMsg("Wait for press with IP 192.168.0.5", 5000);
    Clock.Advance(2000);
    Window->ShowMsg("Pair to press with IP 192.168.0.5", 5000);
    EXPECT_EQ(Window->Label_Message->Caption(), "Pair to press with IP 192.168.0.5");
    // Shown at 0 for 5000 ms and again at 2000 with the same 5000 ms, the first countdown runs on
    // and the bar hides at 5000 rather than 7000.
    EXPECT_EQ(HiddenAt(10000), 5000u);
}

TEST_F(MessageWindowTest, ADifferentTimeDeliveredDuringACountdownStartsAFullOne)
{
    Window->ShowMsg("Updating machine! Please wait! 192.168.0.5", 25000);
    Clock.Advance(20000);
    Window->ShowMsg("Press Update succesfull! Please reboot!192.168.0.5", 150000);
    // A different time restarts the count in full: 20000 + 150000 = 170000.
    EXPECT_EQ(HiddenAt(200000), 170000u);
}

TEST_F(MessageWindowTest, AfterAHideTheSameTimeCountsInFull)
{
    Window->ShowMsg("one", 5000);
    Clock.Advance(6000);
    ASSERT_FALSE(Window->Visible());
    Window->ShowMsg("two", 5000);
    // Shown again at 6000 after the hide, so the full 5000 ms gives 11000.
    EXPECT_EQ(HiddenAt(10000), 11000u);
}

TEST_F(MessageWindowTest, TimeZeroShowsWithoutACountdownUntilALaterOneEnds)
{
    Window->ShowMsg("stays", 0);
    Clock.Advance(10 * 60 * 1000);
    EXPECT_TRUE(Window->Visible());
    // A zero time starts no timer at all, so the bar stays until a later message with a time ends.
    EXPECT_EQ(Clock.ActiveTimers(), 0u);
    Window->ShowMsg("then goes", 5000);
    EXPECT_EQ(HiddenAt(10000), 10 * 60 * 1000 + 5000u);
}

TEST_F(MessageWindowTest, ANegativeTimeShowsLikeZero)
{
    Window->ShowMsg("stays", -5);
    Clock.Advance(10 * 60 * 1000);
    EXPECT_TRUE(Window->Visible());
}

TEST_F(MessageWindowTest, TheMailboxDeliversIntoTheWindowOnce)
{
    TMessageMailbox box;
    box.ShowMsg("Pairing reset! Pair with next connected press!", 5000);
    box.ShowMsg("Cannot update, no machine address!", 5000);
    auto show = [this](const std::string& t, std::int32_t ms) { Window->ShowMsg(t, ms); };
    box.Deliver(show);
    EXPECT_EQ(Window->Label_Message->Caption(), "Cannot update, no machine address!");
    Clock.Advance(4000);
    // The first delivery emptied the mailbox, so this one changes nothing and the countdown from 0
    // still ends at 5000.
    box.Deliver(show);
    EXPECT_EQ(HiddenAt(2000), 5000u);
}

}  // namespace
