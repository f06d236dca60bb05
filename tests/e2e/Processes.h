// Child processes for the end-to-end tests: started with a changed environment, their output
// kept in files, waited for with a bound, and ended by their own process id only.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/WaitUntil.h"

struct ChildProcess {
    pid_t Pid = -1;
    std::string OutPath;  // stdout and stderr together

    // Starts Argv[0] with the current environment changed by Env (an empty value unsets). Its
    // stdout and stderr go to the file OutPath, or to the descriptor OutFd when that is given.
    static ChildProcess Start(const std::vector<std::string>& Argv,
                              const std::map<std::string, std::string>& Env,
                              const std::string& OutPath, int OutFd = -1);
    // The exit status (WEXITSTATUS, or 128 + signal) once the process has ended within
    // TimeoutMs; none while it still runs.
    std::optional<int> WaitExit(int TimeoutMs);
    bool Running();
    // SIGTERM, then SIGKILL after GraceMs; waits for the end.
    void Stop(int GraceMs = 3000);
    std::string Output() const;

    ChildProcess() = default;
    ChildProcess(ChildProcess&& Other) noexcept;
    ChildProcess& operator=(ChildProcess&& Other) noexcept;
    ~ChildProcess();

private:
    std::optional<int> FStatus;
};

// Runs a command line through /bin/sh and returns its standard output, or none on failure.
std::optional<std::string> RunCapture(const std::string& CommandLine);
