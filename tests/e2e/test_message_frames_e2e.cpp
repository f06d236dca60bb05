// The real program on a simulated board under its own X server, with the test as the press on
// 127.0.0.2 and as the companion on "PRESSBUF": the message window, hidden once a message's time
// is over, is shown again by the next message while the press's sets change the main window's
// status lines every few milliseconds, so that their captions wait out their 100 ms nearly all
// the time. From the server's map of the window on, no frame of it shows the message before,
// and the new message comes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/RelayWire.h"
#include "tests/e2e/MessageBar.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FileText.h"
#include "tests/support/FixtureFailure.h"
#include "tests/support/UdpPeer.h"

namespace {

using testsupport::Require;
using Clock = std::chrono::steady_clock;

class MessageFramesE2E : public RelayOnBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(X.Ok()) << "no X server on " << std::getenv("DISPLAY"); }

    // One set of the press, every value the set's number.
    void SendSet()
    {
        ++Sent;
        Press.SendTo(2233, DataFrame(std::vector<float>(20, static_cast<float>(Sent))));
        char buf[4096];
        while (::read(Companion, buf, sizeof buf) > 0) {
        }
    }

    XDisplay X;
    MessageBar Bar{X};
    testsupport::UdpPeer Press{2233, "127.0.0.2"};
    int Sent = 0;
};

TEST_F(MessageFramesE2E, AMessageShownAfterTheBarHidHasNoFrameOfTheMessageBefore)
{
    // The pairing-reset key held low at the start: the reset is said for 5 s, and the next
    // press that sends is paired, which is said on the bar again.
    const std::string exe = NewBoard("--pty --low 17");
    WriteText(Board->Root() + "/BRISOLEX.INI", "[NETWORK]\nPRESSIP=10.9.9.9\n");
    StartOnBoard({exe});
    Require(Relay.Pid > 0, "cannot start " + exe);
    Require(WaitUntil([&] { return X.FindWindow(Title) != 0; }, StartMs),
            "no window \"" + std::string(Title) + "\"; the program wrote:\n" + Relay.Output());
    Require(OpenCompanion() >= 0, "cannot open " + std::string(ValuesFifo));

    const MessageBar::Image reset = Bar.NextText(StartMs);
    ASSERT_FALSE(reset.empty()) << "no pairing-reset message";
    const unsigned long bar = X.FindWindow("Form_Message");
    const auto at = X.Geometry(bar);
    ASSERT_TRUE(bar != 0 && at) << "the message window is gone";
    X.WatchMaps();
    ASSERT_TRUE(WaitUntil([&] { return X.FindWindow("Form_Message") == 0; }, StartMs))
        << "the pairing-reset message never gave way";
    ASSERT_FALSE(X.TakeMapped(bar)) << "the bar came back unasked";

    // A set every 10 ms, the first of which pairs; once the server has mapped the bar again,
    // every frame of it is read until the new text is seen twice in a row. A frame of the old
    // text that a busy machine keeps from being read only lets the test miss the fault.
    bool mapped = false;
    int frames = 0;
    MessageBar::Image last, paired;
    auto nextSet = Clock::now();
    const auto end = Clock::now() + std::chrono::milliseconds(ReplyMs);
    while (paired.empty() && Clock::now() < end) {
        if (Clock::now() >= nextSet) {
            SendSet();
            nextSet += std::chrono::milliseconds(10);
        }
        if (!mapped) {
            mapped = X.TakeMapped(bar);
            if (!mapped)
                ::usleep(1000);
            continue;
        }
        MessageBar::Image frame = X.Pixels(at->X, at->Y, at->Width, at->Height);
        ++frames;
        ASSERT_NE(frame, reset) << "frame " << frames << " after the map shows the message before ("
                                << Sent << " sets sent)";
        if (MessageBar::HasText(frame) && frame == last)
            paired = frame;
        last = std::move(frame);
    }
    ASSERT_TRUE(mapped) << "the bar was not shown again; the program wrote:\n" << Relay.Output();
    EXPECT_FALSE(paired.empty()) << "the pairing's message never came whole in " << frames << " frames";
    EXPECT_TRUE(Relay.Running());
}

}  // namespace
