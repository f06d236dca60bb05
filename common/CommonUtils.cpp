#include "common/CommonUtils.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lcl/VersionResource.h"

std::uint16_t CalcCrc16(const void* Data, std::uint16_t Len)
{
    const auto* p = static_cast<const std::uint8_t*>(Data);
    std::uint16_t c = 0xFFFF;
    for (std::uint16_t i = 0; i < Len; ++i)
        c = Crc16AddByte(c, p[i]);
    return c;
}

std::string GetFileVersion()
{
    // The reader is released on the way out whether or not the read worked; its error, if
    // any, goes on to the caller.
    TVersionResource Reader;
    Reader.LoadFromExecutable();
    return Reader.StringValue("FileVersion");
}

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

bool RemoveEntry(int ParentFd, const char* Name);

// Removes everything inside the open directory DirFd (which it takes over). False as soon as
// one entry cannot be removed; what was removed before stays removed.
bool RemoveContents(int DirFd)
{
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(DirFd));
    if (!dir) {
        close(DirFd);
        return false;
    }
    const int fd = dirfd(dir.get());
    while (true) {
        errno = 0;
        dirent* e = readdir(dir.get());
        if (!e)
            return errno == 0;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (!RemoveEntry(fd, e->d_name))
            return false;
    }
}

bool RemoveDirectoryEntry(int ParentFd, const char* Name)
{
    // O_NOFOLLOW: if the directory was swapped for a link since we looked, the open fails
    // instead of walking into wherever the link points; the link is then removed as an entry.
    const int sub = openat(ParentFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
        if (errno == ENOENT)
            return true;
        if (errno == ELOOP || errno == ENOTDIR)
            return unlinkat(ParentFd, Name, 0) == 0 || errno == ENOENT;
        return false;
    }
    if (!RemoveContents(sub))
        return false;
    return unlinkat(ParentFd, Name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool RemoveEntry(int ParentFd, const char* Name)
{
    struct stat st {};
    if (fstatat(ParentFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return RemoveDirectoryEntry(ParentFd, Name);
    if (unlinkat(ParentFd, Name, 0) == 0 || errno == ENOENT)
        return true;
    // Replaced by a directory since we looked: walk it like one.
    return errno == EISDIR && RemoveDirectoryEntry(ParentFd, Name);
}

} // namespace

bool DeleteDirTree(const std::string& Dir)
{
    struct stat st {};
    if (Dir.empty() || fstatat(AT_FDCWD, Dir.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    // Only a real directory is deleted; a file, or a link even to a directory, stays.
    if (!S_ISDIR(st.st_mode))
        return true;
    const int fd = open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return true;
    if (RemoveContents(fd))
        rmdir(Dir.c_str());
    return true;
}
