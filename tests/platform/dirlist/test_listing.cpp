/*
 * Checks ListDirectory and ForEachDirEntry on folders built with TempTree: which names a mask lets
 * through, and each entry's Size, Time, IsDirectory and IsSymLink. A link takes on its target's
 * kind, size and time, and a link that cannot be resolved is left out. A missing folder, or a path
 * to a file, yields nothing. ByName turns each listing into a map keyed by name, and a name that
 * comes back twice fails the test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/lcl/DirList.h"
#include "tests/support/TempTree.h"

namespace {

std::map<std::string, TDirEntry> ByName(const std::vector<TDirEntry>& entries)
{
    std::map<std::string, TDirEntry> m;
    for (const TDirEntry& e : entries)
        EXPECT_TRUE(m.emplace(e.Name, e).second) << "listed twice: " << e.Name;
    return m;
}

TEST(DirListing, ListsEveryKindOfEntryWithItsSizeAndKind)
{
    TempTree t;
    t.File("plain", 1234);
    t.File(".hidden", 7);
    t.File("readonly", 3);
    ASSERT_EQ(chmod(t.Path("readonly").c_str(), 0444), 0);
    t.Dir("folder");
    t.Dir(".hiddenfolder");
    ASSERT_EQ(mkfifo(t.Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mknod(t.Path("socket").c_str(), S_IFSOCK | 0600, 0), 0);

    auto m = ByName(ListDirectory(t.Root(), "*"));
    for (const char* name : {".", "..", "plain", ".hidden", "readonly", "folder", ".hiddenfolder",
                             "fifo", "socket"})
        EXPECT_TRUE(m.count(name)) << name;
    // Nine entries: the seven that were made plus "." and "..", so nothing else is listed.
    EXPECT_EQ(m.size(), 9u);
    EXPECT_EQ(m["plain"].Size, 1234);
    EXPECT_FALSE(m["plain"].IsDirectory);
    EXPECT_EQ(m["readonly"].Size, 3);
    EXPECT_TRUE(m["folder"].IsDirectory);
    EXPECT_TRUE(m[".hiddenfolder"].IsDirectory);
    EXPECT_TRUE(m["."].IsDirectory);
    EXPECT_FALSE(m["fifo"].IsDirectory);
    EXPECT_FALSE(m["socket"].IsDirectory);
    for (auto& [name, e] : m)
        EXPECT_FALSE(e.IsSymLink) << name;
}

TEST(DirListing, OnlyNamesMatchingTheMaskAreListedCaseSensitively)
{
    TempTree t;
    for (const char* name : {"Test_1", "MyTest", "Test", "test_2", "TEST", "Tes"})
        t.Dir(name);
    t.File("Test.dat", 1);

    // The trailing slash must not change the result. std::map orders names by byte, so '.' (0x2E)
    // sorts before '_' (0x5F), and "Test.dat" comes before "Test_1".
    auto m = ByName(ListDirectory(t.Root() + "/", "*Test*"));
    std::vector<std::string> names;
    for (auto& [name, e] : m)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"MyTest", "Test", "Test.dat", "Test_1"}));
}

TEST(DirListing, SizesAboveFourGigabytesAreExact)
{
    TempTree t;
    // 5,000,000,123 is above 2^32 = 4,294,967,296, so a 32-bit size would wrap to 705,032,827.
    t.File("big", 5'000'000'123LL);
    auto entries = ListDirectory(t.Root(), "big");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Size, 5'000'000'123LL);
}

TEST(DirListing, GivesTheEntrysOwnModificationTimeInSecondsSince1970)
{
    TempTree t;
    t.Dir("old");
    t.File("old/inner", 1);
    // Set after inner was created, so the folder's own time is the one expected, not the time of
    // its content.
    t.MTime("old", 1'000'000'000);
    auto entries = ListDirectory(t.Root(), "old");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Time, 1'000'000'000);
}

TEST(DirListing, ALinkShowsItsTargetsPropertiesAndADanglingOrLoopingLinkIsLeftOut)
{
    TempTree t;
    t.File("target.bin", 4321);
    t.MTime("target.bin", 1'500'000'000);
    t.Dir("targetdir");
    t.MTime("targetdir", 1'600'000'000);
    t.Link("target.bin", "tofile");
    t.Link("targetdir", "todir");
    t.Link("/dev/null", "todevice");
    t.Link("missing", "dangling");
    // A link to itself can never be resolved, so it is left out like the dangling one.
    t.Link("loop", "loop");

    auto m = ByName(ListDirectory(t.Root(), "*"));
    EXPECT_FALSE(m.count("dangling"));
    EXPECT_FALSE(m.count("loop"));

    ASSERT_TRUE(m.count("tofile"));
    EXPECT_TRUE(m["tofile"].IsSymLink);
    EXPECT_FALSE(m["tofile"].IsDirectory);
    EXPECT_EQ(m["tofile"].Size, 4321);
    EXPECT_EQ(m["tofile"].Time, 1'500'000'000);

    ASSERT_TRUE(m.count("todir"));
    EXPECT_TRUE(m["todir"].IsSymLink);
    EXPECT_TRUE(m["todir"].IsDirectory);
    EXPECT_EQ(m["todir"].Time, 1'600'000'000);

    ASSERT_TRUE(m.count("todevice"));
    EXPECT_FALSE(m["todevice"].IsDirectory);
}

TEST(DirListing, AFolderThatDoesNotExistOrIsAFileListsNothing)
{
    TempTree t;
    t.File("afile", 10);
    EXPECT_TRUE(ListDirectory(t.Path("nothing"), "*").empty());
    EXPECT_TRUE(ListDirectory(t.Path("afile"), "*").empty());
}

TEST(DirListing, NamesComeBackByteForByte)
{
    TempTree t;
    const std::string odd = "Test \xff\x01 [x]";
    t.File(odd, 2);
    auto entries = ListDirectory(t.Root(), "Test*");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Name, odd);
}

TEST(DirListing, TheDescriptorFormLeavesTheCallersDescriptorOpenAndCanListAgain)
{
    TempTree t;
    t.File("a", 1);
    t.File("b", 2);
    int fd = open(t.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Two rounds show that the same descriptor can be listed from the start again after a full
    // pass.
    for (int round = 0; round < 2; ++round) {
        std::int64_t total = 0;
        // "?" matches only one-byte names: "a", "b" and ".", but not "..". "." is a folder, so the
        // total is 1 + 2 = 3.
        ForEachDirEntry(fd, "?", [&](const TDirEntry& e) {
            if (!e.IsDirectory)
                total += e.Size;
        });
        EXPECT_EQ(total, 3) << "round " << round;
    }
    // fcntl only succeeds on an open descriptor, so this shows that the listing neither closed it
    // nor cleared its close-on-exec flag.
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    close(fd);
}

}  // namespace
