// Whole-process measurements of the relay beside two reference forwarders in the same run:
// the time from a press datagram sent to its whole 89-byte values message read back, for the
// relay, for a forwarder that blocks in recv() (the physical limit here) and for one that
// polls every 1 ms. Sets go to the three at random, one at a time, each at a random phase, so
// the machine's load falls on all three alike and the ratios compare like with like. Then
// loss and order at 500 sets/s, the relay's CPU per set while relaying, and its CPU and
// resident memory while the press is silent.
// It runs in private namespaces (own /tmp, loopback and X server), so it needs no lock.
// With --benchmark_min_time below 1 (the test command's smoke run) it makes short runs;
// RELAY_BENCH_SETS and RELAY_BENCH_IDLE_S set the sets per target and the idle seconds, and
// RELAY_BENCH_OTHER adds a second relay binary to the same run (say, an older build);
// RELAY_BENCH_RELAY replaces the first.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "links/udp/ZORB_Frames.h"
#include "tests/e2e/Processes.h"
#include "tests/support/SimBoard.h"

namespace {

using Clock = std::chrono::steady_clock;

bool quick = false;

constexpr std::size_t ValuesMessageSize = 89;

struct Latencies {
    std::vector<double> Us;
    long Lost = 0;
    double Median() const { return Percentile(0.5); }
    double P99() const { return Percentile(0.99); }
    double Percentile(double P) const
    {
        if (Us.empty())
            return 0;
        std::vector<double> v = Us;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(P * static_cast<double>(v.size())))];
    }
};

// A press data frame of code 1 whose quantity 19 carries Seq, so every message tells its set.
std::string DataFrame(long Seq)
{
    std::string payload;
    for (int n = 0; n < 20; ++n) {
        const float f = n == 19 ? static_cast<float>(Seq) : static_cast<float>(n) * 1.5f;
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i)
            payload += static_cast<char>(bits >> (8 * i));
    }
    std::string frame;
    AppendAdvFrame(frame, 0x81, 0x00, 0x01, payload);
    return frame;
}

int PressSocket()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(2233);
    inet_pton(AF_INET, "127.0.0.2", &self.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0)
        return -1;
    return fd;
}

float Slot(const char* Msg, int N)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(Msg[9 + 4 * N + i])) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// One program under measurement: where its socket listens and the FIFO it writes.
struct Target {
    Target(const char* N, sockaddr_in A) : Name(N), Addr(A) {}
    const char* Name;
    sockaddr_in Addr;
    int Fifo = -1;
    std::string Pending;  // bytes read past the last whole message
    Latencies Lat;
};

sockaddr_in Address(const char* Dotted)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(2233);
    inet_pton(AF_INET, Dotted, &a.sin_addr);
    return a;
}

// Reads whole values messages from T's FIFO until the one of set Seq; older ones (sets given
// up on before) are passed over. False when it has not come within TimeoutMs.
bool AwaitSet(Target& T, long Seq, int TimeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        while (T.Pending.size() >= ValuesMessageSize) {
            const long seq = static_cast<long>(Slot(T.Pending.data(), 19));
            T.Pending.erase(0, ValuesMessageSize);
            if (seq == Seq)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left < 0)
            return false;
        pollfd p{T.Fifo, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(T.Fifo, buf, sizeof buf);
        if (n > 0)
            T.Pending.append(buf, static_cast<std::size_t>(n));
    }
}

// Sets one at a time, each to one of the targets in a random order that gives every target
// the same number, after a random pause of 2 to 4 ms, so a set meets any phase of a 1 ms poll.
void MeasureInterleaved(int Press, std::vector<Target*> Targets, long SetsEach)
{
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> pauseUs(2000, 4000);
    long seq = 0;
    for (long round = 0; round < SetsEach; ++round) {
        std::shuffle(Targets.begin(), Targets.end(), rng);
        for (Target* t : Targets) {
            std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(rng)));
            const std::string frame = DataFrame(++seq);
            const auto t0 = Clock::now();
            sendto(Press, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&t->Addr),
                   sizeof t->Addr);
            const bool got = AwaitSet(*t, seq, 200);
            const auto t1 = Clock::now();
            if (got)
                t->Lat.Us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            else
                ++t->Lat.Lost;
        }
    }
}

struct Usage {
    double CpuSeconds = 0;
    long RssKiB = 0;
};

