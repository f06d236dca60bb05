/*
 * Checks the measuring-data scan helpers: decimal megabyte rounding, where exact halves go to the
 * even neighbour, the sign-only time comparison of file details, and ScanFolderTree.
 * ScanFolderTree sizes the folders directly under a folder whose names match a wildcard pattern,
 * lists them with their own times, and returns a total that also counts matching loose files. The
 * scan tests build real trees in a TempTree, with links, sizes past 32 bits and chains deeper or
 * wider than a lowered descriptor limit. They compare names to sizes through Sizes, so the order
 * of the returned list is never checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "measdata/FileDetails.h"
#include "measdata/FolderScan.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

// One row of the rounding table: a byte count and the whole megabytes of 1,000,000 bytes that it
// must round to.
struct MBCase {
    std::int64_t Bytes;
    std::int64_t MB;
};

class MegabyteRounding : public ::testing::TestWithParam<MBCase> {};

// Both the number and its text are checked, so MBText must print the same rounding as BytesToMB.
// Halves go to the even neighbour, so 2,500,000 gives 2 while 3,500,000 gives 4. Anything past a
// half rounds up, so 2,500,001 gives 3.
TEST_P(MegabyteRounding, RoundsToTheNearestMegabyteAndExactHalvesToEven)
{
    EXPECT_EQ(BytesToMB(GetParam().Bytes), GetParam().MB) << GetParam().Bytes;
    EXPECT_EQ(MBText(GetParam().Bytes), std::to_string(GetParam().MB));
}

// The int64 maximum, 9,223,372,036,854,775,807 bytes, is 9,223,372,036,854.78 MB and must round up
// to ...855 without overflowing. The negative rows show that halves go to even below zero too.
INSTANTIATE_TEST_SUITE_P(Table, MegabyteRounding, ::testing::Values(
    MBCase{1'234'567'890, 1235},
    MBCase{2'500'000, 2},
    MBCase{3'500'000, 4},
    MBCase{500'000, 0},
    MBCase{1'500'000, 2},
    MBCase{499'999, 0},
    MBCase{500'001, 1},
    MBCase{2'500'001, 3},
    MBCase{0, 0},
    MBCase{999'999, 1},
    MBCase{12'000'000'000, 12000},
    MBCase{12'500'000'001, 12500},
    MBCase{std::numeric_limits<std::int64_t>::max(), 9'223'372'036'855},
    MBCase{-2'500'000, -2},
    MBCase{-3'500'000, -4}));

TEST(CompareFileTime, GivesTheSignOfTheTimeDifferenceWithoutOverflow)
{
    // The two extremes are 2^64 - 1 apart, a difference no int64 can hold, so a plain subtraction
    // could not give the sign.
    const std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    // The third constructor argument is the time that is compared. same differs from old only in
    // the second argument and still compares equal.
    TFileDetails old("a", 0, 100), young("b", 0, 200), same("c", 99, 100);
    TFileDetails first("d", 0, lo), last("e", 0, hi);
    EXPECT_LT(CompareFileTime(old, young), 0);
    EXPECT_GT(CompareFileTime(young, old), 0);
    EXPECT_EQ(CompareFileTime(old, same), 0);
    EXPECT_LT(CompareFileTime(first, last), 0);
    EXPECT_GT(CompareFileTime(last, first), 0);
    // 4294967296 s apart: a result cut to 32 bits would read "the same".
    TFileDetails x("x", 0, 0), y("y", 0, 4'294'967'296LL);
    EXPECT_LT(CompareFileTime(x, y), 0);
}

// Maps each listed entry's name to its size, so the tests compare contents without depending on
// the list's order. A repeated name keeps only its last size.
std::map<std::string, std::int64_t> Sizes(const TFileDetailsList& list)
{
    std::map<std::string, std::int64_t> m;
    for (const auto& e : list)
        m[e->Name] = e->Size;
    return m;
}

TEST(ScanFolder, ListsOnlyTestFoldersDirectlyInTheFolderAndSizesThemWithEverythingBelow)
{
    TempTree t;
    t.File("test/Test_1/a.dat", 1000);
    t.File("test/Test_1/sub/b.dat", 200);
    t.File("test/Test_1/sub/Test_deep/c.dat", 30);
    t.File("test/Test_1/.hidden", 4);
    t.Dir("test/MyTest");
    t.File("test/Test/x", 5);
    t.File("test/test_2/ignored", 1'000'000);
    t.File("test/Other/ignored", 1'000'000);
    t.File("test/TestFile.dat", 70'000);
    t.File("test/plain.dat", 9'999);

    TFileDetailsList list;
    // Test_1 sums every file below it at any depth, the hidden one included: 1000 + 200 + 30 + 4 =
    // 1234. The match is case-sensitive, so test_2 is skipped, and plain.dat and Other do not
    // match the pattern at all.
    std::int64_t total = ScanFolderTree(&list, t.Path("test/") + "*Test*");

    EXPECT_EQ(Sizes(list), (std::map<std::string, std::int64_t>{
                               {"MyTest", 0}, {"Test", 5}, {"Test_1", 1234}}));
    // The file directly in the folder counts toward the total but is not listed.
    EXPECT_EQ(total, 1234 + 5 + 70'000);
}

TEST(ScanFolder, WithoutAListItOnlySizes)
{
    TempTree t;
    t.File("test/Test_1/a.dat", 10);
    t.File("test/Test_1/b/c.dat", 20);
    // With * every entry matches, and b is a folder, so its c.dat adds 20 to a.dat's 10.
    EXPECT_EQ(ScanFolderTree(nullptr, t.Path("test/Test_1/") + "*"), 30);
}

TEST(ScanFolder, CountsSizesAboveFourGigabytesExactly)
{
    TempTree t;
    t.File("test/Test_big/one.raw", 5'000'000'001LL);
    t.File("test/Test_big/deeper/two.raw", 4'294'967'296LL);
    t.File("test/Test_other/three.raw", 3'000'000'000LL);

    TFileDetailsList list;
    std::int64_t total = ScanFolderTree(&list, t.Path("test/") + "*Test*");
    // 5,000,000,001 + 4,294,967,296 under Test_big plus 3,000,000,000 under Test_other, each more
    // than 32 bits can hold.
    EXPECT_EQ(total, 12'294'967'297LL);
    EXPECT_EQ(Sizes(list)["Test_big"], 9'294'967'297LL);
}

TEST(ScanFolder, RecordsEachFoldersOwnModificationTime)
{
    TempTree t;
    t.File("test/Test_a/f", 1);
    t.Dir("test/Test_b");
    // Set after the file is made, since adding an entry to a folder updates that folder's
    // modification time.
    t.MTime("test/Test_a", 1'700'000'000);
    t.MTime("test/Test_b", 1'600'000'000);

    TFileDetailsList list;
    ScanFolderTree(&list, t.Path("test/") + "*Test*");
    ASSERT_EQ(list.size(), 2u);
    std::map<std::string, std::int64_t> times;
    for (const auto& e : list)
        times[e->Name] = e->Time;
    EXPECT_EQ(times["Test_a"], 1'700'000'000);
    EXPECT_EQ(times["Test_b"], 1'600'000'000);
}

TEST(ScanFolder, AFolderThatDoesNotExistGivesZeroAndNoEntries)
{
    TempTree t;
    TFileDetailsList list;
    EXPECT_EQ(ScanFolderTree(&list, t.Path("test/") + "*Test*"), 0);
    EXPECT_TRUE(list.empty());
}

TEST(ScanFolder, EndsOnLinksThatPointBackUpTheTreeAndDoesNotCountLinkedFolders)
{
    TempTree t;
    t.File("test/Test_1/data", 100);
    t.Link("..", "test/Test_1/up");
    t.Link(t.Root(), "test/Test_1/root");
    t.Link(".", "test/Test_self");
    t.File("elsewhere/huge", 50'000'000'000LL);
    t.Link(t.Path("elsewhere"), "test/Test_linked");

    TFileDetailsList list;
    // Only real content counts. The up and root links inside Test_1 are not followed, and the two
    // top-level links to folders are listed but sized 0, so the 50 GB under elsewhere never shows.
    std::int64_t total = ScanFolderTree(&list, t.Path("test/") + "*Test*");
    EXPECT_EQ(Sizes(list), (std::map<std::string, std::int64_t>{
                               {"Test_1", 100}, {"Test_linked", 0}, {"Test_self", 0}}));
    EXPECT_EQ(total, 100);
}

TEST(ScanFolder, ALinkToAFileCountsItsTargetsSizeAndADanglingLinkNothing)
{
    TempTree t;
    t.File("outside.bin", 777);
    t.File("test/Test_1/own", 3);
    t.Link(t.Path("outside.bin"), "test/Test_1/link");
    t.Link(t.Path("missing"), "test/Test_1/dangling");
    // 777 from the file link's target plus Test_1's own 3. The dangling link adds nothing.
    EXPECT_EQ(ScanFolderTree(nullptr, t.Path("test/") + "*Test*"), 780);
}

// Two thousand levels under a limit of 256 descriptors: the file at the bottom counts, and the
// link beside it to a folder full of data counts nothing, at that depth as at the top.
TEST(ScanFolder, SizesATestFolderFarDeeperThanTheDescriptorLimit)
{
    TempTree t;
    t.File("elsewhere/huge", 50'000'000'000LL);
    t.File("test/Test_flat/a.dat", 1'000);
    t.Dir("test");
    // 2,000 levels with 3,000,001 bytes at the bottom. The last argument is the folder that the
    // link beside that file points to.
    FolderChain chain(t.Path("test/Test_deep"), 2'000, 3'000'001, t.Path("elsewhere"));

    TFileDetailsList list;
    std::int64_t total = 0;
    {
        // The limit holds only inside this block, so the checks below run with the usual number of
        // descriptors.
        ScopedDescriptorLimit limit(256);
        total = ScanFolderTree(&list, t.Path("test/") + "*Test*");
    }
    EXPECT_EQ(Sizes(list), (std::map<std::string, std::int64_t>{
                               {"Test_deep", 3'000'001}, {"Test_flat", 1'000}}));
    EXPECT_EQ(total, 3'001'001);
}

// Twelve hundred test folders, each one level deep, under a limit of 256 descriptors: each is
// sized in full, the last as the first.
TEST(ScanFolder, SizesMoreTestFoldersThanTheDescriptorLimit)
{
    constexpr int count = 1'200;
    TempTree t;
    MakeWideTree(t.Path("test"), count, "Test_", [](int i) { return 1'000 + i; });

    TFileDetailsList list;
    std::int64_t total = 0;
    {
        ScopedDescriptorLimit limit(256);
        total = ScanFolderTree(&list, t.Path("test/") + "*Test*");
    }
    const std::map<std::string, std::int64_t> sizes = Sizes(list);
    EXPECT_EQ(sizes.size(), static_cast<std::size_t>(count));
    // Wrong names are collected so that a failure reports one line naming the first, not up to
    // 1,200 separate failures.
    std::vector<std::string> wrong;
    std::int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Test_" + std::to_string(i);
        const auto at = sizes.find(name);
        if (at == sizes.end() || at->second != 1'000 + i)
            wrong.push_back(name);
        // Expected total: the sum of 1,000 + i for i from 0 to 1,199, that is 1,200,000 + 719,400
        // = 1,919,400.
        sum += 1'000 + i;
    }
    EXPECT_EQ(wrong.size(), 0u) << "first sized wrong: " << (wrong.empty() ? "" : wrong.front());
    EXPECT_EQ(total, sum);
}

}  // namespace
