/* The yardsticks for the relay's latency: the least a program can do that turns a press data
 * frame into the 89-byte values message in a FIFO that it holds open. Mode "block" waits in
 * recv() and writes at once, the physical limit on this machine; mode "poll" reads the socket
 * every 1 ms, as a plain 1 ms timer would. Neither checks the frame's check value or filters
 * senders: what they leave out is what the relay is allowed to cost on top.
 *   reference_forwarder block|poll BIND_ADDR PORT FIFO_PATH
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stop_requested = 0;

static void on_signal(int sig)
{
    (void)sig;
    stop_requested = 1;
}

/* Unstuffs one advanced frame (AA 81 ... AA FF) and writes header 01, type 1, length 80 and
 * the 80 payload bytes into Msg. Returns 0 for anything but a frame with 80 payload bytes. */
static int values_message(const unsigned char* d, size_t n, unsigned char msg[89])
{
    unsigned char body[128];
    size_t len = 0;
    size_t i = 2;
    if (n < 4 || d[0] != 0xAA || d[1] != 0x81)
        return 0;
    for (; i < n; ++i) {
        unsigned char x = d[i];
        if (x == 0xAA) {
            if (i + 1 >= n)
                return 0;
            x = d[++i];
            if (x == 0xFF)
                break;
            if (x != 0xAA)
                return 0;
        }
        if (len == sizeof body)
            return 0;
        body[len++] = x;
    }
    /* A B C, 80 values, length (2), check value (2). */
    if (len != 3 + 80 + 4 || body[3 + 80] != 0 || body[3 + 81] != 80)
        return 0;
    msg[0] = 1;
    msg[1] = 1, msg[2] = 0, msg[3] = 0, msg[4] = 0;
    msg[5] = 80, msg[6] = 0, msg[7] = 0, msg[8] = 0;
    memcpy(msg + 9, body + 3, 80);
    return 1;
}

int main(int argc, char** argv)
{
    struct sockaddr_in self;
    struct sigaction sa;
    int blocking, sock, fifo;
    unsigned char buf[8192], msg[89];
    const struct timespec tick = {0, 1000000};

    if (argc != 5 || (strcmp(argv[1], "block") != 0 && strcmp(argv[1], "poll") != 0)) {
        fprintf(stderr, "usage: reference_forwarder block|poll BIND_ADDR PORT FIFO_PATH\n");
        return 2;
    }
    blocking = strcmp(argv[1], "block") == 0;
    /* No SA_RESTART: a signal must end the blocking recv(). */
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);

    memset(&self, 0, sizeof self);
    self.sin_family = AF_INET;
    self.sin_port = htons((unsigned short)atoi(argv[3]));
    if (inet_pton(AF_INET, argv[2], &self.sin_addr) != 1)
        return 2;
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (sock < 0 || bind(sock, (struct sockaddr*)&self, sizeof self) != 0) {
        perror("reference_forwarder: bind");
        return 1;
    }
    mkfifo(argv[4], 0666);
    fifo = open(argv[4], O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fifo < 0) {
        perror("reference_forwarder: fifo");
        return 1;
    }
    while (!stop_requested) {
        ssize_t got = recv(sock, buf, sizeof buf, 0);
        if (got > 0 && values_message(buf, (size_t)got, msg)) {
            if (write(fifo, msg, sizeof msg) < 0 && errno != EAGAIN)
                break;
        }
        /* One datagram per tick, as the relay's link reads them. */
        if (!blocking)
            nanosleep(&tick, NULL);
    }
    close(fifo);
    unlink(argv[4]);
    return 0;
}
