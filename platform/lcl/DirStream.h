// Descriptors and listing streams that close themselves, so a walk or a listing that an error
// unwinds (a checkpoint that stops the work for a request to end) leaves nothing open.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

class TUniqueFd {
public:
    explicit TUniqueFd(int Fd = -1) : FFd(Fd) {}
    ~TUniqueFd()
    {
        if (FFd >= 0)
            close(FFd);
    }
    TUniqueFd(TUniqueFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TUniqueFd& operator=(TUniqueFd&&) = delete;
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }

private:
    int FFd;
};

struct TDirStreamCloser {
    void operator()(DIR* Dir) const { closedir(Dir); }
};
using TDirStream = std::unique_ptr<DIR, TDirStreamCloser>;

// A stream of its own on the directory open on DirFd, from the directory's beginning: closing
// it leaves DirFd open (the copy shares DirFd's offset, hence the rewind). Empty on failure.
TDirStream OpenDirStream(int DirFd);
