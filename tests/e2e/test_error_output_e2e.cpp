// The real program on a simulated board under its own X server, its stdout and stderr on a pipe
// that nobody reads (as a launcher that captures the output and never reads it), with the test
// as the press on 127.0.0.2 and as the companion on "PRESSBUF", while sets stop reaching the
// companion and reach it again (a library preloaded into the program refuses its writes). The
// program goes on relaying with its output full, says how many lines it dropped once the output
// is read again, and ends at SIGTERM the normal way, also while its output is full.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/e2e/LostValues.h"
#include "tests/e2e/RelayOnBoard.h"
#include "tests/e2e/XDisplay.h"
#include "tests/support/FixtureFailure.h"

namespace {

using testsupport::Require;

class ErrorOutputE2E : public RelayOnBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(X.Ok()) << "no X server on " << std::getenv("DISPLAY"); }

    void TearDown() override
    {
        for (int fd : {Output, Filler})
            if (fd >= 0)
                ::close(fd);
        RelayOnBoardTest::TearDown();
    }

    // Starts the program with its output on a pipe of one page, and waits for the bar.
    void StartRelay()
    {
        const std::string exe = NewBoard("--pty");
        WriteText(Board->Root() + "/BRISOLEX.INI", "[NETWORK]\nPRESSIP=127.0.0.2\n");
        Refusal = std::make_unique<RefusedWrites>(Board->Root() + "/refuse-writes");
        int out[2];
        Require(::pipe2(out, O_CLOEXEC) == 0, "no pipe");
        Require(::fcntl(out[1], F_SETPIPE_SZ, 4096) >= 0, "cannot size the pipe");
        // The program's end is blocking, as a launcher's pipe is; the test's read end is not.
        Output = out[0];
        ::fcntl(Output, F_SETFL, ::fcntl(Output, F_GETFL) | O_NONBLOCK);
        StartOnBoard({exe}, RefusingWritesEnv(Refusal->Trigger()), out[1]);
        // A description of the test's own, to fill the pipe without waiting.
        Filler = ::open(("/proc/self/fd/" + std::to_string(out[1])).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ::close(out[1]);
        Require(Relay.Pid > 0 && Filler >= 0, "cannot start the program");
        Require(WaitUntil([&] { return X.FindWindow(Title) != 0; }, StartMs),
                "no window \"" + std::string(Title) + "\"; the program wrote:\n" + ReadOutput());
        Require(OpenCompanion() >= 0, "cannot open " + std::string(ValuesFifo));
    }

    // What the program wrote, as far as the test has read it.
    const std::string& ReadOutput()
    {
        char buf[4096];
        for (ssize_t n; (n = ::read(Output, buf, sizeof buf)) > 0;)
            Taken.append(buf, static_cast<std::size_t>(n));
        return Taken;
    }

    void FillOutput()
    {
        const std::string filler(256, '.');
        while (::write(Filler, filler.data(), filler.size()) > 0 || ::write(Filler, "\n", 1) > 0) {
        }
    }

    bool OutputFull()
    {
        pollfd p{Filler, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    // Writes are refused until the program has tried one.
    void BeginEpisode()
    {
        Refusal->Refuse(true);
        Require(WaitUntil(
                    [&] {
                        Press.SendSet();
                        ::usleep(20000);
                        return Refusal->Refused() > 0;
                    },
                    ReplyMs),
                "the program tried no write of a set");
    }

    // Writes go through again: sets reach the companion.
    void EndEpisode()
    {
        Refusal->Refuse(false);
        Drain(Companion);
        Require(WaitUntil(
                    [&] {
                        Press.SendSet();
                        ::usleep(20000);
                        return Drain(Companion) > 0;
                    },
                    ReplyMs),
                "no set reached the companion");
    }

    // SIGTERM ends the program the normal way: status 0, both FIFOs gone. The receiver may take
    // its wait of 2000 ms to end; the rest is a ceiling far above the way out. A write that
    // held the program would hold it for good.
    void EndsAtSigTermTheNormalWay()
    {
        ASSERT_EQ(::kill(Relay.Pid, SIGTERM), 0);
        const auto status = Relay.WaitExit(2000 + EndMs);
        ASSERT_TRUE(status) << "SIGTERM left the program running";
        EXPECT_EQ(*status, 0);
        EXPECT_FALSE(Exists(ValuesFifo));
        EXPECT_FALSE(Exists(ReturnFifo));
    }

    XDisplay X;
    TestPress Press;
    std::unique_ptr<RefusedWrites> Refusal;
    int Output = -1, Filler = -1;
    std::string Taken;
};

TEST_F(ErrorOutputE2E, WithTheOutputFullTheProgramRelaysOnSaysTheDroppedLinesWhenReadAndEndsAtSigTerm)
{
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    // What the start wrote is read; from here on nobody reads.
    const std::size_t before = ReadOutput().size();
    FillOutput();

    // Episodes of lost values come and go while the program's polls of 2000 ms come, each
    // told in two lines that find the output full; sets reach the companion after each.
    int episodes = 0, polls = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            BeginEpisode();
            EndEpisode();
            ++episodes;
            polls += Press.PollsReceived();
            return polls >= 3;
        },
        StartMs))
        << "polls: " << polls << " in " << episodes << " episodes";
    ASSERT_TRUE(OutputFull()) << "the output was read meanwhile";
    ASSERT_TRUE(Relay.Running());

    // Read at last: the count comes without a further line.
    const std::regex count("(\\d+) lines dropped while the error output was full\n");
    std::smatch m;
    ASSERT_TRUE(WaitUntil(
        [&] {
            ReadOutput();
            return std::regex_search(Taken.cbegin() + static_cast<long>(before), Taken.cend(), m, count);
        },
        ReplyMs))
        << Taken.substr(before);
    EXPECT_GE(std::stol(m[1]), 2 * episodes) << Taken.substr(before);
    EXPECT_EQ(Taken.substr(before).find("Values "), std::string::npos) << "a line of the full time came out";

    // The run ends inside an episode, now told.
    const std::string begins = "Values not sent to the companion: ";
    ASSERT_NO_FATAL_FAILURE(BeginEpisode());
    ASSERT_TRUE(WaitUntil([&] { return ReadOutput().find(begins, before) != std::string::npos; }, ReplyMs))
        << Taken.substr(before);
    ASSERT_NO_FATAL_FAILURE(EndsAtSigTermTheNormalWay());
    ::close(Filler);
    Filler = -1;
    ::fcntl(Output, F_SETFL, ::fcntl(Output, F_GETFL) & ~O_NONBLOCK);
    ReadOutput();
    const std::string last = "Values still not sent to the companion at the end of the run, " +
                             std::to_string(Refusal->Refused()) + " sets dropped\n";
    ASSERT_GE(Taken.size(), last.size());
    EXPECT_EQ(Taken.substr(Taken.size() - last.size()), last) << Taken.substr(before);
}

TEST_F(ErrorOutputE2E, SigTermWhileTheOutputIsFullEndsTheProgramTheNormalWay)
{
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    FillOutput();
    // The episode's first line, and the stop sequence's last, find the output full.
    ASSERT_NO_FATAL_FAILURE(BeginEpisode());
    EndsAtSigTermTheNormalWay();
}

}  // namespace
