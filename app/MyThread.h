// The receiver of the return channel "PRESSBUF_RET": a thread of its own that waits for the
// companion's (index, value) messages on its own channel server and keeps the newest pair for
// the GUI thread, which takes it on its 100 ms tick. One slot, the newest pair wins.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/lcl/SimpleIPCServer.h"
#include "platform/lcl/Thread.h"

class TMyThread : public TThread {
public:
    static constexpr std::size_t ThreadStackSize = 4 * 1024 * 1024;
    // How long one wait for a message lasts; a request to end is seen when it is over.
    static constexpr int WaitTimeMs = 2000;
    static constexpr std::size_t MaxMsgBytes = 250;

    // Starts the channel server on "PRESSBUF_RET" (creating the FIFO when nothing is there),
    // then the thread. A channel that cannot be started raises, and no thread runs.
    TMyThread();
    // Stops the thread if it still runs, then stops and frees the channel server.
    ~TMyThread() override;

    // The receiver counts as running while its channel server is active.
    bool Running() const { return FServer && FServer->Active(); }
    // Messages read so far, empty ones included.
    std::int32_t Count() const { return FCount.load(std::memory_order_acquire); }
    // The pair that waits, if any; taking it clears the new-data flag.
    bool TakePair(std::int32_t& Index, float& Value);
    // The last pair received, taken or not; false before the first.
    bool LastPair(std::int32_t& Index, float& Value);
    // Asks the thread to end and waits until it has (at most one wait time).
    void Stop();

protected:
    void Execute() override;

private:
    void StoreMessage(const std::string& Data);

    std::string FMsg;
    bool FNewData = false;
    bool FHasPair = false;
    std::int32_t FIndex = 0;
    float FValue = 0.0f;
    std::atomic<std::int32_t> FCount{0};
    std::unique_ptr<TSimpleIPCServer> FServer;
    std::mutex FLock;
};