// CPU time of every thread of the process, from the scheduler's own nanosecond count (the
// tick counts of /proc/PID/stat are too coarse for a process that is mostly asleep).
Usage ProcessUsage(pid_t Pid)
{
    Usage u;
    const std::string proc = "/proc/" + std::to_string(Pid);
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns)
            u.CpuSeconds += ns / 1e9;
    }
    std::ifstream status(proc + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            u.RssKiB = std::stol(line.substr(6));
    return u;
}

struct LossAndOrder {
    long Lost = 0;
    long Reordered = 0;
    double CpuUsPerSet = 0;
};

// Sets sent to the relay at 500 sets/s without waiting; every values message read in the
// background and its set number checked against the one before.
LossAndOrder MeasureLossAndOrder(int Press, Target& Relay, pid_t RelayPid, long Sets)
{
    LossAndOrder r;
    std::atomic<bool> sending{true};
    std::vector<long> seen;
    std::thread reader([&] {
        std::string buf = std::move(Relay.Pending);
        auto quietSince = Clock::now();
        while (sending || Clock::now() - quietSince < std::chrono::milliseconds(500)) {
            pollfd p{Relay.Fifo, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(Relay.Fifo, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            quietSince = Clock::now();
            buf.append(chunk, static_cast<std::size_t>(n));
            std::size_t at = 0;
            for (; buf.size() - at >= ValuesMessageSize; at += ValuesMessageSize)
                seen.push_back(static_cast<long>(Slot(buf.data() + at, 19)));
            buf.erase(0, at);
        }
    });
    // Numbers of their own, above those of the latency run, so no late message counts here.
    const long first = 10'000'000;
    const Usage before = ProcessUsage(RelayPid);
    auto next = Clock::now();
    for (long i = 0; i < Sets; ++i) {
        next += std::chrono::microseconds(2000);
        std::this_thread::sleep_until(next);
        const std::string frame = DataFrame(first + i);
        sendto(Press, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&Relay.Addr),
               sizeof Relay.Addr);
    }
    sending = false;
    reader.join();
    const Usage after = ProcessUsage(RelayPid);
    long expect = -1;
    long counted = 0;
    for (long s : seen) {
        if (s < first)
            continue;
        ++counted;
        if (expect >= 0 && s != expect)
            ++r.Reordered;
        expect = s + 1;
    }
    r.Lost = Sets - counted;
    r.CpuUsPerSet = 1e6 * (after.CpuSeconds - before.CpuSeconds) / static_cast<double>(Sets);
    return r;
}

int OpenReader(const std::string& Path)
{
    if (!WaitUntil([&] { struct stat st{}; return lstat(Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode); },
                   10000))
        return -1;
    return open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

long FromEnv(const char* Name, long Default)
{
    const char* v = std::getenv(Name);
    return v && *v ? std::atol(v) : Default;
}

ChildProcess StartRelay(const std::string& Binary, const SimBoard& Board, const char* BindAddress,
                        const std::string& TmpDir)
{
    const std::string exe = Board.Root() + "/brisolex";
    std::filesystem::copy_file(Binary, exe);
    return ChildProcess::Start({exe},
        {{"BRISOLEX_BOARD_ROOT", Board.Root()}, {"BRISOLEX_UDP_BIND", BindAddress}, {"TMPDIR", TmpDir},
         {"TEMP", ""}, {"TMP", ""}},
        Board.Root() + "/relay.log");
}

// RELAY_BENCH_OTHER may name a second relay binary (another build of the program), measured
// in the same run beside the first, on its own board, address and FIFO folder.
void Relay(benchmark::State& state)
{
    SimBoard board("--pty");
    const char* relayBinary = std::getenv("RELAY_BENCH_RELAY");
    ChildProcess relay = StartRelay(relayBinary && *relayBinary ? relayBinary : BRISOLEX_RELAY, board, "127.0.0.1", "");
    ChildProcess block = ChildProcess::Start({BRISOLEX_FORWARDER, "block", "127.0.0.3", "2233", "/tmp/REF_BLOCK"},
                                             {}, board.Root() + "/block.log");
    ChildProcess poll1 = ChildProcess::Start({BRISOLEX_FORWARDER, "poll", "127.0.0.4", "2233", "/tmp/REF_POLL"},
                                             {}, board.Root() + "/poll.log");
    Target relayT{"relay", Address("127.0.0.1")};
    Target blockT{"block", Address("127.0.0.3")};
    Target pollT{"poll", Address("127.0.0.4")};
    Target otherT{"other", Address("127.0.0.5")};
    std::vector<Target*> targets{&relayT, &blockT, &pollT};
    const char* otherBinary = std::getenv("RELAY_BENCH_OTHER");
    std::optional<SimBoard> otherBoard;
    ChildProcess other;
    if (otherBinary && *otherBinary) {
        otherBoard.emplace("--pty");
        std::filesystem::create_directories("/tmp/other");
        other = StartRelay(otherBinary, *otherBoard, "127.0.0.5", "/tmp/other");
        otherT.Fifo = OpenReader("/tmp/other/PRESSBUF");
        targets.push_back(&otherT);
    }
    relayT.Fifo = OpenReader("/tmp/PRESSBUF");
    blockT.Fifo = OpenReader("/tmp/REF_BLOCK");
    pollT.Fifo = OpenReader("/tmp/REF_POLL");
    const int press = PressSocket();
    bool started = press >= 0;
    for (const Target* t : targets)
        started = started && t->Fifo >= 0;
    if (!started) {
        state.SkipWithError(("a program did not start: " + relay.Output() + block.Output() + poll1.Output() +
                             (other.Pid > 0 ? other.Output() : "")).c_str());
        return;
    }
    // Let the windows come up and the first timers settle before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long sets = FromEnv("RELAY_BENCH_SETS", quick ? 60 : 3000);
    const double idleSeconds = static_cast<double>(FromEnv("RELAY_BENCH_IDLE_S", quick ? 1 : 30));
    LossAndOrder order;
    Usage before, after, otherBefore, otherAfter;
    for (auto _ : state) {
        MeasureInterleaved(press, targets, sets);
        order = MeasureLossAndOrder(press, relayT, relay.Pid, quick ? 200 : sets);
        before = ProcessUsage(relay.Pid);
        if (other.Pid > 0)
            otherBefore = ProcessUsage(other.Pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        after = ProcessUsage(relay.Pid);
        if (other.Pid > 0)
            otherAfter = ProcessUsage(other.Pid);
    }
    const auto ratio = [](double A, double B) { return B > 0 ? A / B : 0.0; };
    for (const Target* t : targets) {
        const std::string n = t->Name;
        state.counters[n + "_median_us"] = t->Lat.Median();
        state.counters[n + "_p99_us"] = t->Lat.P99();
        state.counters[n + "_lost"] = static_cast<double>(t->Lat.Lost);
    }
    state.counters["median_vs_block"] = ratio(relayT.Lat.Median(), blockT.Lat.Median());
    state.counters["p99_vs_block"] = ratio(relayT.Lat.P99(), blockT.Lat.P99());
    state.counters["median_vs_poll"] = ratio(relayT.Lat.Median(), pollT.Lat.Median());
    state.counters["p99_vs_poll"] = ratio(relayT.Lat.P99(), pollT.Lat.P99());
    state.counters["lost_500"] = static_cast<double>(order.Lost);
    state.counters["reordered_500"] = static_cast<double>(order.Reordered);
    state.counters["cpu_us_per_set_500"] = order.CpuUsPerSet;
    state.counters["idle_cpu_pct"] = 100.0 * (after.CpuSeconds - before.CpuSeconds) / idleSeconds;
    state.counters["rss_KiB"] = static_cast<double>(after.RssKiB);
    if (other.Pid > 0) {
        state.counters["other_median_vs_block"] = ratio(otherT.Lat.Median(), blockT.Lat.Median());
        state.counters["other_p99_vs_block"] = ratio(otherT.Lat.P99(), blockT.Lat.P99());
        state.counters["other_idle_cpu_pct"] = 100.0 * (otherAfter.CpuSeconds - otherBefore.CpuSeconds) / idleSeconds;
    }
    close(press);
    for (const Target* t : targets)
        close(t->Fifo);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("BRISOLEX_WRAPPED")) {
        std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(BRISOLEX_ISOLATE_SCRIPT)};
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            args.push_back(self);
            for (int i = 1; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execvp("bash", args.data());
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_min_time=", 0) == 0 && std::atof(a.c_str() + 21) < 1.0)
            quick = true;
    }
    signal(SIGPIPE, SIG_IGN);
    setenv("BRISOLEX_TEST_SOURCE_DIR", BRISOLEX_SOURCE_DIR, 0);
    benchmark::RegisterBenchmark("relay_vs_reference/latency_loss_idle", Relay)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
