// The serial link's frame work at its largest: building a 4080-byte frame into the link's
// transmit buffer, and receiving press replies (the 40-byte parameter reply and a full file
// block) byte by byte through the exchange and the frame check. The link does this every
// 100 ms with buffers made once, so the goal is no allocation per frame; a counting
// operator new shows it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/CountingAllocator.h"
#include "links/serial/ModemExchange.h"
#include "links/serial/ModemFrame.h"

namespace {
void PerFrame(benchmark::State& State, std::uint64_t Frames, std::uint64_t News, std::size_t Bytes)
{
    State.SetBytesProcessed(static_cast<std::int64_t>(Bytes));
    State.counters["frames/s"] = benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsRate);
    State.counters["allocs/frame"] = Frames ? static_cast<double>(News) / static_cast<double>(Frames) : 0.0;
}

void BM_BuildFrame(benchmark::State& State)
{
    const auto len = static_cast<std::int32_t>(State.range(0));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(len), 0x5A);
    BufType frame(ModemMaxFrameSize);
    std::uint64_t frames = 0;
    std::size_t bytes = 0;
    const std::uint64_t before = counting_allocator::Count();
    for (auto _ : State) {
        BuildModemFrame(frame, "TrFi", data.data(), len);
        benchmark::DoNotOptimize(frame.Data);
        ++frames;
        bytes += static_cast<std::size_t>(frame.Count);
    }
    PerFrame(State, frames, counting_allocator::Count() - before, bytes);
}
BENCHMARK(BM_BuildFrame)->Arg(0)->Arg(40)->Arg(4068);

void BM_ReceiveReply(benchmark::State& State)
{
    const auto len = static_cast<std::int32_t>(State.range(0));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(len), 0x7F);
    BufType built(ModemMaxFrameSize);
    BuildModemFrame(built, "ReFi", data.data(), len);
    const auto m = static_cast<std::uint8_t>(built.Count / ModemBlockSize);
    std::vector<std::uint8_t> wire = {ModemOffer, ModemReply, m, static_cast<std::uint8_t>(m ^ 0xFF)};
    wire.insert(wire.end(), built.Data, built.Data + built.Count);

    TModemExchange x;
    std::uint64_t frames = 0, bad = 0;
    std::size_t bytes = 0;
    const std::uint64_t before = counting_allocator::Count();
    for (auto _ : State) {
        x.Offered();
        for (std::uint8_t b : wire) {
            if (x.FeedByte(b) == TExchangeEvent::ReplyComplete) {
                TReplyFrame reply;
                if (CheckReplyFrame(x.RxFrame(), reply) == TReplyCheck::Good)
                    ++frames;
                else
                    ++bad;
            }
        }
        bytes += wire.size();
    }
    if (bad != 0)
        State.SkipWithError("replies rejected");
    PerFrame(State, frames, counting_allocator::Count() - before, bytes);
}
BENCHMARK(BM_ReceiveReply)->Arg(40)->Arg(4068);
}  // namespace

BENCHMARK_MAIN();
