#include "platform/lcl/DirTreeWalk.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lcl/BusyDrawing.h"
#include "platform/lcl/DirStream.h"

namespace {

constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct TListedEntry {
    std::string Name;
    unsigned char Type;
};

struct TLevel {
    std::string Name;  // in the level above; empty for the top
    dev_t Dev;
    ino_t Ino;
    std::vector<TListedEntry> Entries;
    std::size_t Next = 0;
};

bool SameDirectory(int Fd, const TLevel& Level)
{
    struct stat st {};
    return fstat(Fd, &st) == 0 && st.st_dev == Level.Dev && st.st_ino == Level.Ino;
}

// False when the listing broke off; what was read up to there is kept.
bool ListLevel(int Fd, std::vector<TListedEntry>& Out)
{
    // A stream of its own, so closing it leaves Fd open.
    const TDirStream dir = OpenDirStream(Fd);
    if (!dir)
        return false;
    bool complete = true;
    while (true) {
        // A folder of many thousand entries takes a while to list.
        BusyCheckpoint();
        errno = 0;
        const dirent* d = readdir(dir.get());
        if (!d) {
            complete = errno == 0;
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Out.push_back({d->d_name, d->d_type});
    }
    return complete;
}

class TWalk {
public:
    TWalk(int Top, TDirTreeVisitor& Visitor) : FTop(Top), FCur(Top), FVisitor(Visitor) {}
    ~TWalk() { CloseCurrent(); }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    TWalkResult Run()
    {
        if (!Push(FTop, {}))
            return TWalkResult::Incomplete;
        while (true) {
            TLevel& level = FLevels.back();
            if (level.Next == level.Entries.size()) {
                if (FLevels.size() == 1)
                    return FIncomplete ? TWalkResult::Incomplete : TWalkResult::Done;
                const std::string name = std::move(level.Name);
                if (!Ascend())
                    return TWalkResult::Incomplete;
                if (FVisitor.Left(FCur, name.c_str()) == TWalkStep::Stop)
                    return TWalkResult::Stopped;
                continue;
            }
            BusyCheckpoint();
            TListedEntry& e = level.Entries[level.Next++];
            const TWalkStep step = FVisitor.Entry(FCur, e.Name.c_str(), e.Type);
            if (step == TWalkStep::Stop)
                return TWalkResult::Stopped;
            if (step != TWalkStep::Descend)
                continue;
            const int child = openat(FCur, e.Name.c_str(), kOpenDir);
            if (child < 0) {
                if (FVisitor.EnterFailed(FCur, e.Name.c_str(), errno) == TWalkStep::Stop)
                    return TWalkResult::Stopped;
                continue;
            }
            // The parent is closed before the child is walked: that is what keeps the number
            // of open descriptors flat however deep the tree goes.
            CloseCurrent();
            FCur = child;
            if (!Push(child, std::move(e.Name)))
                return TWalkResult::Incomplete;
        }
    }

private:
    bool Push(int Fd, std::string Name)
    {
        struct stat st {};
        if (fstat(Fd, &st) != 0)
            return false;
        FLevels.push_back({std::move(Name), st.st_dev, st.st_ino, {}, 0});
        if (!ListLevel(Fd, FLevels.back().Entries))
            FIncomplete = true;
        return true;
    }

    // Back to the level above the current one; false when it cannot be found again.
    bool Ascend()
    {
        FLevels.pop_back();
        if (FLevels.size() == 1) {
            CloseCurrent();
            FCur = FTop;
            return true;
        }
        const int up = openat(FCur, "..", kOpenDir);
        CloseCurrent();
        if (up >= 0 && SameDirectory(up, FLevels.back())) {
            FCur = up;
            return true;
        }
        if (up >= 0)
            close(up);
        // Moved away since it was entered: its ".." is some other directory now. Down again
        // from the top along the names that led here, each still the directory it was.
        int fd = FTop;
        for (std::size_t i = 1; i < FLevels.size(); ++i) {
            const int next = openat(fd, FLevels[i].Name.c_str(), kOpenDir);
            if (fd != FTop)
                close(fd);
            if (next < 0)
                return false;
            if (!SameDirectory(next, FLevels[i])) {
                close(next);
                return false;
            }
            fd = next;
        }
        FCur = fd;
        return true;
    }

    void CloseCurrent()
    {
        if (FCur != FTop && FCur >= 0)
            close(FCur);
        FCur = -1;
    }

    const int FTop;
    int FCur;
    TDirTreeVisitor& FVisitor;
    std::vector<TLevel> FLevels;
    bool FIncomplete = false;
};

}  // namespace

TWalkResult WalkDirTree(int DirFd, TDirTreeVisitor& Visitor)
{
    TWalk walk(DirFd, Visitor);
    return walk.Run();
}
