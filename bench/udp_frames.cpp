// Throughput of the UDP frame receive state over a long stream of stuffed frames, and of
// frame building. Global operator new is replaced by a counting one, so the counters show
// how many allocations each frame costs (the goal is none, on both sides).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "links/udp/ZORB_Frames.h"

namespace {

class CountingReceiver : public TZorbReceiveState {
public:
    std::uint64_t Frames = 0, Errors = 0, Sum = 0;

protected:
    void DoAdvDataIn() override
    {
        ++Frames;
        Sum += GetDataByte(0);
    }
    void DoError(zorb_ErrorType) override { ++Errors; }
};

// Frames as the press sends them: 20 singles, with random bits so that 0xAA turns up and
// gets stuffed now and then; PayloadSize other than 80 gives frames of that size instead.
std::vector<std::string> MakeFrames(std::size_t Count, std::size_t PayloadSize)
{
    std::mt19937 gen(4711);
    std::vector<std::string> frames;
    for (std::size_t i = 0; i < Count; ++i) {
        std::string payload(PayloadSize, '\0');
        for (char& c : payload)
            c = static_cast<char>(gen() & 0xFF);
        frames.push_back(BuildAdvFrame(0x81, 0x01, static_cast<std::uint8_t>(1 + i % 2), payload));
    }
    return frames;
}

std::size_t TotalSize(const std::vector<std::string>& Frames)
{
    std::size_t n = 0;
    for (const std::string& f : Frames)
        n += f.size();
    return n;
}

void ReportPerFrame(benchmark::State& State, std::uint64_t Frames, std::uint64_t Allocs, std::size_t Bytes)
{
    State.SetBytesProcessed(static_cast<std::int64_t>(Bytes));
    State.counters["frames/s"] = benchmark::Counter(static_cast<double>(Frames), benchmark::Counter::kIsRate);
    State.counters["allocs/frame"] = Frames ? static_cast<double>(Allocs) / static_cast<double>(Frames) : 0.0;
}

// One datagram per frame, through the whole-datagram step, as the link feeds it.
void BM_ReceiveDatagrams(benchmark::State& State)
{
    const auto frames = MakeFrames(4096, static_cast<std::size_t>(State.range(0)));
    const std::size_t streamBytes = TotalSize(frames);
    CountingReceiver rx;
    std::size_t bytes = 0;
    const std::uint64_t allocsBefore = counting_allocator::Count();
    for (auto _ : State) {
        for (const std::string& f : frames)
            rx.ReceiveBytes(f.data(), f.size());
        bytes += streamBytes;
    }
    const std::uint64_t allocs = counting_allocator::Count() - allocsBefore;
    if (rx.Errors != 0)
        State.SkipWithError("frames rejected");
    benchmark::DoNotOptimize(rx.Sum);
    ReportPerFrame(State, rx.Frames, allocs, bytes);
}
BENCHMARK(BM_ReceiveDatagrams)->Arg(80)->Arg(1024)->Arg(5027);

// The same stream one byte at a time.
void BM_ReceiveByteByByte(benchmark::State& State)
{
    const auto frames = MakeFrames(4096, static_cast<std::size_t>(State.range(0)));
    std::string stream;
    for (const std::string& f : frames)
        stream += f;
    CountingReceiver rx;
    std::size_t bytes = 0;
    const std::uint64_t allocsBefore = counting_allocator::Count();
    for (auto _ : State) {
        for (char c : stream)
            rx.ReceiveByte(static_cast<std::uint8_t>(c));
        bytes += stream.size();
    }
    const std::uint64_t allocs = counting_allocator::Count() - allocsBefore;
    if (rx.Errors != 0)
        State.SkipWithError("frames rejected");
    benchmark::DoNotOptimize(rx.Sum);
    ReportPerFrame(State, rx.Frames, allocs, bytes);
}
BENCHMARK(BM_ReceiveByteByByte)->Arg(80)->Arg(5027);

// Building into a buffer that is reused from frame to frame.
void BM_AppendFrame(benchmark::State& State)
{
    const std::size_t n = static_cast<std::size_t>(State.range(0));
    std::string payload(n, '\0');
    std::mt19937 gen(99);
    for (char& c : payload)
        c = static_cast<char>(gen() & 0xFF);
    std::string out;
    AppendAdvFrame(out, 0x82, 0x01, 0x0D, payload); // grows the buffer once
    std::uint64_t frames = 0;
    std::size_t bytes = 0;
    const std::uint64_t allocsBefore = counting_allocator::Count();
    for (auto _ : State) {
        out.clear();
        AppendAdvFrame(out, 0x82, 0x01, 0x0D, payload);
        benchmark::DoNotOptimize(out.data());
        ++frames;
        bytes += out.size();
    }
    ReportPerFrame(State, frames, counting_allocator::Count() - allocsBefore, bytes);
}
BENCHMARK(BM_AppendFrame)->Arg(9)->Arg(80)->Arg(5027);

// Building a new string per frame, as a one-off send does.
void BM_BuildFrame(benchmark::State& State)
{
    const std::string payload(static_cast<std::size_t>(State.range(0)), 'x');
    std::uint64_t frames = 0;
    std::size_t bytes = 0;
    const std::uint64_t allocsBefore = counting_allocator::Count();
    for (auto _ : State) {
        std::string f = BuildAdvFrame(0x82, 0x01, 0x0D, payload);
        benchmark::DoNotOptimize(f.data());
        ++frames;
        bytes += f.size();
    }
    ReportPerFrame(State, frames, counting_allocator::Count() - allocsBefore, bytes);
}
BENCHMARK(BM_BuildFrame)->Arg(9)->Arg(80);

} // namespace

BENCHMARK_MAIN();
