// A stand-in for the press, for the demo and the end-to-end tests: binds its own address at
// port 2233 (127.0.0.2 by default, beside a relay on 127.0.0.1), sends data frames of code 1
// with 20 quantities at a chosen rate, and logs every frame the relay sends it: the poll, the
// message of code 12 and each returned value.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "links/udp/ZORB_Frames.h"

namespace {

// Set only by the signal handler; the send loop checks it once per pass, and each pass waits in
// poll no longer than one send period, or 50 ms when nothing is sent.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

// count and seconds of 0 leave the run unbounded; a rate of 0 sends nothing and only logs what
// arrives.
struct Options {
    std::string bind_addr = "127.0.0.2";
    std::string to_addr = "127.0.0.1";
    int port = 2233;
    double rate = 10.0;
    long count = 0;
    double seconds = 0;
    bool quiet = false;
};

void usage()
{
    std::fprintf(stderr,
        "usage: sim_press [--bind ADDR] [--to ADDR] [--port P] [--rate SETS_PER_S] [--count N]\n"
        "                 [--seconds S] [--quiet]\n"
        "  Sends data frames 81 00 01 of 20 quantities from ADDR:P (127.0.0.2:2233) to\n"
        "  --to (127.0.0.1) port P, and logs what the relay sends back. --count and --seconds\n"
        "  end the run (0: until a signal); --rate 0 sends nothing. Only loopback is allowed.\n");
}

// Every option except --quiet takes the next argument; a missing value, an unknown option,
// trailing text after a number, a port outside 1..65535 (e.g. --port 70000) or a negative rate
// gives false and exit 2.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quiet") { o.quiet = true; continue; }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        char* end = nullptr;
        if (a == "--bind") o.bind_addr = v;
        else if (a == "--to") o.to_addr = v;
        else if (a == "--port") o.port = static_cast<int>(std::strtol(v, &end, 10));
        else if (a == "--rate") o.rate = std::strtod(v, &end);
        else if (a == "--count") o.count = std::strtol(v, &end, 10);
        else if (a == "--seconds") o.seconds = std::strtod(v, &end);
        else return false;
        if (end && *end) return false;
    }
    return o.port > 0 && o.port < 65536 && o.rate >= 0;
}

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool loopback(const in_addr& a) { return (ntohl(a.s_addr) >> 24) == 127; }

// Appends the float's bits as four little-endian bytes; 20 quantities make an 80-byte payload.
void put_single(std::string& s, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(bits >> (8 * i));
}

// Quantity n of set k: recognisable in the relay's status lines and in the companion's output.
// Quantity 4 (SX) carries the press's own 99.0, which the relay must never pass on.
float quantity(int n, long k)
{
    // Example for set 150: quantity 1 is 12.5 + 50 * 0.1 = 17.5, quantity 2 is 150 * 0.01 = 1.5,
    // quantity 19 is 150, and every quantity without a case equals its own number.
    switch (n) {
    case 0: return 0.0f;
    case 1: return 12.5f + static_cast<float>(k % 100) * 0.1f;
    case 2: return static_cast<float>(k % 1000) * 0.01f;
    case 4: return 99.0f;
    case 7: return 8.0f;
    case 10: return 100.0f;
    case 11: return 100.0f;
    case 19: return static_cast<float>(k);  // the set's number, for order checks
    default: return static_cast<float>(n);
    }
}

