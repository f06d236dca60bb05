// The real program on a simulated board under its own X server, with a press on 127.0.0.2 and
// the test as the companion: what the user sees on the bar, what the companion reads, and that
// both ways out and a failed start leave no FIFO behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/RelayWire.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FixtureFailure.h"
#include "tests/support/UdpPeer.h"

namespace {

std::vector<float> PressSet(float Seq)
{
    std::vector<float> v(20);
    for (int n = 0; n < 20; ++n)
        v[static_cast<std::size_t>(n)] = static_cast<float>(n) + 0.5f;
    v[0] = 3;
    v[4] = 99;  // the press's own SX, which never reaches the companion
    v[19] = Seq;
    return v;
}

int BytesWaiting(int Fd)
{
    int n = 0;
    return ioctl(Fd, FIONREAD, &n) == 0 ? n : -1;
}

std::string ReadExactly(int Fd, std::size_t Size, int TimeoutMs)
{
    std::string got;
    WaitUntil(
        [&] {
            char buf[4096];
            const ssize_t n = read(Fd, buf, std::min(sizeof buf, Size - got.size()));
            if (n > 0)
                got.append(buf, static_cast<std::size_t>(n));
            return got.size() == Size;
        },
        TimeoutMs);
    return got;
}

using testsupport::Require;

class RelayE2E : public RelayOnBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(X.Ok()) << "no X server on " << std::getenv("DISPLAY"); }

    // The helpers throw when they fail, so a test never goes on without its board, program
    // or window.
    void StartRelay(const std::string& BoardOptions = "--pty", const std::string& Ini = "")
    {
        const std::string exe = NewBoard(BoardOptions);
        if (!Ini.empty())
            std::ofstream(Board->Root() + "/BRISOLEX.INI") << Ini;
        StartOnBoard({exe});
        Require(Relay.Pid > 0, "cannot start " + exe);
    }

    void StartAndWaitForBar(const std::string& Ini = "")
    {
        StartRelay("--pty", Ini);
        Require(WaitUntil([&] { return (Window = X.FindWindow(Title)) != 0; }, StartMs),
                "no window \"" + std::string(Title) + "\"; the program wrote:\n" + Relay.Output());
        Require(IsFifo(ValuesFifo), std::string("no FIFO ") + ValuesFifo);
    }

    int OpenCompanionSide()
    {
        const int fd = open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // Makes the return FIFO as the companion does, and waits until the relay's receiver holds
    // it open for reading (a non-blocking open for writing succeeds only then).
    int ConnectReturnChannel()
    {
        if (!Exists(ReturnFifo)) {
            EXPECT_EQ(mkfifo(ReturnFifo, 0666), 0);
        }
        int fd = -1;
        EXPECT_TRUE(WaitUntil([&] { return (fd = open(ReturnFifo, O_WRONLY | O_NONBLOCK)) >= 0; }, ReplyMs));
        return fd;
    }

    XDisplay X;
    unsigned long Window = 0;
    testsupport::UdpPeer Press{2233, "127.0.0.2"};
};

TEST_F(RelayE2E, BarCarriesNameAndVersionAndSpansTheTopOfTheScreen)
{
    StartAndWaitForBar();
    const auto g = X.Geometry(Window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->X, 1);
    EXPECT_EQ(g->Y, 1);
    EXPECT_EQ(g->Width, X.ScreenWidth());
    EXPECT_EQ(g->Height, 44);
}

TEST_F(RelayE2E, PressSetReachesTheCompanionAsOne89ByteValuesMessage)
{
    StartAndWaitForBar();
    const int fd = OpenCompanionSide();
    Press.SendTo(2233, DataFrame(PressSet(1)));
    ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(fd) >= 89; }, ReplyMs));
    const std::string msg = ReadExactly(fd, 89, ReplyMs);
    ASSERT_EQ(msg.size(), 89u);
    EXPECT_EQ(msg.substr(0, 9), std::string("\x01\x01\x00\x00\x00\x50\x00\x00\x00", 9));
    const auto sent = PressSet(1);
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(SingleAt(msg, 9 + 4 * static_cast<std::size_t>(n)), n == 4 ? 0.0f : sent[static_cast<std::size_t>(n)])
            << "slot " << n;
    EXPECT_EQ(BytesWaiting(fd), 0);
    close(fd);
}

