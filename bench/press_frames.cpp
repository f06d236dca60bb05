// What one press datagram costs the GUI thread: a data frame of code 1 with its 20
// quantities through the UDP link's datagram handler, the receive state, the press control's
// decoding and an owner's handler that reads each quantity's text. The link polls at most
// 1000 datagrams a second, so one must take well under a millisecond.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/lcl/VirtualClock.h"
#include "press/PressControl.h"
#include "press/WireBytes.h"
#include "tests/links/serial/pseudo_terminal.h"
#include "tests/support/PtyBoard.h"

namespace {

std::string DataFrame()
{
    std::string payload;
    for (int i = 0; i < QuantityCount; ++i)
        AppendSingleLE(payload, i == 0 ? 4.0f : 0.5f * static_cast<float>(i));
    return BuildAdvFrame(0x81, 0x00, 0x01, payload);
}

void BM_DataFrameThroughPressControl(benchmark::State& state)
{
    // The press control opens the serial device when it is made; a pseudo-terminal serves.
    TPressTerminal terminal;
    PtyBoard board{terminal.SlavePath()};
    VirtualClock clock;
    ScopedScheduler use{clock};
    TComponent owner{nullptr};
    auto* control = new TPressControlD(&owner);
    std::size_t textBytes = 0;
    control->OnParamChanged = [&](TObject*, std::int32_t nr, float) { textBytes += control->QuantityText(nr).size(); };
    const std::string frame = DataFrame();
    TZORB_UDP& link = *control->FUDP;
    for (auto _ : state) {
        link.NetComReceive(nullptr, "127.0.0.2", link.GetLocalPort(), reinterpret_cast<const std::uint8_t*>(frame.data()),
                           static_cast<int>(frame.size()));
        benchmark::DoNotOptimize(textBytes);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFrameThroughPressControl);

void BM_QuantityText(benchmark::State& state)
{
    float v = 12.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatQuantityText(1, v));
        v += 0.25f;
    }
}
BENCHMARK(BM_QuantityText);

}  // namespace

BENCHMARK_MAIN();
