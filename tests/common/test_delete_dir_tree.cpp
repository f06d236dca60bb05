// Directory removal: everything below goes, links are removed and never followed, a plain
// file is left alone, and the walk stops at the first entry it cannot remove.
#include <gtest/gtest.h>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/CommonUtils.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

TEST(DeleteDirTree, RemovesFilesNestedFoldersAndLinksButNotWhatLinksPointTo)
{
    TempTree t;
    t.File("outside/keep.dat", 10);
    t.File("outside/sub/deep.dat", 10);
    t.File("victim/a.dat", 5);
    t.File("victim/n1/n2/n3/b.dat", 5);
    t.Dir("victim/empty");
    t.Link(t.Path("outside"), "victim/link-to-folder");
    t.Link(t.Path("outside/keep.dat"), "victim/n1/link-to-file");
    t.Link(t.Path("nowhere"), "victim/dangling");

    EXPECT_TRUE(DeleteDirTree(t.Path("victim")));

    EXPECT_FALSE(t.Exists("victim"));
    EXPECT_TRUE(t.Exists("outside/keep.dat"));
    EXPECT_TRUE(t.Exists("outside/sub/deep.dat"));
}

TEST(DeleteDirTree, APathWithNothingThereChangesNothing)
{
    TempTree t;
    t.File("other", 1);
    EXPECT_TRUE(DeleteDirTree(t.Path("missing")));
    EXPECT_TRUE(DeleteDirTree(""));
    EXPECT_TRUE(t.Exists("other"));
}

TEST(DeleteDirTree, LeavesAnythingButADirectoryAlone)
{
    TempTree t;
    t.File("plain.dat", 3);
    t.File("target/inside.dat", 3);
    t.Link(t.Path("target"), "link-to-folder");
    ASSERT_EQ(mkfifo(t.Path("fifo").c_str(), 0600), 0);

    for (const char* rel : {"plain.dat", "link-to-folder", "fifo"})
        EXPECT_TRUE(DeleteDirTree(t.Path(rel))) << rel;

    EXPECT_TRUE(t.Exists("plain.dat"));
    EXPECT_TRUE(t.Exists("fifo"));
    EXPECT_TRUE(t.Exists("link-to-folder"));
    EXPECT_TRUE(t.Exists("target/inside.dat"));
}

TEST(DeleteDirTree, AcceptsATrailingSlash)
{
    TempTree t;
    t.File("victim/a.dat", 1);
    EXPECT_TRUE(DeleteDirTree(t.Path("victim/")));
    EXPECT_FALSE(t.Exists("victim"));
}

std::vector<std::string> ReadOrder(const std::string& Dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(Dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

// Root may remove anything, so the walk runs in a child that has given up root; the entry
// that cannot be removed is a file in a folder the child may not write.
TEST(DeleteDirTree, StopsAtTheFirstEntryThatCannotBeRemoved)
{
    TempTree t;
    const std::vector<std::string> files = {"f1", "f2", "f3", "f4", "f5", "f6"};
    for (const std::string& f : files)
        t.File("victim/" + f, 1);
    t.File("victim/locked/stuck.dat", 1);
    ASSERT_EQ(chmod(t.Path("victim/locked").c_str(), 0555), 0);

    const bool root = geteuid() == 0;
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (root) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        for (const char* rel : {"", "victim", "victim/locked", "victim/locked/stuck.dat"})
            ASSERT_EQ(lchown(t.Path(rel).c_str(), uid, gid), 0) << rel;
        for (const std::string& f : files)
            ASSERT_EQ(lchown(t.Path("victim/" + f).c_str(), uid, gid), 0);
    }

    // The walk goes in the directory's own listing order; the entries listed before the
    // locked folder go, the folder and all listed after it stay.
    const std::vector<std::string> order = ReadOrder(t.Path("victim"));
    ASSERT_EQ(order.size(), files.size() + 1);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(3);
        _exit(DeleteDirTree(t.Path("victim")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_TRUE(t.Exists("victim/locked/stuck.dat"));
    bool pastLocked = false;
    for (const std::string& name : order) {
        if (name == "locked") {
            pastLocked = true;
            continue;
        }
        EXPECT_EQ(t.Exists("victim/" + name), pastLocked) << name;
    }
    chmod(t.Path("victim/locked").c_str(), 0755);
}

// Two thousand levels: far more than the 256 descriptors allowed here and than the usual
// limit of 1024, and paths far longer than PATH_MAX. The link at the bottom goes as an entry; the folder it points to stays.
TEST(DeleteDirTree, RemovesATreeFarDeeperThanTheDescriptorLimit)
{
    TempTree t;
    t.File("outside/keep.dat", 10);
    FolderChain chain(t.Path("victim"), 2'000, 3'000'000, t.Path("outside"));
    {
        ScopedDescriptorLimit limit(256);
        EXPECT_TRUE(DeleteDirTree(t.Path("victim")));
    }
    EXPECT_FALSE(t.Exists("victim"));
    EXPECT_TRUE(t.Exists("outside/keep.dat"));
}

// Twelve hundred folders, more than the 256 descriptors allowed here and than the usual limit
// of 1024: whatever one removal, or one folder within a removal, held on to would run out
// long before the last.
TEST(DeleteDirTree, RemovesMoreFoldersThanTheDescriptorLimitOneAfterTheOtherAndInOneTree)
{
    constexpr int count = 1'200;
    TempTree t;
    MakeWideTree(t.Path("test"), count, "Test_", [](int) { return 1'000; });
    MakeWideTree(t.Path("wide"), count, "f", [](int) { return 1'000; });
    {
        ScopedDescriptorLimit limit(256);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(DeleteDirTree(t.Path("test/Test_" + std::to_string(i))));
        EXPECT_TRUE(DeleteDirTree(t.Path("wide")));
    }
    EXPECT_EQ(ReadOrder(t.Path("test")), std::vector<std::string>{});
    EXPECT_FALSE(t.Exists("wide"));
}

} // namespace