TEST_F(RelayE2E, ReturnedValueShowsInLabel3AndRidesInSlot4OfTheNextSet)
{
    StartAndWaitForBar();
    const int in = OpenCompanionSide();
    const int ret = ConnectReturnChannel();
    ASSERT_GE(ret, 0);
    // Label3 sits at 1128, 24 in the bar, which sits at 1, 1. Its "No SX Val" must be on the
    // screen before it is taken as the picture to change from: the first paint of the bar
    // would change the pixels too.
    const auto Label3Pixels = [&] { return X.Pixels(1129, 25, 86, 18); };
    std::vector<std::uint32_t> before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto now = Label3Pixels();
            const bool drawn = !now.empty() && std::adjacent_find(now.begin(), now.end(),
                                                                  std::not_equal_to<>()) != now.end();
            const bool settled = drawn && now == before;
            before = now;
            return settled;
        },
        ReplyMs))
        << "Label3 never showed its caption";
    const std::string m = ChannelMessage(1, ReturnPair(7, 3.5f));
    ASSERT_EQ(write(ret, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    // The value is taken in on a status tick, so the sets sent meanwhile may still carry 0 in
    // slot 4; from the first set that carries it, every later one does.
    float seq = 1;
    bool carried = false;
    const auto SendAndRead = [&](float Seq) {
        Press.SendTo(2233, DataFrame(PressSet(Seq)));
        const std::string msg = ReadExactly(in, 89, ReplyMs);
        EXPECT_EQ(msg.size(), 89u);
        if (msg.size() != 89u)
            return std::string();
        EXPECT_EQ(SingleAt(msg, 9 + 4 * 19), Seq) << "the values message belongs to another set";
        return msg;
    };
    // A ceiling only: the return reaches the sets within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (!carried && std::chrono::steady_clock::now() < deadline) {
        const std::string msg = SendAndRead(seq++);
        ASSERT_EQ(msg.size(), 89u);
        carried = SingleAt(msg, 9 + 16) == 3.5f;
        if (!carried) {
            ASSERT_EQ(SingleAt(msg, 9 + 16), 0.0f) << "slot 4 before the return";
            usleep(20000);
        }
    }
    ASSERT_TRUE(carried) << "no set carried the returned value in slot 4";
    for (int n = 0; n < 5; ++n) {
        const std::string msg = SendAndRead(seq++);
        ASSERT_EQ(msg.size(), 89u);
        EXPECT_EQ(SingleAt(msg, 9 + 16), 3.5f) << "a later set lost the returned value";
    }
    // The value went into the table in the same step that set Label3's caption.
    EXPECT_TRUE(WaitUntil([&] { return Label3Pixels() != before; }, ReplyMs)) << "Label3 did not change";
    close(ret);
    close(in);
}

TEST_F(RelayE2E, WithThePressInTheConfigurationAReturnedValueReachesIt)
{
    StartAndWaitForBar("[NETWORK]\nPRESSIP=127.0.0.2\n");
    const int ret = ConnectReturnChannel();
    ASSERT_GE(ret, 0);
    const std::string m = ChannelMessage(1, ReturnPair(7, 3.5f));
    ASSERT_EQ(write(ret, m.data(), m.size()), static_cast<ssize_t>(m.size()));
    FrameCollector press;
    const bool arrived = WaitUntil(
        [&] {
            if (auto d = Press.Receive(50))
                press.ReceiveBytes(d->Bytes.data(), d->Bytes.size());
            for (const auto& f : press.Frames)
                if (f.Header == "\x82\x01\x0D")
                    return true;
            return false;
        },
        ReplyMs);
    ASSERT_TRUE(arrived) << Relay.Output();
    for (const auto& f : press.Frames)
        if (f.Header == "\x82\x01\x0D") {
            EXPECT_EQ(f.Payload, std::string("\x01\x07\x00\x00\x00\x00\x00\x60\x40", 9));
        }
    close(ret);
}

TEST_F(RelayE2E, ClosingTheWindowRemovesBothFifos)
{
    StartAndWaitForBar();
    const int ret = ConnectReturnChannel();
    ASSERT_GE(ret, 0);
    X.RequestClose(Window);
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status) << "still running after the close request";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
    close(ret);
}

TEST_F(RelayE2E, PressingButton1RemovesBothFifos)
{
    StartAndWaitForBar();
    const int ret = ConnectReturnChannel();
    ASSERT_GE(ret, 0);
    // Button1 covers 0, 0 to 16, 11 of the bar.
    ASSERT_TRUE(RunCapture("xdotool mousemove 9 6 click 1"));
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status) << "still running after Button1";
    EXPECT_EQ(*status, 0) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_FALSE(Exists(ReturnFifo));
    close(ret);
}

