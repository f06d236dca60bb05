// The yardstick for the relay's latency: the least a relay on a 1 ms poll can do. It polls a
// UDP socket every 1 ms and writes each datagram, as it came, into a FIFO that it holds open.
//   minimal_forwarder BIND_ADDR PORT FIFO_PATH
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: minimal_forwarder BIND_ADDR PORT FIFO_PATH\n");
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(static_cast<unsigned short>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &self.sin_addr) != 1)
        return 2;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        std::perror("minimal_forwarder: bind");
        return 1;
    }
    mkfifo(argv[3], 0666);
    int fifo = open(argv[3], O_RDWR | O_NONBLOCK | O_NOFOLLOW);
    if (fifo < 0) {
        std::perror("minimal_forwarder: fifo");
        return 1;
    }
    char buf[8192];
    const timespec tick{0, 1000000};
    while (!stop_requested) {
        ssize_t n = recv(sock, buf, sizeof buf, 0);
        if (n > 0) {
            // One datagram per tick, as the relay's link reads them.
            if (write(fifo, buf, static_cast<size_t>(n)) < 0 && errno != EAGAIN)
                break;
        }
        nanosleep(&tick, nullptr);
    }
    close(fifo);
    unlink(argv[3]);
    return 0;
}
