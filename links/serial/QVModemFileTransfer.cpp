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
}  // namespace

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
    SendCommand("InFR", remote, false, false);
}

void TQVModem::HandleInFR()
{
    // Replies that do not belong to the step the receive is at are not taken as progress.
    if (FRecvState != 1)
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
        SendCommand("ReFi", FormatDecimal5(FBlocksLeft), false, false);
        --FBlocksLeft;
    } else {
        FRecvState = 3;
        SendCommand("ClFR", "", false, false);
    }
}

void TQVModem::HandleReFi()
{
    if (FRecvState != 2)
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
    if (FRecvState != 3)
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
    SendCommand("InFT", remote, false, false);
    std::uint8_t piece[ModemMaxFrameData];
    for (;;) {
        const std::int32_t n = file.Read(piece, ModemMaxFrameData);
        if (n == 0)
            break;
        SendFrame("TrFi", piece, n, false, false);
    }
    if (const int error = file.Close(); error != 0)
        throw EInOutError(FileErrorText("Unable to close file", local, error));
    FSendState = 2;
    SendCommand("GeDi", "", false, false);
    SendCommand("ClFT", "", false, false);
}

void TQVModem::HandleClFT()
{
    if (FSendState != 2)
        return;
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
