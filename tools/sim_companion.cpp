// A stand-in for the companion program, for the demo and the end-to-end tests: reads the
// values messages from "PRESSBUF", prints each set, and writes (index, value) return messages
// into "PRESSBUF_RET". Plain POSIX; it shares no code with the relay on purpose, so the
// channel layout is checked from the outside.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Set only by the signal handler and checked on each pass of the wait loop and the read loop, so
// SIGINT or SIGTERM ends the run within one sleep or poll period (at most 100 ms) instead of
// mid-message.
volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) { stop_requested = 1; }

// A return_every of 0 means no return messages and no return FIFO; a sets of 0 means run until the
// relay closes PRESSBUF or a signal arrives; wait_ms bounds only the wait for PRESSBUF to appear.
struct Options {
    std::string dir;
    long return_every = 0;
    std::int32_t index = 7;
    float value_start = 1.5f;
    float value_step = 1.0f;
    long sets = 0;
    long wait_ms = 10000;
    bool quiet = false;
    bool stall = false;
};

// The channel's directory rule: TEMP, TMP, TMPDIR (first one set and not empty), else /tmp/.
std::string temp_dir()
{
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string d = v;
            // The variable is known to be non-empty here, so back() is valid; the trailing slash
            // lets callers append a file name directly, e.g. TMPDIR=/scratch gives
            // /scratch/PRESSBUF.
            if (d.back() != '/')
                d += '/';
            return d;
        }
    }
    return "/tmp/";
}

void usage()
{
    std::fprintf(stderr,
        "usage: sim_companion [--dir DIR] [--return-every N] [--index I] [--value-start V]\n"
        "                     [--value-step S] [--sets N] [--wait-ms MS] [--quiet] [--stall]\n"
        "  Reads every values message from DIR/PRESSBUF and prints the set; after every N-th\n"
        "  set writes one return message (I, V + k*S) into DIR/PRESSBUF_RET, which it creates.\n"
        "  --sets N ends after N sets; --stall opens PRESSBUF and never reads from it.\n");
}

// Only --quiet, --stall and --help/-h stand alone; every other option takes the next argument. An
// unknown option, a missing value or trailing text after a number makes the result false, and main
// then prints usage and exits with 2.
bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances i past the value, so the outer loop does not read it again as an option.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--quiet") { o.quiet = true; continue; }
        if (a == "--stall") { o.stall = true; continue; }
        if (a == "--help" || a == "-h") return false;
        if (!(v = next())) return false;
        // end stays null for --dir, so the trailing-text check below applies only to the numeric
        // options.
        char* end = nullptr;
        if (a == "--dir") o.dir = v;
        else if (a == "--return-every") o.return_every = std::strtol(v, &end, 10);
        else if (a == "--index") o.index = static_cast<std::int32_t>(std::strtol(v, &end, 10));
        else if (a == "--value-start") o.value_start = std::strtof(v, &end);
        else if (a == "--value-step") o.value_step = std::strtof(v, &end);
        else if (a == "--sets") o.sets = std::strtol(v, &end, 10);
        else if (a == "--wait-ms") o.wait_ms = std::strtol(v, &end, 10);
        else return false;
        // Rejects values such as "--sets 5x"; an empty value leaves end at its terminator and is
        // taken as 0.
        if (end && *end) return false;
    }
    // An empty --dir falls back to the temp directory rule; a given one gets a trailing slash so
    // file names can be appended.
    if (o.dir.empty())
        o.dir = temp_dir();
    else if (o.dir.back() != '/')
        o.dir += '/';
    return true;
}

// The monotonic clock keeps the give-up deadline unaffected by changes to the wall clock.
std::uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

