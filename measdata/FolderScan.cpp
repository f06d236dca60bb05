#include "measdata/FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lcl/DirList.h"
#include "platform/lcl/DirStream.h"
#include "platform/lcl/DirTreeWalk.h"

namespace {

// Everything below one folder: a file counts its size, a link to a file its target's size, and
// a link to a folder nothing, since following it could lead back up the tree or count data
// elsewhere that removing the link would never free. A folder that cannot be read counts
// nothing.
class TTreeSizer : public TDirTreeVisitor {
public:
    std::int64_t Total = 0;

    TWalkStep Entry(int DirFd, const char* Name, unsigned char Type) override
    {
        if (Type == DT_DIR)
            return TWalkStep::Descend;
        struct stat st;
        if (fstatat(DirFd, Name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return TWalkStep::Continue;
        if (S_ISDIR(st.st_mode))
            return TWalkStep::Descend;
        if (S_ISLNK(st.st_mode) && (fstatat(DirFd, Name, &st, 0) != 0 || S_ISDIR(st.st_mode)))
            return TWalkStep::Continue;
        Total += static_cast<std::int64_t>(st.st_size);
        return TWalkStep::Continue;
    }
    TWalkStep EnterFailed(int, const char*, int) override { return TWalkStep::Continue; }
    TWalkStep Left(int, const char*) override { return TWalkStep::Continue; }
};

std::int64_t SizeOfSubfolder(int ParentFd, const std::string& Name)
{
    // Opened relative to the folder just listed and without following a link, so a folder
    // swapped for a link after the listing is not walked into.
    const TUniqueFd fd(openat(ParentFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return 0;
    TTreeSizer sizer;
    WalkDirTree(fd.Get(), sizer);
    return sizer.Total;
}

}  // namespace

std::int64_t ScanFolderTree(TFileDetailsList* List, const std::string& Pattern)
{
    const std::size_t slash = Pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : Pattern.substr(0, slash + 1);
    const std::string_view mask =
        slash == std::string::npos ? std::string_view(Pattern) : std::string_view(Pattern).substr(slash + 1);
    const TUniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return 0;
    std::int64_t total = 0;
    ForEachDirEntry(fd.Get(), mask, [&](const TDirEntry& e) {
        if (!e.IsDirectory) {
            total += e.Size;
            return;
        }
        if (e.Name == "." || e.Name == "..")
            return;
        // A test folder that is itself a link is listed with its target's time, but sized
        // 0: only the link is removed when its turn comes.
        const std::int64_t size = e.IsSymLink ? 0 : SizeOfSubfolder(fd.Get(), e.Name);
        if (List)
            List->push_back(std::make_unique<TFileDetails>(e.Name, size, e.Time));
        total += size;
    });
    return total;
}

std::int64_t BytesToMB(std::int64_t Bytes)
{
    constexpr std::int64_t mb = 1'000'000;
    std::int64_t q = Bytes / mb;
    std::int64_t r = Bytes % mb;
    if (r < 0) {
        q -= 1;
        r += mb;
    }
    if (r > mb / 2 || (r == mb / 2 && (q & 1) != 0))
        ++q;
    return q;
}

std::string MBText(std::int64_t Bytes)
{
    return std::to_string(BytesToMB(Bytes));
}
