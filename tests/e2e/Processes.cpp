/*
 * Starts test children through posix_spawn with the parent's environment merged with overrides,
 * and sends stdout to a file or descriptor with stderr joined to it. WaitExit polls waitpid
 * without blocking and caches the status in FStatus, so a reaped child is never waited for twice.
 * Stop, the move operations and the destructor all rely on that cache and on Pid being -1 for an
 * object that owns no process. RunCapture collects a shell command's stdout.
 */
#include "tests/e2e/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

ChildProcess ChildProcess::Start(const std::vector<std::string>& Argv,
                                 const std::map<std::string, std::string>& Env,
                                 const std::string& OutPath, int OutFd)
{
    std::map<std::string, std::string> env;
    // Entries without '=' are skipped.
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : Env) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    // The strings are copied because posix_spawn takes non-const char pointers.
    std::vector<std::string> args = Argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (OutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, OutFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This action runs after stdout has been redirected, so stderr follows it to the same file or
    // descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ChildProcess child;
    child.OutPath = OutPath;
    // The path is argv[0] as given, with no PATH search. On failure Pid stays -1, so the later
    // calls do nothing.
    if (posix_spawn(&child.Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child.Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

std::optional<int> ChildProcess::WaitExit(int TimeoutMs)
{
    // A cached status is returned at once, because a reaped pid cannot be waited for again.
    if (FStatus || Pid <= 0)
        return FStatus;
    WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                // A child killed by a signal reports 128 plus that signal, for example 137 for
                // SIGKILL.
                FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            return false;
        },
        TimeoutMs);
    return FStatus;
}

bool ChildProcess::Running()
{
    return Pid > 0 && !WaitExit(0);
}

void ChildProcess::Stop(int GraceMs)
{
    if (!Running())
        return;
    kill(Pid, SIGTERM);
    if (!WaitExit(GraceMs)) {
        kill(Pid, SIGKILL);
        // After SIGKILL the wait is bounded at five seconds.
        WaitExit(5000);
    }
}

std::string ChildProcess::Output() const
{
    std::ifstream in(OutPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ChildProcess::ChildProcess(ChildProcess&& Other) noexcept
    : Pid(Other.Pid), OutPath(std::move(Other.OutPath)), FStatus(Other.FStatus)
{
    // The source gives up the pid so that its destructor does not stop the moved process.
    Other.Pid = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& Other) noexcept
{
    if (this != &Other) {
        // Any process this object still owns is ended before it takes the other's.
        Stop();
        Pid = Other.Pid;
        OutPath = std::move(Other.OutPath);
        FStatus = Other.FStatus;
        Other.Pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    Stop();
}

std::optional<std::string> RunCapture(const std::string& CommandLine)
{
    FILE* p = popen(CommandLine.c_str(), "r");
    if (!p)
        return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    // Any non-zero exit status discards the collected output.
    if (status != 0)
        return std::nullopt;
    return out;
}
