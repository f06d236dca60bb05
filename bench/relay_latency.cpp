// Whole-process measurements of the relay: the time from a press datagram sent to its values
// message read from "PRESSBUF", beside a minimal forwarder measured the same way in the same
// run; loss and order at 500 sets/s; CPU and resident memory while the press is silent.
// It runs in private namespaces (own /tmp, loopback and X server), so it needs no lock.
// With --benchmark_min_time below 1 (the test command's smoke run) it makes short runs.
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
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "links/udp/ZORB_Frames.h"
#include "tests/e2e/Processes.h"
#include "tests/support/SimBoard.h"

namespace {

using Clock = std::chrono::steady_clock;

bool quick = false;

struct Latencies {
    std::vector<double> Us;
    long Lost = 0;
    long Reordered = 0;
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

void SendTo(int Fd, const std::string& Frame)
{
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_port = htons(2233);
    inet_pton(AF_INET, "127.0.0.1", &relay.sin_addr);
    sendto(Fd, Frame.data(), Frame.size(), 0, reinterpret_cast<sockaddr*>(&relay), sizeof relay);
}

// Reads one message: for the relay a whole 89-byte values message, for the forwarder whatever
// one datagram wrote. Returns the message's bytes, empty on a time-out.
std::string ReadOne(int Fd, std::size_t Size, int TimeoutMs)
{
    std::string got;
    const auto end = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Size == 0 ? got.empty() : got.size() < Size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[4096];
        const std::size_t want = Size == 0 ? sizeof buf : Size - got.size();
        const ssize_t n = read(Fd, buf, std::min(want, sizeof buf));
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

float Slot(const std::string& Msg, int N)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(Msg[9 + 4 * N + i])) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// One set at a time at about 200 sets/s, each sent at a random phase against the 1 ms poll.
Latencies MeasureLatency(int Press, int Fifo, std::size_t MsgSize, long Sets)
{
    Latencies l;
    std::mt19937 rng(2233);
    std::uniform_int_distribution<int> phase(0, 999);
    auto next = Clock::now();
    for (long i = 1; i <= Sets; ++i) {
        next += std::chrono::microseconds(5000 + phase(rng) - 500);
        std::this_thread::sleep_until(next);
        const auto t0 = Clock::now();
        SendTo(Press, DataFrame(i));
        const std::string msg = ReadOne(Fifo, MsgSize, 200);
        const auto t1 = Clock::now();
        if (msg.empty()) {
            ++l.Lost;
            continue;
        }
        l.Us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return l;
}

// Sets sent at 500 sets/s without waiting; every values message read in the background.
Latencies MeasureLossAndOrder(int Press, int Fifo, long Sets)
{
    Latencies l;
    std::atomic<bool> sending{true};
    std::vector<long> seen;
    std::thread reader([&] {
        std::string buf;
        auto quietSince = Clock::now();
        while (sending || Clock::now() - quietSince < std::chrono::milliseconds(500)) {
            pollfd p{Fifo, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(Fifo, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            quietSince = Clock::now();
            buf.append(chunk, static_cast<std::size_t>(n));
            while (buf.size() >= 89) {
                seen.push_back(static_cast<long>(Slot(buf, 19)));
                buf.erase(0, 89);
            }
        }
    });
    auto next = Clock::now();
    for (long i = 1; i <= Sets; ++i) {
        next += std::chrono::microseconds(2000);
        std::this_thread::sleep_until(next);
        SendTo(Press, DataFrame(i));
    }
    sending = false;
    reader.join();
    long expect = 1;
    for (long s : seen) {
        if (s != expect)
            ++l.Reordered;
        expect = s + 1;
    }
    l.Lost = Sets - static_cast<long>(seen.size());
    return l;
}

struct Usage {
    double CpuSeconds = 0;
    long RssKiB = 0;
};

Usage ProcessUsage(pid_t Pid)
{
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    u.CpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            u.RssKiB = std::stol(line.substr(6));
    return u;
}

int OpenReader(const std::string& Path)
{
    if (!WaitUntil([&] { struct stat st{}; return lstat(Path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode); },
                   10000))
        return -1;
    return open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void Relay(benchmark::State& state)
{
    SimBoard board("--pty");
    const std::string exe = board.Root() + "/brisolex";
    std::filesystem::copy_file(BRISOLEX_RELAY, exe);
    ChildProcess relay = ChildProcess::Start({exe},
        {{"BRISOLEX_BOARD_ROOT", board.Root()}, {"BRISOLEX_UDP_BIND", "127.0.0.1"}, {"TMPDIR", ""},
         {"TEMP", ""}, {"TMP", ""}},
        board.Root() + "/relay.log");
    const int fifo = OpenReader("/tmp/PRESSBUF");
    const int press = PressSocket();
    if (fifo < 0 || press < 0) {
        state.SkipWithError(("relay did not start: " + relay.Output()).c_str());
        return;
    }
    // Let the window come up and the first timers settle before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long sets = quick ? 200 : 2000;
    Latencies lat, order;
    Usage before, after;
    const double idleSeconds = quick ? 2 : 30;
    for (auto _ : state) {
        lat = MeasureLatency(press, fifo, 89, sets);
        order = MeasureLossAndOrder(press, fifo, sets);
        before = ProcessUsage(relay.Pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        after = ProcessUsage(relay.Pid);
    }
    state.counters["median_us"] = lat.Median();
    state.counters["p99_us"] = lat.P99();
    state.counters["lost_200"] = static_cast<double>(lat.Lost);
    state.counters["lost_500"] = static_cast<double>(order.Lost);
    state.counters["reordered_500"] = static_cast<double>(order.Reordered);
    state.counters["idle_cpu_pct"] = 100.0 * (after.CpuSeconds - before.CpuSeconds) / idleSeconds;
    state.counters["rss_KiB"] = static_cast<double>(after.RssKiB);
    close(press);
    close(fifo);
}

void Forwarder(benchmark::State& state)
{
    const std::string fifoPath = "/tmp/FORWARDBUF";
    ChildProcess fwd = ChildProcess::Start({BRISOLEX_FORWARDER, "127.0.0.1", "2233", fifoPath}, {},
                                           "/tmp/forwarder.log");
    const int fifo = OpenReader(fifoPath);
    const int press = PressSocket();
    if (fifo < 0 || press < 0) {
        state.SkipWithError("forwarder did not start");
        return;
    }
    const long sets = quick ? 200 : 2000;
    Latencies lat;
    for (auto _ : state)
        lat = MeasureLatency(press, fifo, 0, sets);
    state.counters["median_us"] = lat.Median();
    state.counters["p99_us"] = lat.P99();
    state.counters["lost_200"] = static_cast<double>(lat.Lost);
    close(press);
    close(fifo);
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
    benchmark::RegisterBenchmark("relay/latency_loss_idle", Relay)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("minimal_forwarder/latency", Forwarder)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
