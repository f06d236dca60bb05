#include "platform/lcl/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/lcl/EndSignals.h"
#include "platform/lcl/StartSignals.h"

namespace {

bool IsExecutableFile(const std::string& Path)
{
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

void CloseQuietly(int& Fd)
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

}  // namespace

std::string FindProgram(const std::string& Name)
{
    if (Name.empty())
        return {};
    if (Name.find('/') != std::string::npos)
        return Name;
    std::string path;
    if (const char* env = std::getenv("PATH")) {
        path = env;
    } else {
        const std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
        path.resize(n);
        ::confstr(_CS_PATH, path.data(), n);
        path.resize(n ? n - 1 : 0);
    }
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto end = path.find(':', pos);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty())
            continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + Name;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

bool RunCommand(const TCommandLine& Command, const std::string& WorkingDirectory)
{
    const std::string program = FindProgram(Command.Executable);
    if (program.empty())
        return false;

    // Everything the child needs is built before fork: between fork and exec only
    // async-signal-safe calls are allowed, and the program may have other threads.
    std::vector<std::string> args;
    args.push_back(Command.Executable);
    args.insert(args.end(), Command.Parameters.begin(), Command.Parameters.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child starts with the signal state the program found at its own start: what the
    // program ignores for itself goes back to the default, what it was handed ignored stays
    // ignored even where the program catches it now (exec would make that the default), and
    // the mask is the one of the start. All signals are blocked across the fork and in the
    // child while its dispositions change, so none of the program's handlers runs there (an
    // end signal would otherwise be noted in the pipe the program shares with it).
    const TStartSignals start = StartSignals();
    std::vector<struct sigaction> dispositions(NSIG);
    for (int s = 1; s < NSIG; ++s) {
        dispositions[s].sa_handler = sigismember(&start.Ignored, s) == 1 ? SIG_IGN : SIG_DFL;
        sigemptyset(&dispositions[s].sa_mask);
    }
    sigset_t all;
    sigfillset(&all);

    int out[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    sigset_t held;
    ::pthread_sigmask(SIG_SETMASK, &all, &held);
    const pid_t pid = ::fork();
    if (pid != 0)
        ::pthread_sigmask(SIG_SETMASK, &held, nullptr);
    if (pid < 0) {
        CloseQuietly(out[0]);
        CloseQuietly(out[1]);
        CloseQuietly(devnull);
        return false;
    }
    if (pid == 0) {
        // SIGKILL and SIGSTOP cannot be changed, and the numbers the C library keeps for
        // itself are refused; both are left as they are.
        for (int s = 1; s < NSIG; ++s)
            if (s != SIGKILL && s != SIGSTOP)
                ::sigaction(s, &dispositions[s], nullptr);
        if (devnull >= 0)
            ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // The script gets none of the relay's sockets, FIFOs or devices.
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        if (!WorkingDirectory.empty() && ::chdir(WorkingDirectory.c_str()) != 0)
            ::_exit(127);
        ::pthread_sigmask(SIG_SETMASK, &start.Blocked, nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    CloseQuietly(out[1]);
    CloseQuietly(devnull);

    // Output is drained until the child has ended, so a chatty child never blocks on a full
    // pipe; a background process that keeps the pipe open does not hold the wait past the
    // child's own end. A signal that asks the program to end ends the wait: the child is left
    // to run on its own, and the run counts as failed.
    int status = 0;
    bool ended = false;
    char buf[4096];
    while (!ended && !EndRequested()) {
        // A descriptor of -1 (output closed, no end signals installed) is skipped by poll.
        pollfd p[2] = {{out[0], POLLIN, 0}, {EndRequestFd(), POLLIN, 0}};
        if (::poll(p, 2, 100) > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                CloseQuietly(out[0]);
        }
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            ended = true;
        else if (w < 0 && errno != EINTR)
            break;
    }
    CloseQuietly(out[0]);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
