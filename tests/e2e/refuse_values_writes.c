/* Preloaded into the real program by the end-to-end tests: while the file that
 * BRISOLEX_REFUSE_WRITES names exists, every write into the FIFO /tmp/PRESSBUF fails with EIO,
 * as a write that the system refuses. A test switches the refusal on and off at the moment it
 * chooses by making and removing that file; every other write goes through untouched. Each
 * refused write adds one byte to that file, so its size tells the test how many were refused. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int Refused(int Fd)
{
    const char* trigger = getenv("BRISOLEX_REFUSE_WRITES");
    struct stat st;
    if (!trigger || access(trigger, F_OK) != 0 || fstat(Fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return 0;
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", Fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    return strcmp(target, "/tmp/PRESSBUF") == 0;
}

ssize_t write(int Fd, const void* Data, size_t Size)
{
    static ssize_t (*next)(int, const void*, size_t);
    if (!next)
        next = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (Refused(Fd)) {
        const int counter = open(getenv("BRISOLEX_REFUSE_WRITES"), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (counter >= 0) {
            (void)next(counter, "r", 1);
            close(counter);
        }
        errno = EIO;
        return -1;
    }
    return next(Fd, Data, Size);
}