class RelayFrames : public TZorbReceiveState {
public:
    bool quiet = false;
    long polls = 0, code12 = 0, returns = 0, others = 0;

protected:
    // Sorts each frame delivered through ReceiveDatagram by its three header bytes into poll, code
    // 12, returned value or other, and counts it.
    void DoAdvDataIn() override
    {
        const std::uint8_t a = Header[0], b = Header[1], c = Header[2];
        if (a == 0x00 && b == 0x00 && c == 0x0B) {
            ++polls;
            std::string text;
            // The poll text is capped at 16 bytes and at the payload length.
            for (std::int32_t i = 0; i < DataLength && i < 16; ++i)
                text += static_cast<char>(GetDataByte(i));
            std::printf("press: poll \"%s\"\n", text.c_str());
        } else if (a == 0x00 && b == 0x00 && c == 0x0C) {
            ++code12;
            std::printf("press: code 12\n");
        } else if (a == 0x82 && b == 0x01 && c == 0x0D && DataLength >= 9) {
            ++returns;
            std::uint32_t index = 0, bits = 0;
            for (int i = 0; i < 4; ++i) {
                index |= static_cast<std::uint32_t>(GetDataByte(1 + i)) << (8 * i);
                bits |= static_cast<std::uint32_t>(GetDataByte(5 + i)) << (8 * i);
            }
            float value;
            std::memcpy(&value, &bits, 4);
            std::printf("press: returned value index=%d value=%g\n", static_cast<std::int32_t>(index),
                        static_cast<double>(value));
        } else {
            ++others;
            std::printf("press: frame %02X %02X %02X, %d payload bytes\n", a, b, c, DataLength);
        }
    }
    void DoError(zorb_ErrorType Kind) override
    {
        // ErrorText is indexed directly by the error kind.
        std::printf("press: frame error: %s\n", ErrorText[Kind]);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    sockaddr_in self{}, relay{};
    self.sin_family = relay.sin_family = AF_INET;
    // Both ends use the same port: the press binds bind_addr:port and sends to to_addr:port.
    self.sin_port = relay.sin_port = htons(static_cast<std::uint16_t>(o.port));
    if (inet_pton(AF_INET, o.bind_addr.c_str(), &self.sin_addr) != 1 ||
        inet_pton(AF_INET, o.to_addr.c_str(), &relay.sin_addr) != 1 || !loopback(self.sin_addr) ||
        !loopback(relay.sin_addr)) {
        std::fprintf(stderr, "sim_press: addresses must be dotted loopback addresses (127.x.y.z)\n");
        return 2;
    }
    // Non-blocking, so the receive loop below drains queued datagrams and stops at EAGAIN instead
    // of blocking.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        std::fprintf(stderr, "sim_press: cannot bind %s:%d: %s\n", o.bind_addr.c_str(), o.port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("press: %s:%d sending %g sets/s to %s:%d\n", o.bind_addr.c_str(), o.port, o.rate,
                o.to_addr.c_str(), o.port);

    RelayFrames frames;
    frames.quiet = o.quiet;
    const double start = now_s();
    // Example: a rate of 10 gives a period of 0.1 s; send times follow a fixed schedule from
    // start.
    const double period = o.rate > 0 ? 1.0 / o.rate : 0;
    double next = start;
    long sent = 0;
    std::string payload, frame;
    while (!stop_requested) {
        const double t = now_s();
        if (o.seconds > 0 && t - start >= o.seconds)
            break;
        // Example: rate 10 and count 5 send the last set at start + 0.4 s, next becomes start +
        // 0.5 s, and the loop ends once more than 0.3 s past that, after start + 0.8 s.
        if (o.count > 0 && sent >= o.count && t - next > 0.3)
            break;  // a little time for the relay's answers to the last sets
        if (period > 0 && (o.count == 0 || sent < o.count) && t >= next) {
            payload.clear();
            for (int n = 0; n < 20; ++n)
                put_single(payload, quantity(n, sent + 1));
            frame.clear();
            AppendAdvFrame(frame, 0x81, 0x00, 0x01, payload);
            if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&relay),
                       sizeof relay) == static_cast<ssize_t>(frame.size())) {
                ++sent;
                if (!o.quiet && (sent <= 3 || sent % 50 == 0))
                    std::printf("press: sent set %ld\n", sent);
            }
            next += period;
            if (next < t - 1.0)
                next = t;  // after a stall, do not burst to catch up
        }
        // The wait runs until the next send time, rounded up by 1 ms so poll does not wake just
        // early and spin; it is 0 when already late and 50 ms when nothing is sent.
        const double wait = period > 0 ? next - now_s() : 0.05;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, wait > 0 ? static_cast<int>(wait * 1000) + 1 : 0);
        char buf[8192];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) > 0) {
            frames.ReceiveDatagram(buf, static_cast<std::size_t>(n));
            // recvfrom overwrites the address length, so it is reset before each call.
            len = sizeof from;
        }
    }
    close(fd);
    std::printf("press: sent %ld sets; received %ld polls, %ld code-12, %ld returned values\n", sent,
                frames.polls, frames.code12, frames.returns);
    return 0;
}
