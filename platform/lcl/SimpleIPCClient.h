// Channel client: connects to a running server's FIFO and writes messages into it. A message
// goes into the pipe whole or not at all, and a send never waits longer than its bound, so a
// reader that stops reading cannot hold the sending thread.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "platform/lcl/Component.h"
#include "platform/lcl/SimpleIPC.h"

class TSimpleIPCClient : public TComponent {
public:
    // Longest data one message may carry: header and data must fit in one atomic pipe write.
    static constexpr std::size_t MaxMsgLen = PIPE_BUF - IPCMsgHeaderSize;

    explicit TSimpleIPCClient(TComponent* AOwner);
    ~TSimpleIPCClient() override;

    const std::string& ServerID() const { return FServerID; }
    void SetServerID(const std::string& Value);
    // When not empty, "-" and this text are appended to the id.
    const std::string& ServerInstance() const { return FServerInstance; }
    void SetServerInstance(const std::string& Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);

    // True when the server's FIFO exists and some process holds it open for reading. A FIFO
    // that nobody reads is a leftover and is deleted.
    bool ServerRunning();
    // "Server with ID %s is not active." when the server is not running; then opens the FIFO
    // write-only. A link or non-FIFO at the path raises EIPCError and is never written.
    void Connect();
    void Disconnect();

    // Writes one message (header and data in one write). Waits at most SendTimeoutMs while the
    // pipe is full; returns false when it stayed full, and then nothing of the message was
    // written. Raises when inactive, when Data is longer than MaxMsgLen, or when the write fails.
    bool TrySendMessage(std::int32_t MsgType, const std::string& Data);
    // As TrySendMessage, but a pipe that stays full raises EIPCError.
    void SendMessage(std::int32_t MsgType, const std::string& Data);

    int SendTimeoutMs() const { return FSendTimeoutMs; }
    void SetSendTimeoutMs(int Value) { FSendTimeoutMs = Value < 0 ? 0 : Value; }

    std::string FifoPath() const;

private:
    void CheckInactive() const;

    std::string FServerID;
    std::string FServerInstance;
    bool FActive = false;
    int FFd = -1;
    int FSendTimeoutMs = 10;
};
