#include "measdata/TestFolderRemoval.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/CommonUtils.h"

void RemoveTestFolder(const std::string& Folder, const std::string& Name)
{
    // Only a name directly in the folder: never the folder itself or its parent.
    if (Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos)
        return;
    const std::string path = Folder + Name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        unlink(path.c_str());
        return;
    }
    DeleteDirTree(path);
}
