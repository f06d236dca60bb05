/*
 * Builds and parses the 9-byte channel header, turns channel names into FIFO paths, checks what
 * lies at a path and opens FIFOs without following links. It also keeps the process-wide list of
 * server FIFOs that are deleted at exit. The first RegisterOpenFifo in a process arms the exit
 * handler once. UnregisterOpenFifo removes one entry, and DeleteListedFifos unlinks whatever is
 * left, but only in the process that listed it.
 */
#include "platform/lcl/SimpleIPC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

std::string IPCErrorText(const std::string& ComponentName, const std::string& Text,
                         const std::string& Arg)
{
    // Only the first %s is replaced; a Text without one comes back unchanged, and Arg is then
    // dropped.
    std::string Message = Text;
    if (auto At = Message.find("%s"); At != std::string::npos)
        Message.replace(At, 2, Arg);
    return ComponentName + ": " + Message;
}

namespace {

void PutLE32(std::string& Out, std::int32_t Value)
{
    // Goes through unsigned so negative values split cleanly: -1 gives bytes FF FF FF FF, 258
    // gives 02 01 00 00.
    auto U = static_cast<std::uint32_t>(Value);
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(static_cast<char>((U >> Shift) & 0xFF));
}

std::int32_t GetLE32(const unsigned char* P)
{
    std::uint32_t U = std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 |
                      std::uint32_t(P[3]) << 24;
    return static_cast<std::int32_t>(U);
}

} // namespace

std::string EncodeIPCMessage(std::int32_t MsgType, const std::string& Data)
{
    std::string Out;
    Out.reserve(IPCMsgHeaderSize + Data.size());
    // Version at offset 0, type at 1, length at 5, as DecodeIPCMsgHeader reads them; 1 + 4 + 4 is
    // IPCMsgHeaderSize.
    Out.push_back(1);
    PutLE32(Out, MsgType);
    PutLE32(Out, static_cast<std::int32_t>(Data.size()));
    Out += Data;
    return Out;
}

TIPCMsgHeader DecodeIPCMsgHeader(const unsigned char* Bytes)
{
    // Bytes must hold at least IPCMsgHeaderSize bytes; the fields are returned as sent, without
    // any check.
    TIPCMsgHeader H;
    H.Version = Bytes[0];
    H.MsgType = GetLE32(Bytes + 1);
    H.MsgLen = GetLE32(Bytes + 5);
    return H;
}

std::string IPCTempDir()
{
    std::string Dir = "/tmp/";
    // The first variable that is set and not empty wins: TMP=/var/t with TEMP unset gives
    // "/var/t/".
    for (const char* Name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* Value = std::getenv(Name);
        if (Value && *Value) {
            Dir = Value;
            break;
        }
    }
    // Dir is never empty here, so back() is defined; a value that already ends in "/" is kept as
    // it is.
    if (Dir.back() != '/')
        Dir += '/';
    return Dir;
}

std::string IPCFifoPath(const std::string& Name)
{
    if (!Name.empty() && Name[0] == '/')
        return Name;
    return IPCTempDir() + Name;
}

std::string IPCFileKind(const std::string& Path)
{
    // lstat reports a symbolic link as itself rather than its target.
    struct stat St {};
    if (lstat(Path.c_str(), &St) != 0)
        return "missing";
    if (S_ISFIFO(St.st_mode))
        return "FIFO";
    if (S_ISLNK(St.st_mode))
        return "symbolic link";
    if (S_ISREG(St.st_mode))
        return "regular file";
    if (S_ISDIR(St.st_mode))
        return "directory";
    return "other file";
}

namespace {

[[noreturn]] void RaiseNotAFifo(const std::string& ComponentName, const std::string& Path,
                                const std::string& Kind)
{
    throw EIPCError(ComponentName + ": Not a named pipe (found a " + Kind + "): " + Path);
}

} // namespace

int OpenFifoNoFollow(const std::string& Path, int Flags, const std::string& ComponentName)
{
    // Checked before the open, so that no device or other file planted in a shared directory is
    // opened at all; checked again on the descriptor, in case the path was swapped in between.
    std::string Kind = IPCFileKind(Path);
    // Absence is reported like a failed open, not as an error, so callers tell a missing FIFO by
    // errno.
    if (Kind == "missing") {
        errno = ENOENT;
        return -1;
    }
    if (Kind != "FIFO")
        RaiseNotAFifo(ComponentName, Path, Kind);
    int Fd = open(Path.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC);
    if (Fd < 0) {
        // ELOOP here means a link appeared after the check, and O_NOFOLLOW refused it.
        if (errno == ELOOP)
            RaiseNotAFifo(ComponentName, Path, "symbolic link");
        return -1;
    }
    struct stat St {};
    if (fstat(Fd, &St) != 0 || !S_ISFIFO(St.st_mode)) {
        close(Fd);
        RaiseNotAFifo(ComponentName, Path, "file that is not a FIFO");
    }
    return Fd;
}

namespace {

struct OpenFifoList {
    std::mutex Lock;
    // A multiset: a path listed twice needs two unregisters before it leaves the list.
    std::multiset<std::string> Paths;
    pid_t Owner = 0;
};

OpenFifoList& TheList()
{
    // Never destroyed: the exit handler runs after static destructors may have run.
    static auto* List = new OpenFifoList;
    return *List;
}

void DeleteListedFifos()
{
    OpenFifoList& List = TheList();
    std::lock_guard<std::mutex> Guard(List.Lock);
    // A forked child inherits the list and the exit handler but not ownership, so it deletes
    // nothing.
    if (List.Owner != getpid())
        return;
    for (const std::string& Path : List.Paths)
        unlink(Path.c_str());
    List.Paths.clear();
}

} // namespace

void RegisterOpenFifo(const std::string& Path)
{
    OpenFifoList& List = TheList();
    std::lock_guard<std::mutex> Guard(List.Lock);
    // The first registration in a process, including the first after a fork, takes ownership and
    // drops entries inherited from the parent.
    if (List.Owner != getpid()) {
        List.Owner = getpid();
        List.Paths.clear();
        static std::once_flag Registered;
        std::call_once(Registered, [] { std::atexit(DeleteListedFifos); });
    }
    List.Paths.insert(Path);
}

void UnregisterOpenFifo(const std::string& Path)
{
    OpenFifoList& List = TheList();
    std::lock_guard<std::mutex> Guard(List.Lock);
    // Removes one occurrence only; an unknown path is ignored.
    if (auto It = List.Paths.find(Path); It != List.Paths.end())
        List.Paths.erase(It);
}
