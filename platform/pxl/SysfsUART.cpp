/*
 * Opens a serial tty under the board root and puts it in raw mode with 8 data bits, no parity and
 * one stop bit at 115200 baud. When any setup step fails, the constructor closes the handle again
 * and raises Exception. SetBaudRate maps a numeric rate to a termios speed constant through a
 * fixed table before applying it. Read and Write go straight to the non-blocking descriptor and
 * turn errors and would-block results into 0.
 */
#include "platform/pxl/SysfsUART.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/lcl/Exceptions.h"
#include "platform/pxl/BoardRoot.h"

namespace {
// Linear search of the table. Any rate not listed, such as 14400, returns false, so the caller
// rejects it before touching the device.
bool SpeedOf(std::uint32_t Baud, speed_t& Speed)
{
    static const struct {
        std::uint32_t Baud;
        speed_t Speed;
    } Table[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& entry : Table) {
        if (entry.Baud == Baud) {
            Speed = entry.Speed;
            return true;
        }
    }
    return false;
}
}  // namespace

TSysfsUART::TSysfsUART(TCustomSystemCore* ASystemCore, const std::string& ASystemPath)
    : FSystemCore(ASystemCore), FSystemPath(ASystemPath)
{
    // O_NONBLOCK makes reads and writes return at once; O_NOCTTY keeps the device from becoming
    // the process's controlling terminal.
    FHandle = ::open(BoardPath(FSystemPath).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FHandle < 0)
        throw Exception("Cannot open UART file <" + FSystemPath + "> for reading and writing.");
    // failure records the first failing step, so the single cleanup below closes the handle before
    // throwing; the destructor never runs for a constructor that throws.
    const char* failure = nullptr;
    termios tio{};
    if (::tcgetattr(FHandle, &tio) != 0) {
        failure = "Cannot get current UART attributes.";
    } else {
        tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
        tio.c_iflag |= IGNPAR;
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CREAD | CLOCAL;
        // With VMIN and VTIME both 0, a read returns whatever is waiting, possibly 0 bytes,
        // without blocking.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        // Bytes left over from before the open are discarded in both directions before the new
        // settings take effect.
        if (::tcflush(FHandle, TCIOFLUSH) != 0)
            failure = "Cannot flush UART buffers.";
        else if (::tcsetattr(FHandle, TCSANOW, &tio) != 0)
            failure = "Cannot set updated UART attributes.";
    }
    if (failure) {
        ::close(FHandle);
        FHandle = -1;
        throw Exception(failure);
    }
}

TSysfsUART::~TSysfsUART()
{
    // Closing a serial device waits until its pending output has drained; dropping that
    // output first keeps the close from holding up the GUI thread.
    ::tcflush(FHandle, TCOFLUSH);
    ::close(FHandle);
}

void TSysfsUART::SetBaudRate(std::uint32_t Value)
{
    speed_t speed;
    termios tio{};
    // The chain stops at the first failing step, and FBaudRate keeps the old rate whenever this
    // throws.
    if (!SpeedOf(Value, speed) || ::tcgetattr(FHandle, &tio) != 0 || ::cfsetispeed(&tio, speed) != 0 ||
        ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(FHandle, TCSANOW, &tio) != 0)
        throw Exception("Cannot set updated UART attributes.");
    FBaudRate = Value;
}

int TSysfsUART::Read(void* Buffer, int BufferSize)
{
    if (BufferSize <= 0)
        return 0;
    const ssize_t n = ::read(FHandle, Buffer, static_cast<std::size_t>(BufferSize));
    // A negative result, such as EAGAIN when nothing is waiting, and end of file both come back as
    // 0.
    return n > 0 ? static_cast<int>(n) : 0;
}

int TSysfsUART::Write(const void* Buffer, int BufferSize)
{
    if (BufferSize <= 0)
        return 0;
    const ssize_t n = ::write(FHandle, Buffer, static_cast<std::size_t>(BufferSize));
    return n > 0 ? static_cast<int>(n) : 0;
}