TEST_F(RelayE2E, BoardWithoutDevMemShowsTheErrorAndLeavesNoFifo)
{
    StartRelay("--pty --no-mem");
    // The report is a message box of its own; answering it ends the program.
    unsigned long report = 0;
    ASSERT_TRUE(WaitUntil([&] { return (report = X.FindWindow("Error")) != 0; }, StartMs))
        << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    X.RequestClose(report);
    const auto status = Relay.WaitExit(EndMs);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(Relay.Output().find("/dev/mem"), std::string::npos) << Relay.Output();
    EXPECT_FALSE(Exists(ValuesFifo));
    EXPECT_EQ(X.FindWindow(Title), 0u);
}

TEST_F(RelayE2E, CompanionThatNeverReadsDoesNotStopTheBar)
{
    StartAndWaitForBar();
    // Held open but never read, the companion's side shows how full the pipe is. About 64 KiB
    // of messages fill it; the sets after that find it full. The sets go out paced by what has
    // arrived, so a relay slowed down by a loaded machine loses none at its socket.
    const int fd = OpenCompanionSide();
    ASSERT_GE(fd, 0);
    const int fits = fcntl(fd, F_GETPIPE_SZ) / 89;
    ASSERT_GT(fits, 0);
    const auto Arrived = [&] { return BytesWaiting(fd) / 89; };
    int sent = 0;
    while (sent < fits) {
        ASSERT_TRUE(WaitUntil([&] { return sent - Arrived() < 32; }, ReplyMs)) << "set " << Arrived() + 1 << " never came";
        Press.SendTo(2233, DataFrame(PressSet(static_cast<float>(++sent))));
    }
    ASSERT_TRUE(WaitUntil([&] { return Arrived() == fits; }, ReplyMs)) << BytesWaiting(fd);
    for (int i = 0; i < 100; ++i) {
        Press.SendTo(2233, DataFrame(PressSet(static_cast<float>(++sent))));
        usleep(1500);
    }
    EXPECT_EQ(BytesWaiting(fd), fits * 89) << "a message went into the full pipe, whole or in part";
    // The status timer still ticks: it finds the return FIFO and starts the receiver.
    const int ret = ConnectReturnChannel();
    EXPECT_GE(ret, 0);
    // And the values that piled up are whole messages in order.
    const std::string first = ReadExactly(fd, 89, ReplyMs);
    ASSERT_EQ(first.size(), 89u);
    EXPECT_EQ(SingleAt(first, 9 + 4 * 19), 1.0f);
    close(ret);
    close(fd);
}

TEST_F(RelayE2E, SimulatedCompanionReadsTheSetsAndItsReturnsRideAlong)
{
    StartAndWaitForBar();
    ChildProcess companion = ChildProcess::Start(
        {BRISOLEX_SIM_COMPANION, "--dir", "/tmp", "--return-every", "5", "--value-start", "2.5",
         "--value-step", "0"},
        {}, Board->Root() + "/companion.log");
    // Sets sent before the companion reads pile up in the pipe, and a companion that reads them
    // late returns its values after the last set has gone. So the sets start once it reads and
    // the relay's receiver holds the return FIFO, and go on until one carries a return.
    ASSERT_TRUE(WaitUntil([&] { return companion.Output().find("reading /tmp/PRESSBUF") != std::string::npos; }, ReplyMs))
        << companion.Output();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int fd = open(ReturnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
            return fd >= 0;
        },
        ReplyMs))
        << "the receiver never opened the return FIFO";
    const auto Carried = [&] { return companion.Output().find(": 3 1.5 2.5 3.5 2.5 5.5") != std::string::npos; };
    int sent = 0;
    // A ceiling only: the return reaches the sets within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartMs);
    while (sent < 60 || (!Carried() && std::chrono::steady_clock::now() < deadline)) {
        ++sent;
        Press.SendTo(2233, DataFrame(PressSet(static_cast<float>(sent))));
        usleep(20000);
    }
    const std::string last = "set " + std::to_string(sent) + " (89 bytes, type 1)";
    EXPECT_TRUE(WaitUntil([&] { return companion.Output().find(last) != std::string::npos; }, ReplyMs))
        << companion.Output();
    const std::string out = companion.Output();
    EXPECT_NE(out.find("returned index=7 value=2.5"), std::string::npos) << out;
    // Slot 4 is 0 until the first return and 2.5 after it; the press's 99 never shows.
    EXPECT_NE(out.find("set 1 (89 bytes, type 1): 3 1.5 2.5 3.5 0 5.5"), std::string::npos) << out;
    EXPECT_NE(out.find(": 3 1.5 2.5 3.5 2.5 5.5"), std::string::npos) << out;
    EXPECT_EQ(out.find(" 99 "), std::string::npos) << out;
}

}  // namespace
