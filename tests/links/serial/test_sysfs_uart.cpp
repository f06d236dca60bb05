/*
 * Tests the UART wrapper against the slave side of a pseudo-terminal, with TPressTerminal acting
 * as the far end. They check the open and set-up error messages, the raw 8N1 115200 settings,
 * reads and writes that never wait, dropping input queued before the open, baud rate changes and
 * closing the descriptor. A call counts as waiting when the thread's voluntary context switch
 * count rises. Open descriptors are counted through /proc/self/fd.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/lcl/Exceptions.h"
#include "platform/pxl/SysfsUART.h"
#include "pseudo_terminal.h"

namespace {
// Returns the Message of a thrown Exception, or "(no error)" when F returns normally, so a missing
// error shows as a readable mismatch. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// How often this thread has given up the processor to wait (for input, for room, for a drain):
// a call that never waits leaves the count as it was, however slow or loaded the machine, since
// being preempted counts elsewhere.
long VoluntarySwitches()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

Bytes ReadAll(TSysfsUART& Port, int Max = 4096)
{
    Bytes buf(static_cast<std::size_t>(Max));
    const int n = Port.Read(buf.data(), Max);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}
}  // namespace

TEST(SysfsUART, MissingDeviceRaisesTheOpenMessageWithThePath)
{
    // The failing path is quoted in angle brackets inside the message.
    EXPECT_EQ(MessageOf([] { TSysfsUART port(nullptr, "/nonexistent/ttyX"); }),
              "Cannot open UART file </nonexistent/ttyX> for reading and writing.");
}

TEST(SysfsUART, DeviceThatIsNoTerminalCannotBeSetUp)
{
    const std::string path = ::testing::TempDir() + "uart_plain_file";
    // A regular file opens for reading and writing, so the failure comes from the next step,
    // reading terminal attributes.
    std::ofstream(path) << "x";
    const int before = OpenDescriptors();
    EXPECT_EQ(MessageOf([&] { TSysfsUART port(nullptr, path); }), "Cannot get current UART attributes.");
    EXPECT_EQ(OpenDescriptors(), before);  // the failed set-up leaves no descriptor behind
}

TEST(SysfsUART, OpensRawEightNoParityOneStopAt115200)
{
    TPressTerminal press;
    TSysfsUART port(nullptr, press.SlavePath());
    const termios tio = press.SlaveAttributes();
    // Raw mode as checked here: no echo, no canonical lines, no signals, no output processing, no
    // software flow control, no CR/LF changes and no stripping to 7 bits.
    EXPECT_EQ(tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    // Parity errors are ignored, characters are 8 bits, there is no parity and one stop bit, the
    // receiver is on and modem control lines are ignored.
    EXPECT_NE(tio.c_iflag & IGNPAR, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(port.BaudRate(), 115200u);
}

TEST(SysfsUART, ReadReturnsAtOnceWithNothingWaiting)
{
    TPressTerminal press;
    TSysfsUART port(nullptr, press.SlavePath());
    const long slept = VoluntarySwitches();
    EXPECT_TRUE(ReadAll(port).empty());
    EXPECT_EQ(VoluntarySwitches(), slept) << "the read slept waiting for input";
}

TEST(SysfsUART, ControlBytesPassBothWaysUnchanged)
{
    TPressTerminal press;
    TSysfsUART port(nullptr, press.SlavePath());
    // CR, LF, XON, XOFF, interrupt, erase and 8-bit bytes would all be touched by a cooked line.
    const Bytes bytes = {0x06, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F, 0xFF, 0x00, 0x09, 0x10};
    // The bytes are sent from the press side first, so the port reads them unchanged; then it
    // writes them back and the press reads the same bytes.
    press.Send(bytes);
    EXPECT_EQ(ReadAll(port), bytes);
    EXPECT_EQ(port.Write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(press.Receive(bytes.size()), bytes);
}

TEST(SysfsUART, ReadTakesAtMostCountAndLeavesTheRest)
{
    TPressTerminal press;
    TSysfsUART port(nullptr, press.SlavePath());
    press.Send({1, 2, 3, 4, 5});
    // Asking for 3 of 5 waiting bytes returns 1 2 3; bytes 4 and 5 stay for the next read.
    EXPECT_EQ(ReadAll(port, 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadAll(port, 3), (Bytes{4, 5}));
}

TEST(SysfsUART, InputWaitingBeforeTheOpenIsDiscarded)
{
    TPressTerminal press;
    // The press side is made raw before sending, so both bytes sit unchanged in the slave's input
    // queue. The assertion checks this before the port is opened.
    press.MakeRaw();
    press.Send({0x41, 0x42});
    ASSERT_EQ(press.InputQueued(), 2);
    TSysfsUART port(nullptr, press.SlavePath());
    EXPECT_TRUE(ReadAll(port).empty());
}

TEST(SysfsUART, WritingToAFullDeviceNeverWaits)
{
    TPressTerminal press;
    auto port = std::make_unique<TSysfsUART>(nullptr, press.SlavePath());
    const Bytes block(4096, 0x55);
    const long slept = VoluntarySwitches();
    int last = -1;
    // Nobody reads the other side: the device fills up and writes start returning 0.
    for (int i = 0; i < 64 && last != 0; ++i)
        last = port->Write(block.data(), static_cast<int>(block.size()));
    // A last result of 0 shows the loop stopped because the device was full, not because it ran
    // all 64 writes (262144 bytes).
    EXPECT_EQ(last, 0);
    port.reset();  // closing with output still pending does not wait for it either
    EXPECT_EQ(VoluntarySwitches(), slept) << "a write or the close slept waiting for the device";
}

TEST(SysfsUART, BaudRateCanBeChangedToKnownRatesOnly)
{
    TPressTerminal press;
    TSysfsUART port(nullptr, press.SlavePath());
    port.SetBaudRate(9600);
    termios tio = press.SlaveAttributes();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    // 12345 is not a rate that termios knows, so setting the attributes fails. BaudRate still
    // reports 9600, so a failed change keeps the previous rate, and a known rate is accepted again
    // afterwards.
    EXPECT_EQ(MessageOf([&] { port.SetBaudRate(12345); }), "Cannot set updated UART attributes.");
    EXPECT_EQ(port.BaudRate(), 9600u);
    port.SetBaudRate(115200);
    tio = press.SlaveAttributes();
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
}

TEST(SysfsUART, DestructionClosesTheDevice)
{
    TPressTerminal press;
    const int before = OpenDescriptors();
    {
        TSysfsUART port(nullptr, press.SlavePath());
        // While it lives, the port holds exactly one extra descriptor.
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}
