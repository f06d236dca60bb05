// File transfer over the serial link: a receive asks for one block per exchange and appends
// it to the local file; a send hands the whole file to the link in blocks of the largest frame
// data. One transfer of each direction runs at a time; further requests wait as jobs.
#include "links/serial/ModemFrame.h"
#include "links/serial/ModemReplies.h"
#include "links/serial/QVModem.h"

namespace {
// The name on the press travels as at most the first 255 bytes.
std::string RemoteNameBytes(const std::string& Name)
{
    return Name.substr(0, 255);
}

bool CloseSucceeded(const std::string& ReplyText)
{
    return !ReplyText.empty() && ReplyText[0] == 'G';
}

// The largest file a send can carry: as many blocks as a transfer counts, each of the largest
// frame data.
constexpr std::int64_t MaxSendBytes = static_cast<std::int64_t>(ModemMaxFileBlocks) * ModemMaxFrameData;

EInOutError SendRefused(const std::string& Path, const std::string& Reason)
{
    return EInOutError("Unable to send file \"" + Path + "\": " + Reason);
}

std::string TooLarge()
{
    return "larger than " + std::to_string(MaxSendBytes) + " bytes (" + std::to_string(ModemMaxFileBlocks) +
           " blocks of " + std::to_string(ModemMaxFrameData) + ")";
}
}  // namespace

// A transfer moves on only through the reply to the request it has with the link: the press
// answers each frame within that frame's exchange, so a reply that comes in any other exchange
// answers something else, and taking it would append a stray block, report an unfinished file
// as received or start a second copy of a send. The exchange that carried the request and
// brought no such reply (accepted, answered with another command, a reply out of step) asks
// the same request again, so a running transfer always has a frame with the link, and with it
// an armed time-out.
TQVModem::TTransferStep TQVModem::RequestInTxFrame() const
{
    if (FTxFrame.Count < ModemFrameLength(0))
        return TTransferStep::None;
    const std::string cmd = FTxFrame.GetStr(7, 4);
    if (FRecvState != 0 && cmd == FRecvRequestCmd) {
        const std::int32_t len = FTxFrame.GetByte(11) * 256 + FTxFrame.GetByte(12);
        if (FTxFrame.GetStr(ModemHeaderSize + 1, len) == FRecvRequestData)
            return TTransferStep::Receive;
    }
    if (FSendState == 2 && cmd == "ClFT")
        return TTransferStep::Send;
    return TTransferStep::None;
}

void TQVModem::RepeatRequest(TTransferStep Step)
{
    if (Step == TTransferStep::Receive && FRecvState != 0)
        SendCommand(FRecvRequestCmd, FRecvRequestData, false, false);
    else if (Step == TTransferStep::Send && FSendState == 2)
        SendCommand("ClFT", "", false, false);
}

bool TQVModem::TakeReceiveAnswer(const char* Cmd)
{
    if (FAnswering != TTransferStep::Receive || FRecvRequestCmd != Cmd)
        return false;
    FAnswering = TTransferStep::None;
    return true;
}

void TQVModem::SendRecvRequest(const std::string& Cmd, const std::string& Data)
{
    FRecvRequestCmd = Cmd;
    FRecvRequestData = Data;
    SendCommand(Cmd, Data, false, false);
}

void TQVModem::ReceiveFile(const std::string& RemoteName, const std::string& LocalName)
{
    if (FRecvState != 0) {
        FJobQueue.push_back({'R', RemoteName, LocalName});
        return;
    }
    // While the link is off every frame is dropped, so a started receive would wait for ever
    // for a reply; nothing is started instead.
    if (!FEnabled)
        return;
    const std::string remote = RemoteNameBytes(RemoteName);
    const std::string local = LocalName;
    FRecvRemoteName = remote;
    FRecvLocalName = local;
    FRecvIOResult = FRecvFile.Create(local);
    if (FRecvIOResult != 0)
        return;
    FRecvState = 1;
    SendRecvRequest("InFR", remote);
}

void TQVModem::HandleInFR()
{
    if (!TakeReceiveAnswer("InFR"))
        return;
    const auto blocks = ParseBlockCount(FRxData.GetPtr(1), FRxData.Count);
    if (!blocks) {
        // No usable block count: the receive starts again, as after a failed close.
        FRecvFile.Close();
        FRecvState = 0;
        ReceiveFile(FRecvRemoteName, FRecvLocalName);
        return;
    }
    FBlocksLeft = *blocks;
    RequestNextBlock();
}

