// Listing and walking folders inside a busy scope check in with the widget set at every entry,
// also while a long folder is being listed, so the windows can be drawn however big the folders
// are; outside a scope, or on another thread, nothing reaches the widget set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/lcl/BusyDrawing.h"
#include "platform/lcl/Controls.h"
#include "platform/lcl/DirList.h"
#include "platform/lcl/DirTreeWalk.h"
#include "tests/support/TempTree.h"

namespace {

// Counts every BeginBusy, BusyCheckpoint and EndBusy call so the tests can compare the counts with
// what a scope or a walk should cause; it creates no views, and its screen size is fixed.
struct CountingWidgetSet : IWidgetSet {
    void Initialize() override {}
    std::unique_ptr<IControlView> CreateView(TControl&) override { return nullptr; }
    int ScreenWidth() override { return 1280; }
    int ScreenHeight() override { return 800; }
    void BeginBusy() override { ++Begun; }
    void BusyCheckpoint() override { ++Checkpoints; }
    void EndBusy() override { ++Ended; }
    int Begun = 0, Ended = 0, Checkpoints = 0;
};

// Returns Continue for every entry, so the walk never goes below the listed folder, and notes how
// many checkpoints had already happened when the first entry arrived.
struct EntryCounter : TDirTreeVisitor {
    explicit EntryCounter(const CountingWidgetSet& Set) : Set(Set) {}
    TWalkStep Entry(int, const char*, unsigned char) override
    {
        // The post-increment makes this true only on the first call, so the snapshot holds the
        // checkpoints made before any entry was handed to the visitor.
        if (Entries++ == 0)
            CheckpointsBeforeFirst = Set.Checkpoints;
        return TWalkStep::Continue;
    }
    TWalkStep EnterFailed(int, const char*, int) override { return TWalkStep::Continue; }
    TWalkStep Left(int, const char*) override { return TWalkStep::Continue; }
    const CountingWidgetSet& Set;
    int Entries = 0;
    int CheckpointsBeforeFirst = -1;
};

struct BusyCheckpoints : ::testing::Test {
    void SetUp() override
    {
        // With 1000 empty files, a listing has enough entries for per-entry checkpoints to be
        // counted exactly.
        for (int i = 0; i < 1000; ++i)
            Tree.File("big/f" + std::to_string(i), 0);
        Fd = open(Tree.Path("big").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(Fd, 0);
    }
    void TearDown() override
    {
        // TearDown still runs after the ASSERT in SetUp fails, and Fd is then -1.
        if (Fd >= 0)
            close(Fd);
    }
    TempTree Tree;
    int Fd = -1;
    CountingWidgetSet Set;
    // Declared after Set, so it is built after the counter and destroyed before it, and it never
    // refers to a dead widget set.
    ScopedWidgetSet UseSet{Set};
};

TEST_F(BusyCheckpoints, AWalkChecksInAtEveryEntryAndWhileItListsAFolder)
{
    TBusyDrawing busy;
    EntryCounter counter(Set);
    WalkDirTree(Fd, counter);
    EXPECT_EQ(counter.Entries, 1000);
    // A walk of 1000 files checks in at least 1000 times while it reads the folder, before the
    // first entry, and again at each of the 1000 entries, so there are at least 2000 in all.
    EXPECT_GE(counter.CheckpointsBeforeFirst, 1000);
    EXPECT_GE(Set.Checkpoints, 2000);
}

TEST_F(BusyCheckpoints, AListingChecksInAtEveryEntry)
{
    TBusyDrawing busy;
    int entries = 0;
    ForEachDirEntry(Fd, "*", [&](const TDirEntry&) { ++entries; });
    // 1002 is the 1000 files plus "." and "..", which "*" also matches.
    EXPECT_EQ(entries, 1002);
    EXPECT_GE(Set.Checkpoints, 1000);
}

TEST_F(BusyCheckpoints, OnlyTheOutermostScopeBeginsAndEndsTheBusyTime)
{
    {
        TBusyDrawing outer;
        {
            TBusyDrawing inner;
            // The inner scope does not begin again, so the count stays at 1.
            EXPECT_EQ(Set.Begun, 1);
        }
        EXPECT_EQ(Set.Ended, 0);
    }
    EXPECT_EQ(Set.Begun, 1);
    EXPECT_EQ(Set.Ended, 1);
}

TEST_F(BusyCheckpoints, OutsideAScopeOrOnAnotherThreadNothingChecksIn)
{
    EntryCounter counter(Set);
    WalkDirTree(Fd, counter);
    // No TBusyDrawing exists yet, so the walk must not check in.
    EXPECT_EQ(Set.Checkpoints, 0);

    TBusyDrawing busy;
    // The scope opened above belongs to this thread, so a walk on another thread must still leave
    // the count at zero.
    std::thread other([&] {
        EntryCounter theirs(Set);
        WalkDirTree(Fd, theirs);
    });
    other.join();
    EXPECT_EQ(Set.Checkpoints, 0);
}

}  // namespace
