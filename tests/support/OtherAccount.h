// A second local account for tests of what one account can do to the files of another: code run
// in a child process as uid and gid 65534 (nobody), and a lock that such a process holds on a
// file until the test lets it go. Acting as another account needs root; without it the tests
// that need one skip with SkipReason.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace testsupport {

constexpr uid_t OtherUid = 65534;
constexpr gid_t OtherGid = 65534;
constexpr const char* SkipReason = "needs a process that may become a second account (uid 65534)";

// In a forked child: drops this process's groups and takes the other account's ids for good.
inline bool BecomeOtherAccount()
{
    return ::setgroups(0, nullptr) == 0 && ::setgid(OtherGid) == 0 && ::setuid(OtherUid) == 0;
}

// Tried once in a child: root alone is not enough where uid 65534 is not mapped (a user
// namespace), and there the tests skip rather than fail.
inline bool CanActAsOtherAccount()
{
    static const bool can = [] {
        if (::geteuid() != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0)
            ::_exit(BecomeOtherAccount() ? 0 : 1);
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return can;
}

// Body's result, run in a child as the other account; -1 when the child could not become it
// or did not end by itself.
inline int RunAsOtherAccount(const std::function<int()>& Body)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (!BecomeOtherAccount())
            ::_exit(255);
        ExitWithResultOf(Body);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

// The errno of opening Path as the other account with Flags, 0 when it opened.
inline int OpenErrorAsOtherAccount(const std::string& Path, int Flags)
{
    return RunAsOtherAccount([&] {
        const int fd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return 0;
        }
        return errno;
    });
}

// A flock lock (LOCK_SH or LOCK_EX) on Path, held by another process, as the other account when
// AsOtherAccount, until this object goes.
class HeldLock {
public:
    HeldLock(const std::string& Path, int Operation, bool AsOtherAccount)
    {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char verdict = 'n';
            if (!AsOtherAccount || BecomeOtherAccount()) {
                const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, Operation | LOCK_NB) == 0)
                    verdict = 'y';
            }
            if (::write(ready[1], &verdict, 1) != 1)
                ::_exit(1);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        FRelease = release[1];
        char verdict = 'n';
        FHeld = FPid > 0 && ::read(ready[0], &verdict, 1) == 1 && verdict == 'y';
        ::close(ready[0]);
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // True once the other process holds the lock.
    bool Held() const { return FHeld; }

    void Release()
    {
        if (FRelease >= 0)
            ::close(FRelease);
        FRelease = -1;
        if (FPid > 0)
            ::waitpid(FPid, nullptr, 0);
        FPid = -1;
        FHeld = false;
    }

private:
    pid_t FPid = -1;
    int FRelease = -1;
    bool FHeld = false;
};

}  // namespace testsupport
