// Folder chains deeper than PATH_MAX and than any descriptor limit, for tests of walks that
// must not care about depth: built and taken down level by level relative to descriptors,
// holding two at a time; folders side by side, more than a descriptor limit holds, for walks
// that must give back what each folder cost; and a scope that lowers the process's
// descriptor limit.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

// Top/d/d/.../d (Levels folders named "d") with a sparse file "bottom.dat" of FileSize bytes
// in the deepest one, and there too a symbolic link "link" to LinkTarget when one is given.
// Top is made too.
inline void MakeFolderChain(const std::string& Top, int Levels, std::int64_t FileSize,
                            const std::string& LinkTarget = {})
{
    if (mkdir(Top.c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + Top);
    int fd = open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < Levels; ++i) {
        const int next = mkdirat(fd, "d", 0755) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
    }
    const int file = fd >= 0 ? openat(fd, "bottom.dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    const bool ok = file >= 0 && ftruncate(file, FileSize) == 0 &&
                    (LinkTarget.empty() || symlinkat(LinkTarget.c_str(), fd, "link") == 0);
    if (file >= 0)
        close(file);
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("cannot build the folder chain under " + Top);
}

// Takes down what is left of such a chain, whatever the code under test did to it: the second
// level is moved up beside the first, the first (now without folders) removed, and so on.
// Each step costs the same, so this is linear in the depth and independent of the walks tested.
inline void RemoveFolderChain(const std::string& Top)
{
    const int top = open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0)
        return;
    while (true) {
        const int level = openat(top, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (level < 0)
            break;
        bool deeper = false;
        if (DIR* dir = fdopendir(dup(level))) {
            while (dirent* e = readdir(dir)) {
                if (std::strcmp(e->d_name, "d") == 0)
                    deeper = true;
                else if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlinkat(level, e->d_name, 0);
            }
            closedir(dir);
        }
        if (deeper && renameat(level, "d", top, "d.next") != 0)
            deeper = false;
        close(level);
        if (unlinkat(top, "d", AT_REMOVEDIR) != 0)
            break;
        if (!deeper || renameat(top, "d.next", top, "d") != 0)
            break;
    }
    close(top);
    rmdir(Top.c_str());
}

// A chain made for one test and taken down at its end.
class FolderChain {
public:
    FolderChain(std::string Top, int Levels, std::int64_t FileSize, const std::string& LinkTarget = {})
        : FTop(std::move(Top))
    {
        try {
            MakeFolderChain(FTop, Levels, FileSize, LinkTarget);
        } catch (...) {
            RemoveFolderChain(FTop);
            throw;
        }
    }
    ~FolderChain() { RemoveFolderChain(FTop); }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

private:
    std::string FTop;
};

// Count folders Top/<Prefix><i>/sub, i from 0, each holding a sparse file "data" of
// SizeOf(i) bytes in sub, so that a walk goes down and up again in every one. Top is made too
// when it is missing.
template <class SizeFn>
void MakeWideTree(const std::string& Top, int Count, const std::string& Prefix, SizeFn SizeOf)
{
    if (mkdir(Top.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + Top);
    const int top = open(Top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = top >= 0;
    for (int i = 0; ok && i < Count; ++i) {
        const std::string folder = Prefix + std::to_string(i);
        const std::string data = folder + "/sub/data";
        const int file = mkdirat(top, folder.c_str(), 0755) == 0 &&
                                 mkdirat(top, (folder + "/sub").c_str(), 0755) == 0
                             ? openat(top, data.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
                             : -1;
        ok = file >= 0 && ftruncate(file, static_cast<off_t>(SizeOf(i))) == 0;
        if (file >= 0)
            close(file);
    }
    if (top >= 0)
        close(top);
    if (!ok)
        throw std::runtime_error("cannot build the folders under " + Top);
}

// The soft limit of open descriptors lowered for the scope's life, the old one restored after.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(rlim_t Limit)
    {
        if (getrlimit(RLIMIT_NOFILE, &FOld) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit lower = FOld;
        lower.rlim_cur = Limit;
        if (setrlimit(RLIMIT_NOFILE, &lower) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &FOld); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
    rlimit FOld{};
};