// lstat does not follow links, so a symbolic link to a FIFO does not count as present.
bool is_fifo_no_link(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Little-endian decoding independent of host byte order, e.g. bytes 08 00 00 00 give 8.
std::uint32_t get_u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_u32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// memcpy reinterprets the four bytes as a float without violating aliasing rules.
float to_float(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint32_t from_float(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The return channel: created by us when missing, written once the relay's receiver reads it.
class ReturnChannel {
public:
    explicit ReturnChannel(std::string path) : path_(std::move(path)) {}
    // The file is unlinked only when this object made it, no open for writing ever succeeded, and
    // the path still names the same device and inode, so a FIFO that someone else put in its place
    // is left alone.
    ~ReturnChannel()
    {
        if (fd_ >= 0)
            close(fd_);
        // A FIFO we made and nobody ever opened for reading is our own leftover. Once the
        // relay's receiver has opened it, deleting it is the relay's job.
        struct stat st{};
        if (created_ && !ever_connected_ && lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ &&
            st.st_ino == ino_)
            unlink(path_.c_str());
    }

    // An existing FIFO is reused but not marked as ours, so the destructor keeps it; an existing
    // non-FIFO is an error. If the lstat after mkfifo fails, created_ stays false and the new FIFO
    // is never unlinked here.
    bool create()
    {
        struct stat st{};
        if (lstat(path_.c_str(), &st) == 0) {
            if (!S_ISFIFO(st.st_mode)) {
                std::fprintf(stderr, "sim_companion: %s exists and is not a FIFO\n", path_.c_str());
                return false;
            }
            return true;
        }
        if (mkfifo(path_.c_str(), 0666) != 0) {
            std::fprintf(stderr, "sim_companion: cannot create %s: %s\n", path_.c_str(), std::strerror(errno));
            return false;
        }
        if (lstat(path_.c_str(), &st) == 0) {
            created_ = true;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
        return true;
    }

    // Writes one return message whole, or reports why not; never waits.
    bool send(std::int32_t index, float value, std::string& why)
    {
        // A non-blocking open for writing of a FIFO fails with ENXIO while no reader has it open,
        // so the open is retried on each send instead of blocking the loop.
        if (fd_ < 0) {
            fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ < 0) {
                why = errno == ENXIO ? "no reader yet" : std::strerror(errno);
                return false;
            }
            struct stat st{};
            // Confirms that what was opened is a FIFO, since the path may have changed after
            // create().
            if (fstat(fd_, &st) != 0 || !S_ISFIFO(st.st_mode)) {
                close(fd_);
                fd_ = -1;
                why = "not a FIFO";
                return false;
            }
            ever_connected_ = true;
        }
        // Layout: byte 0 is 1, then type 1, length 8, index and the float's bits, each a
        // little-endian 32-bit word; 9 header bytes plus 8 data bytes give 17.
        unsigned char msg[17];
        msg[0] = 1;
        put_u32(msg + 1, 1);
        put_u32(msg + 5, 8);
        put_u32(msg + 9, static_cast<std::uint32_t>(index));
        put_u32(msg + 13, from_float(value));
        ssize_t n;
        // A 17-byte write to a pipe is below PIPE_BUF, so it goes in whole or not at all; only
        // EINTR is retried here.
        do
            n = write(fd_, msg, sizeof msg);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof msg))
            return true;
        why = n < 0 ? std::strerror(errno) : "short write";
        // EPIPE means the reader closed its end; main ignores SIGPIPE so this comes back as an
        // error. Closing lets the next send reopen for a new reader, while other errors such as
        // EAGAIN keep the descriptor and are retried later.
        if (n < 0 && errno == EPIPE) {
            close(fd_);
            fd_ = -1;
        }
        return false;
    }

private:
    std::string path_;
    // -1 until the first successful open in send, and again after EPIPE.
    int fd_ = -1;
    bool created_ = false;
    bool ever_connected_ = false;
    // Identity of the FIFO that create() made, compared in the destructor.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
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
    // Without this, writing to a return FIFO whose reader has gone would kill the process instead
    // of returning EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Line buffering lets a test reading this output through a pipe see each line as soon as it is
    // printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::string in_path = o.dir + "PRESSBUF";
    // Example: with the default 10000 ms, the path is checked every 20 ms for up to about 10 s
    // before giving up with exit 1.
    const std::uint64_t give_up = now_ms() + static_cast<std::uint64_t>(o.wait_ms);
    while (!is_fifo_no_link(in_path)) {
        if (stop_requested || now_ms() > give_up) {
            std::fprintf(stderr, "sim_companion: no FIFO %s\n", in_path.c_str());
            return 1;
        }
        usleep(20000);
    }
    // O_NONBLOCK keeps the open of the read end from waiting for a writer; O_NOFOLLOW refuses a
    // link that appeared after the check, and fstat confirms a FIFO.
    int in = open(in_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    struct stat st{};
    if (in < 0 || fstat(in, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::fprintf(stderr, "sim_companion: cannot open %s\n", in_path.c_str());
        return 1;
    }
    std::printf("reading %s\n", in_path.c_str());

    // Always constructed, but create() runs only when returns are wanted; otherwise pending is
    // never set and send is never called.
    ReturnChannel ret(o.dir + "PRESSBUF_RET");
    if (o.return_every > 0 && !ret.create())
        return 1;

    std::vector<unsigned char> buf;
    long sets = 0;
    long returns = 0;
    // At most one return message is held at a time; a later due return replaces one not yet sent.
    bool pending = false;
    std::int32_t pending_index = 0;
    float pending_value = 0;
    // The reason is printed only when it changes, so "no reader yet" appears once rather than
    // every pass.
    std::string last_why;

    while (!stop_requested) {
        if (pending) {
            std::string why;
            if (ret.send(pending_index, pending_value, why)) {
                std::printf("returned index=%d value=%g\n", pending_index, static_cast<double>(pending_value));
                pending = false;
                last_why.clear();
            } else if (why != last_why) {
                std::printf("return waiting: %s\n", why.c_str());
                last_why = why;
            }
        }
        // With --sets, the run ends only after the last due return has been written, so the final
        // return is not dropped; with no reader it keeps waiting until a signal.
        if (o.sets > 0 && sets >= o.sets && !pending)
            break;
        // The read end stays open but is never read, so the relay's writes fill the pipe; pending
        // returns and stop requests are still handled.
        if (o.stall) {
            usleep(100000);
            continue;
        }
        pollfd p{in, POLLIN, 0};
        // The 100 ms timeout bounds how long a stop request or a pending return waits when no data
        // arrives.
        int r = poll(&p, 1, 100);
        if (r <= 0)
            continue;
        unsigned char chunk[4096];
        ssize_t n = read(in, chunk, sizeof chunk);
        // End of file on a FIFO means every writer has closed it.
        if (n == 0) {
            std::printf("relay closed %s\n", in_path.c_str());
            break;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            std::fprintf(stderr, "sim_companion: read: %s\n", std::strerror(errno));
            break;
        }
        // A message can be split over reads, so bytes gather here until a whole one is present.
        buf.insert(buf.end(), chunk, chunk + n);
        // A header is 9 bytes: byte 0 is not checked, the type is at 1 and the data length at 5. A
        // negative length counts as 0, and one above 1 MiB is taken as lost framing. Example:
        // length 8 needs 17 bytes before the message is handled.
        while (buf.size() >= 9) {
            const std::int32_t type = static_cast<std::int32_t>(get_u32(&buf[1]));
            const std::int32_t len = static_cast<std::int32_t>(get_u32(&buf[5]));
            const std::size_t data_len = len > 0 ? static_cast<std::size_t>(len) : 0;
            if (data_len > (1u << 20)) {
                std::fprintf(stderr, "sim_companion: message announces %d bytes; stream broken\n", len);
                return 1;
            }
            if (buf.size() < 9 + data_len)
                break;
            ++sets;
            if (!o.quiet) {
                std::printf("set %ld (%zu bytes, type %d):", sets, 9 + data_len, type);
                // Only whole 4-byte words are printed; trailing bytes of a length that is not a
                // multiple of 4 are skipped.
                for (std::size_t i = 0; i + 4 <= data_len; i += 4)
                    std::printf(" %g", static_cast<double>(to_float(get_u32(&buf[9 + i]))));
                std::printf("\n");
            }
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(9 + data_len));
            // Example: return_every 3 with the defaults gives returns after sets 3, 6 and 9, with
            // index 7 and values 1.5, 2.5 and 3.5.
            if (o.return_every > 0 && sets % o.return_every == 0) {
                pending = true;
                pending_index = o.index;
                pending_value = o.value_start + static_cast<float>(returns) * o.value_step;
                ++returns;
            }
        }
    }
    close(in);
    std::printf("sets %ld, returns %ld\n", sets, returns);
    return 0;
}
