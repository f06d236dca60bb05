#include "platform/lcl/SimpleIPCClient.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/lcl/FileErrors.h"

namespace {

// A FIFO whose readers are all gone answers a write with EPIPE and also sends SIGPIPE, whose
// default action ends the process. The write error is to be raised instead, so the signal is
// held off for the calling thread during the write, and one the write caused is taken back.
ssize_t WriteWithoutSigpipe(int Fd, const void* Data, std::size_t Size)
{
    sigset_t Pipe, Old, Pending;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &Pipe, &Old);
    // Only a caller that held SIGPIPE blocked can have one pending: an unblocked one would
    // have been delivered already. So the question costs a system call only then.
    const bool WasBlocked = sigismember(&Old, SIGPIPE) == 1;
    const bool WasPending = WasBlocked && sigpending(&Pending) == 0 && sigismember(&Pending, SIGPIPE) == 1;
    ssize_t N = write(Fd, Data, Size);
    if (N < 0 && errno == EPIPE && !WasPending) {
        const int Err = errno;
        const timespec Now{0, 0};
        while (sigtimedwait(&Pipe, nullptr, &Now) < 0 && errno == EINTR) {
        }
        errno = Err;
    }
    const int Err = errno;
    if (!WasBlocked)
        pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    errno = Err;
    return N;
}

} // namespace

TSimpleIPCClient::TSimpleIPCClient(TComponent* AOwner) : TComponent(AOwner) {}

TSimpleIPCClient::~TSimpleIPCClient()
{
    Disconnect();
}

void TSimpleIPCClient::CheckInactive() const
{
    if (FActive)
        throw EIPCError(IPCErrorText(Name, IPCText::ServerActive));
}

void TSimpleIPCClient::SetServerID(const std::string& Value)
{
    if (Value == FServerID)
        return;
    CheckInactive();
    FServerID = Value;
}

void TSimpleIPCClient::SetServerInstance(const std::string& Value)
{
    if (Value == FServerInstance)
        return;
    CheckInactive();
    FServerInstance = Value;
}

void TSimpleIPCClient::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    if (Value)
        Connect();
    else
        Disconnect();
}

std::string TSimpleIPCClient::FifoPath() const
{
    std::string ID = FServerID;
    if (!FServerInstance.empty()) {
        ID += '-';
        ID += FServerInstance;
    }
    return IPCFifoPath(ID);
}

bool TSimpleIPCClient::ServerRunning()
{
    std::string Path = FifoPath();
    // A non-blocking write-only open of a FIFO succeeds only while some process has it open
    // for reading.
    int Fd = OpenFifoNoFollow(Path, O_WRONLY | O_NONBLOCK, Name);
    if (Fd >= 0) {
        close(Fd);
        return true;
    }
    // ENXIO: nobody holds the FIFO open for reading, so it is a leftover and goes. Any other
    // failure (no descriptor left, no permission) says nothing about the server, whose FIFO
    // must then stay. Only a FIFO is deleted; OpenFifoNoFollow has refused everything else.
    if (errno == ENXIO && IPCFileKind(Path) == "FIFO")
        unlink(Path.c_str());
    return false;
}

void TSimpleIPCClient::Connect()
{
    if (FActive)
        return;
    if (!ServerRunning())
        throw EIPCError(IPCErrorText(Name, IPCText::ServerNotActive, FServerID));
    std::string Path = FifoPath();
    // Non-blocking, like the probe: a reader that went away since the probe (or a FIFO swapped
    // in meanwhile) makes the open fail with ENXIO instead of waiting for a reader for good.
    // Writes are non-blocking too; TrySendMessage bounds the wait for room.
    int Fd = OpenFifoNoFollow(Path, O_WRONLY | O_NONBLOCK, Name);
    if (Fd < 0)
        throw EFOpenError(Name + ": " + FileErrorText("Unable to open named pipe", Path, errno));
    FFd = Fd;
    FActive = true;
}

void TSimpleIPCClient::Disconnect()
{
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
    FActive = false;
}

bool TSimpleIPCClient::TrySendMessage(std::int32_t MsgType, const std::string& Data)
{
    if (!FActive)
        throw EIPCError(IPCErrorText(Name, IPCText::ServerInactive));
    if (Data.size() > MaxMsgLen)
        throw EIPCError(Name + ": Message of " + std::to_string(Data.size()) +
                        " bytes is longer than the " + std::to_string(MaxMsgLen) +
                        " bytes that go into a pipe whole");
    // One write of header and data of at most PIPE_BUF bytes is atomic on a pipe: it goes in
    // whole or fails with EAGAIN. Two writes could leave a header without its data when the
    // pipe fills in between, and shift every later message for the reader.
    const std::string Message = EncodeIPCMessage(MsgType, Data);
    // The clock is read only once the pipe turns out full: a message that goes in at once
    // costs one write and the signal mask around it.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> Deadline;
    for (;;) {
        ssize_t N = WriteWithoutSigpipe(FFd, Message.data(), Message.size());
        if (N == static_cast<ssize_t>(Message.size()))
            return true;
        if (N >= 0 || (errno != EAGAIN && errno != EINTR)) {
            const int Err = N >= 0 ? EIO : errno;
            throw EWriteError(Name + ": " + FileErrorText("Unable to write named pipe", FifoPath(), Err), Err);
        }
        if (errno == EINTR)
            continue;
        if (!Deadline)
            Deadline = Clock::now() + std::chrono::milliseconds(FSendTimeoutMs);
        auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(*Deadline - Clock::now()).count();
        if (Left <= 0)
            return false;
        // The pipe may report room for fewer bytes than the message needs; the short sleep
        // keeps that case from spinning.
        pollfd P{FFd, POLLOUT, 0};
        if (poll(&P, 1, static_cast<int>(Left)) > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void TSimpleIPCClient::SendMessage(std::int32_t MsgType, const std::string& Data)
{
    if (!TrySendMessage(MsgType, Data))
        throw EIPCError(Name + ": Pipe full, message not sent: " + FifoPath());
}