void TQVModem::RequestNextBlock()
{
    if (FBlocksLeft > 0) {
        FRecvState = 2;
        SendRecvRequest("ReFi", FormatDecimal5(FBlocksLeft));
        --FBlocksLeft;
    } else {
        FRecvState = 3;
        SendRecvRequest("ClFR", "");
    }
}

void TQVModem::HandleReFi()
{
    if (!TakeReceiveAnswer("ReFi"))
        return;
    if (FRecvIOResult != 0) {
        EndFailedReceive();
        return;
    }
    FRecvIOResult = FRecvFile.Write(FRxData.GetPtr(1), FRxData.Count);
    RequestNextBlock();
}

void TQVModem::EndFailedReceive()
{
    // A write to the local file failed: the file is incomplete, so the receive ends without
    // being reported as received; FRecvIOResult keeps the error.
    FRecvFile.Close();
    FRecvState = 0;
    ProcessJobQueue();
}

void TQVModem::HandleClFR()
{
    if (!TakeReceiveAnswer("ClFR"))
        return;
    FRecvFile.Close();
    if (FRecvIOResult != 0) {
        FRecvState = 0;
        ProcessJobQueue();
    } else if (CloseSucceeded(FRxParam)) {
        DoFileReceived();
        FRecvState = 0;
        ProcessJobQueue();
    } else {
        FRecvState = 0;
        ReceiveFile(FRecvRemoteName, FRecvLocalName);
    }
}

void TQVModem::DoFileReceived()
{
    if (OnFileReceived)
        OnFileReceived(this, FRecvRemoteName);
}

void TQVModem::SendFile(const std::string& LocalName, const std::string& RemoteName)
{
    if (FSendState != 0) {
        FJobQueue.push_back({'S', LocalName, RemoteName});
        return;
    }
    if (!FEnabled)
        return;
    const std::string local = LocalName;
    const std::string remote = RemoteNameBytes(RemoteName);
    FSendLocalName = local;
    FSendRemoteName = remote;
    TTransferFile file;
    if (file.OpenRead(local) != 0)
        return;
    // The whole file goes into the send queue now: a device or a pipe could feed it without end.
    if (!file.IsRegular())
        throw SendRefused(local, "not a regular file");
    if (file.Size() > MaxSendBytes)
        throw SendRefused(local, TooLarge());
    // Read whole before anything goes to the link, so that a file refused for its size, also
    // one that grows while it is read, or one that fails to read, leaves nothing of itself
    // queued and the link as it was.
    TModemSendQueue blocks;
    const bool fits = file.ReadPieces(ModemMaxFrameData, ModemMaxFileBlocks,
                                      [&](const std::uint8_t* Piece, std::int32_t Len) {
                                          blocks.Queue("TrFi", Piece, Len, false, false);
                                      });
    if (!fits)
        throw SendRefused(local, TooLarge());
    if (const int error = file.Close(); error != 0)
        throw EInOutError(FileErrorText("Unable to close file", local, error));
    SendCommand("InFT", remote, false, false);
    // With "InFT" out or waiting, the link has a frame out, so the blocks wait in the queue
    // behind it as each would if handed over on its own.
    FSendQueue.Append(std::move(blocks));
    FSendState = 2;
    SendCommand("GeDi", "", false, false);
    SendCommand("ClFT", "", false, false);
}

void TQVModem::HandleClFT()
{
    if (FAnswering != TTransferStep::Send)
        return;
    FAnswering = TTransferStep::None;
    FSendState = 0;
    if (CloseSucceeded(FRxParam))
        ProcessJobQueue();
    else
        SendFile(FSendLocalName, FSendRemoteName);
}

void TQVModem::ProcessJobQueue()
{
    if (FJobQueue.empty()) {
        if (FHaltWhenIdle)
            SendHalt();
        return;
    }
    // Taken off first: a job whose direction is still busy is appended again by the call and
    // so moves to the end of the queue.
    const TFileJob job = FJobQueue.front();
    FJobQueue.pop_front();
    if (job.Letter == 'R')
        ReceiveFile(job.First, job.Second);
    else
        SendFile(job.First, job.Second);
}
