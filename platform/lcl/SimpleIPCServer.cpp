#include "platform/lcl/SimpleIPCServer.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>

#include "platform/lcl/FileErrors.h"

namespace {

std::string ApplicationName()
{
    return program_invocation_short_name;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point Deadline)
{
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return Left > 0 ? static_cast<int>(Left) : 0;
}

} // namespace

TSimpleIPCServer::TSimpleIPCServer(TComponent* AOwner) : TComponent(AOwner) {}

TSimpleIPCServer::~TSimpleIPCServer()
{
    try {
        StopServer();
    } catch (const std::exception&) {
    }
}

void TSimpleIPCServer::CheckInactive() const
{
    if (Active())
        throw EIPCError(IPCErrorText(Name, IPCText::ServerActive));
}

void TSimpleIPCServer::SetServerID(const std::string& Value)
{
    if (Value == FServerID)
        return;
    CheckInactive();
    FServerID = Value;
}

void TSimpleIPCServer::SetGlobal(bool Value)
{
    if (Value == FGlobal)
        return;
    CheckInactive();
    FGlobal = Value;
}

void TSimpleIPCServer::SetActive(bool Value)
{
    if (Value == Active())
        return;
    if (Value)
        StartServer();
    else
        StopServer();
}

std::string TSimpleIPCServer::ChannelName() const
{
    std::string ID = FServerID.empty() ? ApplicationName() : FServerID;
    if (!FGlobal) {
        ID += '-';
        ID += std::to_string(getpid());
    }
    return ID;
}

std::string TSimpleIPCServer::FifoPath() const
{
    return Active() ? FPath : IPCFifoPath(ChannelName());
}

void TSimpleIPCServer::StartServer()
{
    if (Active())
        return;
    std::string Path = IPCFifoPath(ChannelName());
    if (IPCFileKind(Path) == "missing" && mkfifo(Path.c_str(), 0666) != 0 && errno != EEXIST)
        throw EIPCError(IPCErrorText(Name, IPCText::FailedCreatePipe, Path));
    // Read-write on one descriptor: the FIFO always has a reader and a writer here, so the open
    // does not block and a read never meets end of file. Reads are non-blocking and bounded by
    // poll, so a half-written message cannot hold the reader.
    int Fd = OpenFifoNoFollow(Path, O_RDWR | O_NONBLOCK, Name);
    if (Fd < 0)
        throw EFOpenError(Name + ": " + FileErrorText("Unable to open named pipe", Path, errno));
    FFd = Fd;
    FPath = Path;
    FReader.Reset();
    RegisterOpenFifo(Path);
    FActive = true;
}

void TSimpleIPCServer::StopServer()
{
    if (FFd < 0) {
        FActive = false;
        return;
    }
    UnregisterOpenFifo(FPath);
    close(FFd);
    FFd = -1;
    FReader.Reset();
    FActive = false;
    if (unlink(FPath.c_str()) != 0)
        throw EIPCError(IPCErrorText(Name, IPCText::FailedRemovePipe, FPath));
}

bool TSimpleIPCServer::PeekMessage(int TimeOutMs, bool DoReadMessage)
{
    if (!Active())
        throw EIPCError(IPCErrorText(Name, IPCText::ServerInactive));
    const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(TimeOutMs > 0 ? TimeOutMs : 0);

    auto WaitReadable = [&]() -> bool {
        pollfd P{FFd, POLLIN, 0};
        return poll(&P, 1, MsLeft(Deadline)) > 0 && (P.revents & POLLIN);
    };

    if (!DoReadMessage)
        return WaitReadable();
    // The rest of a message begun in an earlier wait is read without waiting first: it may
    // already be in the pipe, and the read loop below waits for what is not.
    if (!FReader.Partial() && !WaitReadable())
        return false;

    for (;;) {
        // Only as many bytes as this message still needs: the next message stays in the pipe,
        // where the next wait sees it.
        char Buf[4096];
        std::size_t Want = FReader.Needed();
        ssize_t N = read(FFd, Buf, Want < sizeof Buf ? Want : sizeof Buf);
        if (N > 0) {
            switch (FReader.Feed(Buf, std::size_t(N))) {
            case TIPCMessageReader::TState::More:
                break;
            case TIPCMessageReader::TState::Complete:
                FMsgType = FReader.MsgType();
                FMsgData = FReader.TakeData();
                FReader.Reset();
                return true;
            case TIPCMessageReader::TState::TooLong: {
                const std::int32_t Len = FReader.AnnouncedLen();
                FReader.Reset();
                throw EIPCError(Name + ": Message of " + std::to_string(Len) + " bytes announced on " +
                                FPath + " is longer than the limit of " + std::to_string(MaxMsgLen) +
                                " bytes");
            }
            }
        } else if (N < 0 && errno == EINTR) {
            continue;
        } else if (N < 0 && errno == EAGAIN) {
            if (MsLeft(Deadline) == 0 || !WaitReadable())
                return false;
        } else {
            int Err = N == 0 ? EIO : errno;
            FReader.Reset();
            throw EReadError(Name + ": " + FileErrorText("Unable to read named pipe", FPath, Err));
        }
    }
}
