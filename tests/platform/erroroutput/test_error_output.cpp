// The error output on the real kinds of descriptor 2 that a launcher may hand the program: a
// pipe or a socket that nobody reads, a regular file. The writer belongs to the
// process and takes descriptor 2 as it finds it, so each case runs in a child of its own with
// its descriptor 2 made for it. A write that holds the child is seen by the ceiling on the
// child's report, far above what any case takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <regex>
#include <string>

#include "platform/lcl/ErrorOutput.h"

namespace {

constexpr int CeilingMs = 30000;
// Of a wait inside a child: well within the ceiling on the child, so its report still comes.
constexpr int InnerCeilingMs = 10000;
const std::string Count1 = "1 lines dropped while the error output was full\n";

struct ChildEnd {
    bool Held = false;   // the child did not end within the ceiling and was killed
    int Status = -1;     // exit status, or 128 + the signal that ended it
    std::string Report;  // what the body returned: empty when all held
};

// Runs Body in a child process; its returned text comes back as the report.
ChildEnd InChild(const std::function<std::string()>& Body)
{
    ChildEnd end;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {false, -1, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0)
        return {false, -1, "no fork"};
    if (child == 0) {
        ::close(report[0]);
        const std::string r = Body();
        [[maybe_unused]] const ssize_t n = ::write(report[1], r.data(), r.size());
        ::_exit(0);
    }
    ::close(report[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CeilingMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{report[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            end.Held = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(report[0], buf, sizeof buf);
        if (n <= 0)
            break;
        end.Report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    end.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

// Voluntary context switches of the calling thread: a call that waited for anything made one.
long VoluntarySwitches()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void SetNonBlocking(int Fd, bool On)
{
    const int flags = ::fcntl(Fd, F_GETFL);
    ::fcntl(Fd, F_SETFL, On ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Everything that waits in Fd now, read without waiting.
std::string ReadNow(int Fd)
{
    SetNonBlocking(Fd, true);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(Fd, buf, sizeof buf)) > 0;)
        all.append(buf, static_cast<std::size_t>(n));
    return all;
}

// Reads Fd while the default main context runs, until what came holds Want or the ceiling.
std::string ReadWhileTheLoopRuns(int Fd, const std::string& Want)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(InnerCeilingMs);
    while (got.find(Want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        got += ReadNow(Fd);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        ::usleep(1000);
    }
    return got;
}

// Waits until Fd has room for a write, as a reader that drained it leaves it.
bool RoomIn(int Fd)
{
    pollfd p{Fd, POLLOUT, 0};
    return ::poll(&p, 1, InnerCeilingMs) == 1 && (p.revents & POLLOUT);
}

// A descriptor 2 kind: its writing end becomes descriptor 2, the test reads the other end.
struct OutputKind {
    const char* Name;
    // Makes the pair; false when it cannot.
    bool (*Make)(int& Write, int& Read);
};

void PrintTo(const OutputKind& Kind, std::ostream* Out)
{
    *Out << Kind.Name;
}

bool MakePipe(int& Write, int& Read)
{
    int p[2];
    if (::pipe(p) != 0)
        return false;
    // One page: filled by a few lines, as a launcher's pipe is after a while.
    ::fcntl(p[1], F_SETPIPE_SZ, 4096);
    Read = p[0];
    Write = p[1];
    return true;
}

bool MakeSocket(int& Write, int& Read)
{
    int s[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0)
        return false;
    const int small = 4096;
    ::setsockopt(s[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(s[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Read = s[1];
    Write = s[0];
    return true;
}

// Fills the output that Fd writes to, until it takes no byte more: through a description of the
// test's own or by sends that do not wait, so that descriptor 2's flags stay as they are.
void Fill(int Fd)
{
    const int own = ::open(("/proc/self/fd/" + std::to_string(Fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const auto put = [&](const char* Data, std::size_t Size) {
        return own >= 0 ? ::write(own, Data, Size) : ::send(Fd, Data, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
    };
    const std::string filler(512, '.');
    while (put(filler.data(), filler.size()) > 0 || put(".", 1) > 0) {
    }
    if (own >= 0)
        ::close(own);
}

// Text with the process's number and the time of day taken out, which differ from run to run.
std::string Normal(const std::string& Text)
{
    const std::string pid = std::regex_replace(Text, std::regex(":[0-9]+\\): "), ":PID): ");
    return std::regex_replace(pid, std::regex("\\*\\*: [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}: "), "**: TIME: ");
}

class FullOutput : public ::testing::TestWithParam<OutputKind> {
protected:
    // In the child: descriptor 2 on the test's kind of output, which took "first line" and was
    // then filled; Flags gets descriptor 2's file status flags as they were before the line. The
    // end the test reads, or -1.
    static int FullOnDescriptor2(int& Flags)
    {
        int write = -1, read = -1;
        if (!GetParam().Make(write, read))
            return -1;
        ::dup2(write, STDERR_FILENO);
        Flags = ::fcntl(STDERR_FILENO, F_GETFL);
        WriteErrorLine("first line");
        Fill(STDERR_FILENO);
        return read;
    }
};

TEST_P(FullOutput, ALineReturnsAtOnceIsDroppedAndTheNextLineIsPrecededByTheCount)
{
    const ChildEnd end = InChild([]() -> std::string {
        int flags = 0;
        const int read = FullOnDescriptor2(flags);
        if (read < 0)
            return "cannot make the output";

        const long before = VoluntarySwitches();
        WriteErrorLine("dropped line");
        const long switches = VoluntarySwitches() - before;
        const std::string drained = ReadNow(read);
        if (!RoomIn(STDERR_FILENO))
            return "no room after the drain";
        WriteErrorLine("next line");
        const std::string after = ReadWhileTheLoopRuns(read, "next line\n");

        std::string failure;
        if (switches != 0)
            failure += "the line on a full output waited (" + std::to_string(switches) + " switches); ";
        if (drained.rfind("first line\n", 0) != 0 || drained.find("dropped") != std::string::npos)
            failure += "before the drain: " + drained.substr(0, 40) + "...; ";
        if (after != Count1 + "next line\n")
            failure += "after the drain: \"" + after + "\"; ";
        if (::fcntl(STDERR_FILENO, F_GETFL) != flags)
            failure += "the flags of descriptor 2 changed (" + std::to_string(flags) + " to " + std::to_string(::fcntl(STDERR_FILENO, F_GETFL)) + "); ";
        if (::fcntl(STDERR_FILENO, F_GETFL) & O_NONBLOCK)
            failure += "descriptor 2 is non-blocking; ";
        return failure;
    });
    ASSERT_FALSE(end.Held) << "a line into a full output held the caller";
    EXPECT_EQ(end.Report, "");
    EXPECT_EQ(end.Status, 0);
}

TEST_P(FullOutput, TheCountComesWithoutAFurtherLineOnceTheLoopRunsAfterTheDrain)
{
    const ChildEnd end = InChild([]() -> std::string {
        int flags = 0;
        const int read = FullOnDescriptor2(flags);
        if (read < 0)
            return "cannot make the output";
        WriteErrorLine("dropped line");
        WriteErrorLine("another dropped line");
        // Nothing comes while the output stays full, however often the loop runs.
        for (int i = 0; i < 100; ++i)
            g_main_context_iteration(nullptr, FALSE);
        ReadNow(read);
        const std::string count = "2 lines dropped while the error output was full\n";
        const std::string got = ReadWhileTheLoopRuns(read, count);
        return got == count ? "" : "after the drain: \"" + got + "\"";
    });
    ASSERT_FALSE(end.Held) << "a line into a full output held the caller";
    EXPECT_EQ(end.Report, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullOutput,
                         ::testing::Values(OutputKind{"Pipe", &MakePipe}, OutputKind{"Socket", &MakeSocket}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ErrorOutput, ALineLongerThanThePipeGoesOutWholeAndTheLinesAfterItStayWhole)
{
    const ChildEnd end = InChild([]() -> std::string {
        int write = -1, read = -1;
        if (!MakePipe(write, read))
            return "cannot make the pipe";
        ::dup2(write, STDERR_FILENO);
        const std::string longLine(10000, 'L');
        // The pipe takes a page of it; the rest waits, and a line behind it is dropped.
        WriteErrorLine(longLine);
        WriteErrorLine("short line");
        const std::string want = longLine + "\n" + Count1;
        std::string got = ReadWhileTheLoopRuns(read, Count1);
        WriteErrorLine("later line");
        got += ReadWhileTheLoopRuns(read, "later line\n");
        return got == want + "later line\n" ? "" : "read " + std::to_string(got.size()) + " bytes: \"" + got.substr(9990) + "\"";
    });
    ASSERT_FALSE(end.Held) << "a long line held the caller";
    EXPECT_EQ(end.Report, "");
}

TEST(ErrorOutput, ARegularFileGetsEveryLineAppendedInOrderWithWhatOthersWriteToIt)
{
    const std::string path = ::testing::TempDir() + "error_output_file";
    const ChildEnd end = InChild([&]() -> std::string {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return "cannot open " + path;
        ::dup2(fd, STDERR_FILENO);
        // Others write through descriptor 2 too, as a library or the shell before the program.
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "before\n", 7);
        WriteErrorLine("one");
        WriteErrorLine(std::string(100000, 'x'));
        n = ::write(STDERR_FILENO, "between\n", 8);
        WriteErrorLine("two");
        return "";
    });
    ASSERT_FALSE(end.Held);
    EXPECT_EQ(end.Report, "");
    std::string got;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(path.c_str());
    const std::string want = "before\none\n" + std::string(100000, 'x') + "\nbetween\ntwo\n";
    EXPECT_TRUE(got == want) << "the file holds " << got.size() << " bytes, beginning \"" << got.substr(0, 20)
                             << "\" and ending \"" << got.substr(got.size() < 20 ? 0 : got.size() - 20) << "\"";
}

TEST(ErrorOutput, LinesFollowDescriptor2WhereverItIsPointedAndADropCountGoesWithItsOutput)
{
    const std::string path = ::testing::TempDir() + "error_output_moved";
    const ChildEnd end = InChild([&]() -> std::string {
        int write = -1, read = -1;
        if (!MakePipe(write, read))
            return "cannot make the pipe";
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(write, STDERR_FILENO);
        WriteErrorLine("into the pipe");
        Fill(STDERR_FILENO);
        WriteErrorLine("dropped");
        // Pointed at a file, as a test that captures the output does, and back.
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(file, STDERR_FILENO);
        WriteErrorLine("into the file");
        ::dup2(saved, STDERR_FILENO);
        const std::string piped = ReadNow(read);
        return piped.rfind("into the pipe\n", 0) == 0 && piped.find("into the file") == std::string::npos
                   ? ""
                   : "the pipe got \"" + piped.substr(0, 40) + "\"";
    });
    ASSERT_FALSE(end.Held);
    EXPECT_EQ(end.Report, "");
    std::string got;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(path.c_str());
    // The count belongs to the pipe, which the file never was.
    EXPECT_EQ(got, "into the file\n");
}

TEST(ErrorOutput, GlibsOwnOutputKeepsItsTextAndNeverHoldsTheCaller)
{
    // What GLib writes itself, to a pipe that is read.
    const ChildEnd own = InChild([]() -> std::string {
        int write = -1, read = -1;
        if (!MakePipe(write, read))
            return "cannot make the pipe";
        ::dup2(write, STDERR_FILENO);
        g_warning("careful %d", 7);
        g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_show: assertion '%s' failed", "GTK_IS_WIDGET (widget)");
        g_printerr("printed %s\n", "text");
        return Normal(ReadNow(read));
    });
    ASSERT_FALSE(own.Held);
    const ChildEnd routed = InChild([]() -> std::string {
        int write = -1, read = -1;
        if (!MakePipe(write, read))
            return "cannot make the pipe";
        ::dup2(write, STDERR_FILENO);
        RouteGlibOutputToErrorLines();
        g_warning("careful %d", 7);
        g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_show: assertion '%s' failed", "GTK_IS_WIDGET (widget)");
        g_printerr("printed %s\n", "text");
        const std::string read1 = Normal(ReadNow(read));
        // Full: nothing GLib says holds the caller, and the count follows.
        Fill(STDERR_FILENO);
        g_warning("lost");
        g_printerr("lost\n");
        g_print("lost\n");
        ReadNow(read);
        return read1 + "|" + ReadWhileTheLoopRuns(read, "3 lines");
    });
    ASSERT_FALSE(routed.Held) << "a GLib message into a full output held the caller";
    EXPECT_NE(own.Report.find("careful 7"), std::string::npos) << own.Report;
    EXPECT_EQ(routed.Report, own.Report + "|3 lines dropped while the error output was full\n");
}

TEST(ErrorOutput, AFatalGlibMessageIsWrittenAndStillEndsTheProgram)
{
    const std::string path = ::testing::TempDir() + "error_output_fatal";
    const ChildEnd end = InChild([&]() -> std::string {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, STDERR_FILENO);
        RouteGlibOutputToErrorLines();
        g_error("cannot go on");
        return "g_error returned";
    });
    ASSERT_FALSE(end.Held);
    EXPECT_EQ(end.Report, "");
    EXPECT_TRUE(end.Status == 128 + SIGTRAP || end.Status == 128 + SIGABRT) << end.Status;
    std::string got;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    ::unlink(path.c_str());
    EXPECT_NE(got.find("ERROR **: "), std::string::npos) << got;
    EXPECT_NE(got.find(": cannot go on\n"), std::string::npos) << got;
}

}  // namespace
