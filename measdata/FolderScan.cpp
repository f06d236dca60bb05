#include "measdata/FolderScan.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/lcl/DirList.h"

namespace {

std::int64_t ScanAt(int DirFd, std::string_view Mask, TFileDetailsList* List);

std::int64_t SizeOfSubfolder(int ParentFd, const std::string& Name)
{
    // Opened relative to the folder just listed and without following a link, so a folder
    // swapped for a link after the listing is not walked into.
    int fd = openat(ParentFd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::int64_t size = ScanAt(fd, "*", nullptr);
    close(fd);
    return size;
}

std::int64_t ScanAt(int DirFd, std::string_view Mask, TFileDetailsList* List)
{
    std::int64_t total = 0;
    ForEachDirEntry(DirFd, Mask, [&](const TDirEntry& e) {
        if (!e.IsDirectory) {
            total += e.Size;
            return;
        }
        if (e.Name == "." || e.Name == "..")
            return;
        // A link to a folder counts for nothing: following it could lead back up the tree,
        // or count data elsewhere that removing the link would never free.
        std::int64_t size = e.IsSymLink ? 0 : SizeOfSubfolder(DirFd, e.Name);
        if (List)
            List->push_back(std::make_unique<TFileDetails>(e.Name, size, e.Time));
        total += size;
    });
    return total;
}

}  // namespace

std::int64_t ScanFolderTree(TFileDetailsList* List, const std::string& Pattern)
{
    const std::size_t slash = Pattern.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : Pattern.substr(0, slash + 1);
    const std::string_view mask =
        slash == std::string::npos ? std::string_view(Pattern) : std::string_view(Pattern).substr(slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::int64_t total = ScanAt(fd, mask, List);
    close(fd);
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
