#include "app/MyThread.h"

#include <cstring>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559, "returned values are IEEE-754 singles");

namespace {
std::int32_t LittleEndianInt32(const std::string& S, std::size_t Offset)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(S[Offset + i])) << (8 * i);
    return static_cast<std::int32_t>(v);
}

float LittleEndianSingle(const std::string& S, std::size_t Offset)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(LittleEndianInt32(S, Offset));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
}  // namespace

TMyThread::TMyThread() : TThread(ThreadStackSize)
{
    FServer = std::make_unique<TSimpleIPCServer>(nullptr);
    FServer->SetGlobal(true);
    FServer->SetServerID("PRESSBUF_RET");
    FServer->StartServer();
    Start();
}

TMyThread::~TMyThread()
{
    Stop();
    FServer.reset();
}

void TMyThread::Stop()
{
    Terminate();
    WaitFor();
}

bool TMyThread::TakePair(std::int32_t& Index, float& Value)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!FNewData)
        return false;
    Index = FIndex;
    Value = FValue;
    FNewData = false;
    return true;
}

bool TMyThread::LastPair(std::int32_t& Index, float& Value)
{
    std::lock_guard<std::mutex> guard(FLock);
    Index = FIndex;
    Value = FValue;
    return FHasPair;
}

void TMyThread::StoreMessage(const std::string& Data)
{
    FMsg = Data.substr(0, MaxMsgBytes);
    // The companion sends 8 data bytes. A shorter message would have to be filled up with the
    // bytes of the message before; it gives no pair instead.
    if (FMsg.size() >= 8) {
        const std::int32_t index = LittleEndianInt32(FMsg, 0);
        const float value = LittleEndianSingle(FMsg, 4);
        std::lock_guard<std::mutex> guard(FLock);
        FIndex = index;
        FValue = value;
        FNewData = true;
        FHasPair = true;
    }
    // Counted after the pair is in place, so a count that the GUI thread sees already has its
    // pair waiting.
    FCount.fetch_add(1, std::memory_order_release);
}

void TMyThread::Execute()
{
    try {
        while (!Terminated()) {
            if (!FServer->PeekMessage(WaitTimeMs, true))
                continue;
            StoreMessage(FServer->MsgData());
        }
    } catch (...) {
        // A read that fails ends the loop; the channel stays open and active until shut-down,
        // so no second receiver is started and no pair arrives any more.
        return;
    }
    try {
        FServer->StopServer();
    } catch (...) {
        // The FIFO could not be deleted; the stop still completes.
    }
}
