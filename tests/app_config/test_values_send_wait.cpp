// How long the relay waits for room when the companion's pipe is full: the program's own poll
// is stood in for, in this test program only, by one that notes how long the wait may last and
// plays the companion that reads during it. So the wait is judged by what the relay asked for,
// never by a race against its 20 ms: a pipe full for a moment costs no set, the GUI thread is
// never held longer than those 20 ms, and after a dropped set it does not wait at all.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/app_config/StartConfig.h"

namespace {

// The descriptor whose waits for room are noted, and the companion's end that reads during one.
std::atomic<int> watchedFd{-1};
std::atomic<int> companionFd{-1};
std::vector<int> waitsMs;

}  // namespace

extern "C" int poll(struct pollfd* Fds, nfds_t N, int TimeoutMs)
{
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static const Poll next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    if (N == 1 && Fds[0].fd == watchedFd.load() && (Fds[0].events & POLLOUT)) {
        waitsMs.push_back(TimeoutMs);
        char buf[4096];
        if (const int c = companionFd.load(); c >= 0)
            [[maybe_unused]] const ssize_t n = ::read(c, buf, sizeof buf);
    }
    return next(Fds, N, TimeoutMs);
}

namespace {

using namespace startconfig;

class ValuesSendWait : public StartConfig {
protected:
    void SetUp() override
    {
        Start("", "[NETWORK]\nPRESSIP=127.0.0.2\n");
        Clock.Advance(100);
        watchedFd = ValuesClientFd();
        ASSERT_GE(watchedFd.load(), 0) << "the relay holds no descriptor that writes into " << ValuesFifo;
        Reader = ::open(ValuesFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        Filler = ::open(ValuesFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(Reader, 0) << std::strerror(errno);
        ASSERT_GE(Filler, 0) << std::strerror(errno);
        // Full to the last byte: no values message fits any more.
        const std::string chunk(4096, 'x');
        while (::write(Filler, chunk.data(), chunk.size()) > 0) {
        }
        while (::write(Filler, "x", 1) > 0) {
        }
        waitsMs.clear();
    }
    void TearDown() override
    {
        watchedFd = -1;
        companionFd = -1;
        for (const int fd : {Reader, Filler})
            if (fd >= 0)
                ::close(fd);
        StartConfig::TearDown();
    }

    int Reader = -1;
    int Filler = -1;
};

TEST_F(ValuesSendWait, APipeFullForAMomentCostsNoSetAndHoldsTheRelayAtMost20Ms)
{
    companionFd = Reader;
    Send(Press2, PressFrame(1, 1));
    EXPECT_EQ(Form->DroppedSets(), 0u) << "a set was dropped though the companion read while the relay waited";
    ASSERT_FALSE(waitsMs.empty()) << "the relay never waited for room";
    EXPECT_GT(waitsMs.front(), 0);
    EXPECT_LE(waitsMs.front(), 20) << "the relay may be held longer than 20 ms";
}

TEST_F(ValuesSendWait, AfterADroppedSetTheRelayDoesNotWaitUntilASetGoesIn)
{
    Send(Press2, PressFrame(1, 1));
    ASSERT_EQ(Form->DroppedSets(), 1u);
    for (const int ms : waitsMs)
        EXPECT_LE(ms, 20);
    waitsMs.clear();
    companionFd = Reader;
    Send(Press2, PressFrame(1, 2));
    Send(Press2, PressFrame(1, 3));
    EXPECT_EQ(Form->DroppedSets(), 3u);
    EXPECT_TRUE(waitsMs.empty()) << "the relay waited for room while it drops sets";
}

}  // namespace
