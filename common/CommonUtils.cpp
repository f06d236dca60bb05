#include "common/CommonUtils.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lcl/DirStream.h"
#include "platform/lcl/DirTreeWalk.h"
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

// Removes every entry as it comes in listing order, a folder after its contents, and stops
// at the first that will not go. A link is removed as an entry: the walk never follows one.
class TTreeRemover : public TDirTreeVisitor {
public:
    TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
    {
        if (Type == DT_DIR)
            return TWalkStep::Descend;
        if (unlinkat(DirFd, Name, 0) == 0 || errno == ENOENT)
            return TWalkStep::Continue;
        // A folder the listing did not name as one, or one that replaced a file since.
        return errno == EISDIR ? TWalkStep::Descend : TWalkStep::Stop;
    }

    TWalkStep EnterFailed(int DirFd, const char* Name, int Error) override
    {
        if (Error == ENOENT)
            return TWalkStep::Continue;
        // Swapped for a link or a file since it was listed: it goes as an entry.
        if ((Error == ELOOP || Error == ENOTDIR) && (unlinkat(DirFd, Name, 0) == 0 || errno == ENOENT))
            return TWalkStep::Continue;
        return TWalkStep::Stop;
    }

    TWalkStep Left(int DirFd, const char* Name) override
    {
        if (unlinkat(DirFd, Name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return TWalkStep::Continue;
        return TWalkStep::Stop;
    }
};

} // namespace

bool DeleteDirTree(const std::string& Dir)
{
    struct stat st {};
    if (Dir.empty() || fstatat(AT_FDCWD, Dir.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    // Only a real directory is deleted; a file, or a link even to a directory, stays.
    if (!S_ISDIR(st.st_mode))
        return true;
    const TUniqueFd fd(open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return true;
    TTreeRemover remover;
    if (WalkDirTree(fd.Get(), remover) == TWalkResult::Done)
        rmdir(Dir.c_str());
    return true;
}
