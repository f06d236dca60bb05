/*
 * Lists one folder's entries whose names match a wildcard mask. ListDirectory opens the folder and
 * hands its descriptor to ForEachDirEntry, which reads it through a stream of its own, filters
 * names with MatchesMask, stats each match and passes one reused entry to the visitor.
 */
#include "platform/lcl/DirList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lcl/BusyDrawing.h"
#include "platform/lcl/DirStream.h"

bool MatchesMask(std::string_view Name, std::string_view Mask)
{
    // Greedy match that falls back to the last "*" seen: linear for the masks in use and
    // never worse than quadratic, whatever the name.
    std::size_t n = 0, m = 0;
    std::size_t starMask = std::string_view::npos, starName = 0;
    while (n < Name.size()) {
        if (m < Mask.size() && Mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < Mask.size() && (Mask[m] == '?' || Mask[m] == Name[n])) {
            ++n;
            ++m;
        } else if (starMask != std::string_view::npos) {
            // After a mismatch past a star, that star swallows one more name byte and matching
            // resumes just after it; "ab.txt" against "*.txt" retries from name positions 1 and 2
            // before '.' lines up.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the mask's end match an empty rest, so "abc" matches "abc*".
    while (m < Mask.size() && Mask[m] == '*')
        ++m;
    return m == Mask.size();
}

void ForEachDirEntry(int DirFd, std::string_view Mask,
                     const std::function<void(const TDirEntry& Entry)>& Visit)
{
    // A stream of its own, so closing it leaves the caller's descriptor open.
    const TDirStream dir = OpenDirStream(DirFd);
    if (!dir)
        return;
    const bool all = Mask == "*";
    TDirEntry entry;
    while (dirent* d = readdir(dir.get())) {
        BusyCheckpoint();
        std::string_view name(d->d_name);
        if (!all && !MatchesMask(name, Mask))
            continue;
        struct stat st;
        // The first stat does not follow links, to learn IsSymLink; an entry removed since readdir
        // is skipped.
        if (fstatat(DirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry.IsSymLink = S_ISLNK(st.st_mode);
        // A link is then stat'ed through to its target, and a dangling one is left out.
        if (entry.IsSymLink && fstatat(DirFd, d->d_name, &st, 0) != 0)
            continue;
        entry.Name.assign(name);
        entry.IsDirectory = S_ISDIR(st.st_mode);
        entry.Size = static_cast<std::int64_t>(st.st_size);
        entry.Time = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        Visit(entry);
    }
}

std::vector<TDirEntry> ListDirectory(const std::string& Folder, std::string_view Mask)
{
    std::vector<TDirEntry> entries;
    const TUniqueFd fd(open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return entries;
    ForEachDirEntry(fd.Get(), Mask, [&](const TDirEntry& e) { entries.push_back(e); });
    return entries;
}
