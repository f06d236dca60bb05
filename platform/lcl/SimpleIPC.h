// Common ground of the local message channels (TSimpleIPCServer, TSimpleIPCClient): the FIFO path
// rule, the 9-byte message header, the channel error class with its texts, and the opening of a
// FIFO in a shared temporary directory without following a link or accepting any other file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/lcl/Exceptions.h"

class EIPCError : public Exception {
public:
    using Exception::Exception;
};

// The texts of the channel errors; %s stands for the path or the id.
namespace IPCText {
inline constexpr const char* ServerActive = "This operation is illegal when the server is active.";
inline constexpr const char* ServerInactive = "This operation is illegal when the server is inactive.";
inline constexpr const char* FailedCreatePipe = "Failed to create named pipe: %s";
inline constexpr const char* FailedRemovePipe = "Failed to remove named pipe: %s";
inline constexpr const char* ServerNotActive = "Server with ID %s is not active.";
}

// "<component name>: <Text with %s replaced by Arg>"; a component without a name gives ": ...".
std::string IPCErrorText(const std::string& ComponentName, const std::string& Text,
                         const std::string& Arg = {});

// TIPCMsgHeader: version byte 1, message type and data length as 32-bit little-endian, then the
// data at once. A reader does not look at the version.
struct TIPCMsgHeader {
    std::uint8_t Version = 1;
    std::int32_t MsgType = 0;
    std::int32_t MsgLen = 0;
};
inline constexpr std::size_t IPCMsgHeaderSize = 9;

// The header for Data followed by Data: the exact bytes of one message in the FIFO.
std::string EncodeIPCMessage(std::int32_t MsgType, const std::string& Data);
TIPCMsgHeader DecodeIPCMsgHeader(const unsigned char* Bytes);

// TEMP, else TMP, else TMPDIR (each only when set and not empty), else "/tmp/"; always ending in "/".
std::string IPCTempDir();
// The FIFO of a channel name: the temporary directory followed by Name, or Name itself when it
// begins with "/".
std::string IPCFifoPath(const std::string& Name);

// Opens Path, which must be a FIFO, with Flags (O_RDWR, O_WRONLY, O_NONBLOCK ...) plus
// O_NOFOLLOW and O_CLOEXEC. A symbolic link or any file that is not a FIFO raises EIPCError
// naming what was found and is neither opened for writing nor changed. Returns the descriptor, or
// -1 with errno set when the open itself fails (ENOENT when nothing is there).
int OpenFifoNoFollow(const std::string& Path, int Flags, const std::string& ComponentName);

// What lies at Path, not following a link: "missing", "FIFO", "symbolic link", "regular file",
// "directory" or "other file".
std::string IPCFileKind(const std::string& Path);

// The process-wide list of FIFOs that servers hold; whatever is still listed when the process
// ends (normally) is deleted, without any report. Only the process that listed a FIFO deletes it,
// so a forked child that exits does not take the parent's FIFOs with it.
void RegisterOpenFifo(const std::string& Path);
void UnregisterOpenFifo(const std::string& Path);
