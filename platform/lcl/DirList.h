// Directory listing with a name mask: the entries of one folder whose names match, with what a
// folder scan needs of each (folder or not, size, modification time). "*" matches any run of
// bytes, "?" exactly one, and case matters. For a symbolic link the values are its target's;
// a link whose target cannot be read is left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TDirEntry {
    std::string Name;
    bool IsDirectory = false;
    // The entry itself is a symbolic link; the other values describe its target.
    bool IsSymLink = false;
    std::int64_t Size = 0;
    // Seconds since 1970-01-01 00:00 UTC.
    std::int64_t Time = 0;
};

bool MatchesMask(std::string_view Name, std::string_view Mask);

// Lists every kind of entry, "." and ".." included, in the order the file system gives them.
// A folder that does not exist or cannot be read lists nothing.
std::vector<TDirEntry> ListDirectory(const std::string& Folder, std::string_view Mask);

// The same on an open directory descriptor, one entry at a time, without building a list.
// DirFd stays open and belongs to the caller; the listing starts at the folder's beginning.
// The entry passed to Visit is valid only during the call.
void ForEachDirEntry(int DirFd, std::string_view Mask,
                     const std::function<void(const TDirEntry& Entry)>& Visit);
