// The channel's cost per message on a real FIFO in a private directory: an 89-byte values
// message sent whole by the client, and an 8-byte return message read by the server, and the
// cost of a send that finds the pipe full (the set is dropped after the send bound).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/lcl/SimpleIPCClient.h"
#include "platform/lcl/SimpleIPCServer.h"

namespace {

struct Channel {
    std::string Dir;
    TSimpleIPCServer Server{nullptr};
    TSimpleIPCClient Client{nullptr};
    Channel()
    {
        char Template[] = "/tmp/brisolex-bench-XXXXXX";
        Dir = mkdtemp(Template);
        Server.SetGlobal(true);
        Server.SetServerID(Dir + "/CH");
        Server.StartServer();
        Client.SetServerID(Dir + "/CH");
        Client.Connect();
    }
    ~Channel()
    {
        Client.Disconnect();
        Server.StopServer();
        std::filesystem::remove_all(Dir);
    }
};

void BM_SendValuesAndReadBack(benchmark::State& State)
{
    Channel C;
    const std::string Values(80, '\x42');
    for (auto _ : State) {
        C.Client.TrySendMessage(1, Values);
        C.Server.PeekMessage(1000, true);
        benchmark::DoNotOptimize(C.Server.MsgData().data());
    }
    State.SetBytesProcessed(std::int64_t(State.iterations()) * 89);
}
BENCHMARK(BM_SendValuesAndReadBack);

void BM_SendIntoAFullPipe(benchmark::State& State)
{
    Channel C;
    C.Client.SetSendTimeoutMs(static_cast<int>(State.range(0)));
    const std::string Values(80, '\x42');
    while (C.Client.TrySendMessage(1, Values)) {
    }
    for (auto _ : State)
        benchmark::DoNotOptimize(C.Client.TrySendMessage(1, Values));
}
BENCHMARK(BM_SendIntoAFullPipe)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
