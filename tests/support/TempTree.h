// A private temporary directory for a test, removed with everything in it at the end, and
// small helpers to lay out files of a given size (sparse, so gigabytes cost nothing), folders,
// links and modification times inside it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempTree {
public:
    // The temporary directory: TMPDIR, else /tmp.
    static std::string DefaultBase()
    {
        const char* base = std::getenv("TMPDIR");
        return base && *base ? base : "/tmp";
    }

    TempTree() : TempTree(DefaultBase()) {}
    // In the folder Base instead of the temporary directory.
    explicit TempTree(const std::string& Base)
    {
        std::string templ = Base + "/brisolex-XXXXXX";
        if (!mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        FRoot = templ;
    }
    ~TempTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(FRoot, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root, without a trailing "/".
    const std::string& Root() const { return FRoot; }
    std::string Path(const std::string& Rel) const { return FRoot + "/" + Rel; }

    void Dir(const std::string& Rel) const { std::filesystem::create_directories(Path(Rel)); }

    // A file of Size bytes; parents are made as needed.
    void File(const std::string& Rel, std::int64_t Size) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(Rel)).parent_path());
        int fd = open(Path(Rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, Size) != 0) {
            if (fd >= 0)
                close(fd);
            throw std::runtime_error("cannot make " + Rel);
        }
        close(fd);
    }

    void Link(const std::string& Target, const std::string& Rel) const
    {
        if (symlink(Target.c_str(), Path(Rel).c_str()) != 0)
            throw std::runtime_error("cannot link " + Rel);
    }

    // Sets the entry's own modification time (a link itself is not followed).
    void MTime(const std::string& Rel, std::int64_t Seconds) const
    {
        timespec times[2] = {{static_cast<time_t>(Seconds), 0}, {static_cast<time_t>(Seconds), 0}};
        if (utimensat(AT_FDCWD, Path(Rel).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            throw std::runtime_error("cannot set time of " + Rel);
    }

    bool Exists(const std::string& Rel) const
    {
        struct stat st;
        return lstat(Path(Rel).c_str(), &st) == 0;
    }

private:
    std::string FRoot;
};
