// Channel server: creates the FIFO of its id, holds it open for reading and writing, reads one
// message at a time with a bounded wait, and deletes the FIFO when stopped. A message that stops
// arriving half-way is kept and completed by later waits, so no wait outlasts its time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/lcl/Component.h"
#include "platform/lcl/IPCMessageReader.h"
#include "platform/lcl/SimpleIPC.h"

class TSimpleIPCServer : public TComponent {
public:
    // Longest data a message may announce; a longer announcement raises EIPCError instead of
    // making the reader wait for (or allocate) data that will not come.
    static constexpr std::int32_t MaxMsgLen = 1 << 20;

    explicit TSimpleIPCServer(TComponent* AOwner);
    // An active server is stopped first; an error of that stop is dropped.
    ~TSimpleIPCServer() override;

    const std::string& ServerID() const { return FServerID; }
    void SetServerID(const std::string& Value);
    // Global false: the FIFO name gets "-" and the process id appended.
    bool Global() const { return FGlobal; }
    void SetGlobal(bool Value);
    // Safe to read from another thread while this one starts or stops the server.
    bool Active() const { return FActive.load(); }
    void SetActive(bool Value);

    // Creates the FIFO when nothing is at its path (mode 0666, umask applies), opens it for
    // reading and writing. A link or non-FIFO at the path raises EIPCError and is left alone.
    void StartServer();
    // Closes and deletes the FIFO; "Failed to remove named pipe: %s" when the delete fails.
    void StopServer();

    // Waits at most TimeOutMs for a message. With DoReadMessage, reads it: true once a whole
    // message has been read (MsgType and MsgData then hold it). False on a time-out, a failed or
    // interrupted wait, and when the message is not complete by the time-out (the rest is read by
    // the next call). Without DoReadMessage: true when the FIFO is readable.
    bool PeekMessage(int TimeOutMs, bool DoReadMessage);
    std::int32_t MsgType() const { return FMsgType; }
    const std::string& MsgData() const { return FMsgData; }

    // The FIFO path this server uses (or would use, before it is started).
    std::string FifoPath() const;

private:
    std::string ChannelName() const;
    void CheckInactive() const;

    std::string FServerID;
    bool FGlobal = false;
    std::atomic<bool> FActive{false};
    int FFd = -1;
    std::string FPath;
    std::int32_t FMsgType = 0;
    std::string FMsgData;
    // The message being read, kept across waits when it arrives in pieces.
    TIPCMessageReader FReader{MaxMsgLen};
};
