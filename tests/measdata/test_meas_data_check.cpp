/*
 * Drives TForm_MeasDataCheck against real folder trees with a virtual clock, checking its stored
 * layout, what CheckFolder shows at once and what the first timer event removes. CheckFolder scans
 * the Test folders directly under the folder and lists them oldest first with rounded megabyte
 * sizes, along with the limits and the total. The first event, one interval after the form was
 * created, removes the oldest folders when the total is over the maximum, until the excess over
 * the minimum is used up. That event then shows the OK panel, and the second event hides the
 * window. Removal never follows links, and a folder that cannot be deleted still counts as gone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "measdata/MeasDataCheck.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/support/DeepTree.h"
#include "tests/support/TempTree.h"

namespace {

// Decimal megabyte, matching the form's rounding. Limits given in MB become bytes by this factor,
// so 4000 gives 4,000,000,000.
constexpr std::int64_t MB = 1'000'000;

struct TestFolder {
    std::string Name;
    std::int64_t Size;  // one sparse file of this size; 0 leaves the folder empty
    std::int64_t Time;
};

// Members are built in declaration order, so the scheduler is bound to Clock before the form and
// its timer are created, and all of the form's timing then runs on Clock.
struct MeasDataCheck : ::testing::Test {
    VirtualClock Clock;
    ScopedScheduler Use{Clock};
    TempTree Tree;
    TComponent Owner{nullptr};
    TForm_MeasDataCheck* Form = new TForm_MeasDataCheck(&Owner);

    std::string Folder() const { return Tree.Path("test/"); }

    // Creates each folder, then its data file, and sets the folder's time last, since adding the
    // file would otherwise change it.
    void Lay(const std::vector<TestFolder>& Folders)
    {
        for (const TestFolder& f : Folders) {
            Tree.Dir("test/" + f.Name);
            if (f.Size > 0)
                Tree.File("test/" + f.Name + "/data.raw", f.Size);
            Tree.MTime("test/" + f.Name, f.Time);
        }
    }
    bool Has(const std::string& Name) const { return Tree.Exists("test/" + Name); }
    std::vector<std::string> Lines() const { return Form->Memo1->Lines().Items(); }
};

TEST_F(MeasDataCheck, IsBuiltFromItsStoredDesignHiddenWithTheTimerRunning)
{
    TForm_MeasDataCheck& f = *Form;
    EXPECT_EQ(f.Owner(), &Owner);
    EXPECT_FALSE(f.Visible());
    EXPECT_EQ(f.Caption(), "Measuring data files");
    EXPECT_EQ(f.FormStyle(), fsSystemStayOnTop);
    EXPECT_EQ(f.Position(), poScreenCenter);
    EXPECT_EQ(f.BorderStyle(), bsSizeable);
    EXPECT_EQ((std::vector<int>{f.Left(), f.Top(), f.Width(), f.Height()}),
              (std::vector<int>{733, 165, 502, 544}));

    EXPECT_EQ((std::vector<int>{f.Memo1->Left(), f.Memo1->Top(), f.Memo1->Width(), f.Memo1->Height()}),
              (std::vector<int>{48, 72, 400, 344}));
    EXPECT_EQ(f.Memo1->Lines().Count(), 0);

    struct L {
        TLabel* Label;
        int Left, Top;
        const char* Caption;
        TWinControl* Parent;
    };
    for (const L& l : {L{f.Label1, 48, 24, "Minimum:", &f}, L{f.Label_MinVal, 109, 24, "0", &f},
                       L{f.Label_Cur, 200, 24, "Data:", &f}, L{f.Label_CurVal, 232, 24, "0", &f},
                       L{f.Label_Max, 344, 24, "Maximum:", &f}, L{f.Label_MaxVal, 405, 24, "0", &f},
                       L{f.Label_Version, 8, 520, "Version:", &f},
                       L{f.Label_VersionVal, 69, 520, "0", &f},
                       L{f.Label_FileName, 8, 48, "File:", f.Panel_Info},
                       L{f.Label_FileNameVal, 37, 48, "Filename", f.Panel_Info}}) {
        EXPECT_EQ(l.Label->Left(), l.Left) << l.Label->Name;
        EXPECT_EQ(l.Label->Top(), l.Top) << l.Label->Name;
        EXPECT_EQ(l.Label->Caption(), l.Caption) << l.Label->Name;
        EXPECT_EQ(l.Label->Parent(), l.Parent) << l.Label->Name;
        EXPECT_TRUE(l.Label->Visible()) << l.Label->Name;
    }
    EXPECT_EQ(f.Label_CurVal->Width(), 64);
    EXPECT_FALSE(f.Label_CurVal->AutoSize());
    EXPECT_EQ(f.Label_MaxVal->Width(), 43);
    EXPECT_FALSE(f.Label_MaxVal->AutoSize());
    EXPECT_EQ(f.Label_VersionVal->Width(), 75);
    EXPECT_FALSE(f.Label_VersionVal->AutoSize());
    EXPECT_EQ(f.Label_FileNameVal->Width(), 435);
    EXPECT_FALSE(f.Label_FileNameVal->AutoSize());
    EXPECT_EQ(f.Label_FileName->EffectiveFont().Height(), -13);
    EXPECT_EQ(f.Label_FileNameVal->EffectiveFont().Height(), -13);
    EXPECT_TRUE(f.Label1->ParentFont());

    for (TPanel* p : {f.Panel_Info, f.Panel_InfoOK}) {
        EXPECT_EQ((std::vector<int>{p->Left(), p->Top(), p->Width(), p->Height()}),
                  (std::vector<int>{11, 424, 480, 79})) << p->Name;
        EXPECT_EQ(p->Font().Height(), -19) << p->Name;
        EXPECT_EQ(p->Parent(), &f);
    }
    EXPECT_EQ(f.Panel_Info->Caption(), "Removing files! Please wait and keep system running! ");
    EXPECT_EQ(f.Panel_Info->Color(), clYellow);
    EXPECT_FALSE(f.Panel_Info->Visible());
    EXPECT_EQ(f.Panel_InfoOK->Caption(), "Meas-File-System checked!");
    EXPECT_EQ(f.Panel_InfoOK->Color(), clLime);
    EXPECT_TRUE(f.Panel_InfoOK->Visible());

    // The timer is already counting down at creation, before CheckFolder is called, and no list is
    // held until then.
    EXPECT_TRUE(f.Timer1->Enabled());
    EXPECT_EQ(f.Timer1->Interval(), 1000u);
    EXPECT_TRUE(f.Timer1->Running());
    EXPECT_EQ(f.Ticks(), 0);
    EXPECT_EQ(f.List(), nullptr);
}

TEST_F(MeasDataCheck, ListsTheTestFoldersOldestFirstWithTheirSizesAndShowsLimitsTotalAndVersion)
{
    Lay({{"Test_new", 3'500'000, 3000}, {"Test_0815", 1'234'567'890, 1000}, {"MyTest", 2'500'000, 2000},
         {"test_low", 9 * MB, 10}, {"Other", 9 * MB, 20}});
    Tree.File("test/Test_loose.dat", 1'000'000);

    Form->CheckFolder(Folder(), 4000, 12000);

    EXPECT_TRUE(Form->Visible());
    // Centred on the screen (1280 by 800 without a display).
    EXPECT_EQ(Form->Left(), (1280 - 502) / 2);
    EXPECT_EQ(Form->Top(), (800 - 544) / 2);
    // Oldest first by folder time: 1000, 2000, 3000. test_low and Other do not match, and
    // 3,500,000 bytes round to 4 as an exact half going to even.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_0815[1235 MB]", "MyTest[2 MB]", "Test_new[4 MB]"}));
    EXPECT_EQ(Form->Label_MinVal->Caption(), "4000");
    EXPECT_EQ(Form->Label_MaxVal->Caption(), "12000");
    // 1,234,567,890 + 2,500,000 + 3,500,000 + the loose file's 1,000,000
    EXPECT_EQ(Form->Total(), 1'241'567'890);
    // The shown total includes the loose file even though it is not listed: 1,241.57 MB rounds to
    // 1242.
    EXPECT_EQ(Form->Label_CurVal->Caption(), "1242");
    EXPECT_EQ(Form->Label_VersionVal->Caption(), "1.0.0.20");
    EXPECT_EQ(Form->MinBytes(), 4'000'000'000LL);
    EXPECT_EQ(Form->MaxBytes(), 12'000'000'000LL);
    EXPECT_EQ(Form->Folder(), Folder());
    // Within the limits neither panel shows right after the scan. The OK panel waits for the first
    // timer event.
    EXPECT_FALSE(Form->Panel_Info->Visible());
    EXPECT_FALSE(Form->Panel_InfoOK->Visible());
    // The scanned list is kept until the first event, which releases it.
    ASSERT_NE(Form->List(), nullptr);
    EXPECT_EQ(Form->List()->size(), 3u);
}

TEST_F(MeasDataCheck, WithinTheLimitsItShowsOkOnTheFirstEventAndHidesOnTheSecond)
{
    Lay({{"Test_1", 2 * MB, 100}});
    // Taken before CheckFolder, so the countdown that began at creation has 600 ms left at the
    // call.
    Clock.Advance(400);
    Form->CheckFolder(Folder(), 1, 3);

    // The switch-on in CheckFolder does not restart the countdown begun at creation.
    Clock.Advance(599);
    EXPECT_EQ(Form->Ticks(), 0);
    EXPECT_FALSE(Form->Panel_InfoOK->Visible());
    Clock.Advance(1);
    EXPECT_EQ(Form->Ticks(), 1);
    EXPECT_TRUE(Form->Visible());
    EXPECT_TRUE(Form->Panel_InfoOK->Visible());
    EXPECT_FALSE(Form->Panel_Info->Visible());
    EXPECT_EQ(Form->List(), nullptr);
    EXPECT_TRUE(Has("Test_1"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_1[2 MB]"}));

    // The window hides on the second event, one interval after the first.
    Clock.Advance(999);
    EXPECT_TRUE(Form->Visible());
    Clock.Advance(1);
    EXPECT_FALSE(Form->Visible());
    EXPECT_EQ(Form->Ticks(), 2);

    // Later events only count; the timer runs on and the window stays hidden.
    Clock.Advance(5000);
    EXPECT_EQ(Form->Ticks(), 7);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Form->Timer1->Running());
    EXPECT_TRUE(Has("Test_1"));
}

TEST_F(MeasDataCheck, WhenStartUpTookLongerTheRemovalRunsAtOnceAndTheWindowStaysOneInterval)
{
    Lay({{"Test_old", 2 * MB, 100}, {"Test_new", 2 * MB, 200}});
    Clock.Sleep(3500);  // start-up blocks the loop past the first due time
    // 4 MB against a maximum of 3 and a minimum of 2, so the 2 MB excess is met by Test_old alone.
    Form->CheckFolder(Folder(), 2, 3);
    // The overdue event runs once, not once per missed interval, and the next event falls one full
    // interval after it.
    Clock.RunDue();
    EXPECT_EQ(Form->Ticks(), 1);
    EXPECT_FALSE(Has("Test_old"));
    EXPECT_TRUE(Has("Test_new"));
    EXPECT_TRUE(Form->Visible());
    Clock.Advance(999);
    EXPECT_TRUE(Form->Visible());
    Clock.Advance(1);
    EXPECT_FALSE(Form->Visible());
}

TEST_F(MeasDataCheck, ATotalEqualToTheMaximumRemovesNothing)
{
    Lay({{"Test_a", 1 * MB, 100}, {"Test_b", 2 * MB, 200}});
    // A total of 3 MB is not over a maximum of 3, so no removal is planned and no info panel
    // shows.
    Form->CheckFolder(Folder(), 1, 3);
    EXPECT_FALSE(Form->Panel_Info->Visible());
    Clock.Advance(1000);
    EXPECT_TRUE(Has("Test_a"));
    EXPECT_TRUE(Has("Test_b"));
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_TRUE(Form->Panel_InfoOK->Visible());
}

TEST_F(MeasDataCheck, OverTheMaximumTheOldestGoUntilTheExcessOverTheMinimumIsMadeUp)
{
    // 12,500,000,001 bytes against the defaults: 8,500,000,001 bytes must go. The third
    // folder brings the excess to exactly 0, so the walk stops there and leaves the empty
    // folder after it; 4000 MB remain.
    Lay({{"Test_A", 5'000'000'000LL, 100},
         {"Test_B", 1'000'000'000LL, 200},
         {"Test_C", 2'500'000'001LL, 300},
         {"Test_Empty", 0, 350},
         {"Test_D", 2'000'000'000LL, 400},
         {"Test_E", 2'000'000'000LL, 500}});

    Form->CheckFolder(Folder(), 4000, 12000);
    EXPECT_EQ(Form->Total(), 12'500'000'001LL);
    EXPECT_EQ(Form->Label_CurVal->Caption(), "12500");
    // Over the maximum, the info panel replaces the OK panel until the removal is done.
    EXPECT_TRUE(Form->Panel_Info->Visible());
    EXPECT_FALSE(Form->Panel_InfoOK->Visible());
    EXPECT_EQ(Lines().front(), "Test_A[5000 MB]");

    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_A"));
    EXPECT_FALSE(Has("Test_B"));
    EXPECT_FALSE(Has("Test_C"));
    EXPECT_TRUE(Has("Test_Empty"));
    EXPECT_TRUE(Has("Test_D"));
    EXPECT_TRUE(Has("Test_E"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_Empty[0 MB]", "Test_D[2000 MB]", "Test_E[2000 MB]"}));
    EXPECT_EQ(Form->Label_CurVal->Caption(), "4000");
    // The file name label is left showing the last folder removed.
    EXPECT_EQ(Form->Label_FileNameVal->Caption(), Folder() + "Test_C");
    EXPECT_FALSE(Form->Panel_Info->Visible());
    EXPECT_TRUE(Form->Panel_InfoOK->Visible());
    EXPECT_EQ(Form->List(), nullptr);
}

TEST_F(MeasDataCheck, AnEmptyOldFolderGoesTooWhileTheExcessStaysAboveZero)
{
    Lay({{"Test_empty", 0, 100}, {"Test_1", 2 * MB, 200}, {"Test_2", 2 * MB, 300}});
    Form->CheckFolder(Folder(), 2, 3);  // 4 MB: excess 2 MB
    Clock.Advance(1000);
    // The empty oldest folder leaves the excess at 2 MB, so the walk goes on past it and then
    // removes Test_1.
    EXPECT_FALSE(Has("Test_empty"));
    EXPECT_FALSE(Has("Test_1"));
    EXPECT_TRUE(Has("Test_2"));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_2[2 MB]"}));
    EXPECT_EQ(Form->Label_CurVal->Caption(), "2");
}

TEST_F(MeasDataCheck, AMinimumAtOrAboveTheTotalShowsTheInfoPanelButRemovesNothing)
{
    for (int minMB : {5, 10}) {
        TempTree tree;
        tree.File("test/Test_1/f", 5 * MB);
        TForm_MeasDataCheck* form = new TForm_MeasDataCheck(&Owner);
        // 5 MB is over the 2 MB maximum, so the info panel shows, but the excess over 5 or 10 MB
        // is zero or below, so nothing goes. Each round builds its own tree and form, and
        // advancing the shared clock by 1000 reaches that form's first event.
        form->CheckFolder(tree.Path("test/"), minMB, 2);
        EXPECT_TRUE(form->Panel_Info->Visible()) << minMB;
        Clock.Advance(1000);
        EXPECT_TRUE(tree.Exists("test/Test_1")) << minMB;
        EXPECT_EQ(form->Memo1->Lines().Count(), 1) << minMB;
        EXPECT_TRUE(form->Panel_InfoOK->Visible()) << minMB;
        delete form;
    }
}

TEST_F(MeasDataCheck, WhenTheFoldersCannotMakeUpTheExcessAllAreRemovedAndLooseFilesStay)
{
    Lay({{"Test_1", 1 * MB, 100}, {"Test_2", 1 * MB, 200}});
    Tree.File("test/Test_loose.dat", 10 * MB);
    // 12 MB against a minimum of 0 needs 12 MB removed, but the folders hold only 2. Loose files
    // are never removed, so 10 MB remain shown.
    Form->CheckFolder(Folder(), 0, 5);
    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_1"));
    EXPECT_FALSE(Has("Test_2"));
    EXPECT_TRUE(Has("Test_loose.dat"));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Form->Label_CurVal->Caption(), "10");
}

TEST_F(MeasDataCheck, OnlyTestFoldersDirectlyInTheFolderAreRemovedAndNamesMatchCaseSensitively)
{
    Lay({{"test_1", 5 * MB, 10}, {"Other", 5 * MB, 20}, {"TEST_2", 5 * MB, 30}, {"Test", 1 * MB, 100}});
    Tree.File("test/Other/Test_inner/f", 1 * MB);
    // Reset because adding Test_inner's file changed Other's time.
    Tree.MTime("test/Other", 20);
    // A minimum and maximum of 0 make any matched total an excess. Only Test matches: test_1,
    // TEST_2 and the nested Test_inner are not candidates.
    Form->CheckFolder(Folder(), 0, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test[1 MB]"}));
    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test"));
    EXPECT_TRUE(Has("test_1"));
    EXPECT_TRUE(Has("Other/Test_inner"));
    EXPECT_TRUE(Has("TEST_2"));
}

// Sets or clears the immutable flag, which even root cannot delete past. False where the file
// system does not support it.
bool SetImmutable(const std::string& Path, bool On)
{
    // A read-only open is enough for the flag ioctls. The function returns false if the open or
    // either ioctl fails, for example without the privilege to change the flag, and the descriptor
    // is closed on every path after a successful open.
    int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit changes; the other flags read back are kept.
        flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

TEST_F(MeasDataCheck, AFolderThatCannotBeDeletedCountsAsRemovedAndTheWalkGoesOn)
{
    Lay({{"Test_locked", 2 * MB, 100}, {"Test_b", 2 * MB, 200}, {"Test_c", 2 * MB, 300}, {"Test_d", 2 * MB, 400}});
    const std::string locked = Tree.Path("test/Test_locked/data.raw");
    if (!SetImmutable(locked, true))
        GTEST_SKIP() << "no immutable flag on this file system";
    // Clears the flag when the test body ends, so the tree can be deleted. As a local it is
    // destroyed before the fixture's TempTree.
    struct Unlock {
        std::string Path;
        ~Unlock() { SetImmutable(Path, false); }
    } unlock{locked};
    Tree.MTime("test/Test_locked", 100);

    Form->CheckFolder(Folder(), 2, 7);  // 8 MB: excess 6 MB, three folders
    Clock.Advance(1000);
    EXPECT_TRUE(Has("Test_locked/data.raw"));
    EXPECT_FALSE(Has("Test_b"));
    EXPECT_FALSE(Has("Test_c"));
    EXPECT_TRUE(Has("Test_d"));
    // The locked folder drops from the list, and its 2 MB from the shown total, even though the
    // file stays. So the shown 2 MB is the scanned total less what was meant to go, not a new
    // scan.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_d[2 MB]"}));
    EXPECT_EQ(Form->Label_CurVal->Caption(), "2");
    EXPECT_TRUE(Form->Panel_InfoOK->Visible());
}

TEST_F(MeasDataCheck, AMissingFolderGivesZeroAndTheOkPanel)
{
    // A folder that does not exist scans as 0 bytes with no entries.
    Form->CheckFolder(Folder(), 4000, 12000);
    EXPECT_EQ(Form->Total(), 0);
    EXPECT_EQ(Form->Label_CurVal->Caption(), "0");
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Form->Panel_Info->Visible());
    Clock.Advance(1000);
    EXPECT_TRUE(Form->Panel_InfoOK->Visible());
    EXPECT_TRUE(Form->Visible());
    Clock.Advance(1000);
    EXPECT_FALSE(Form->Visible());
}

TEST_F(MeasDataCheck, ATestFolderThatIsALinkLosesOnlyTheLink)
{
    Tree.File("keep/precious.dat", 3 * MB);
    Lay({{"Test_real", 2 * MB, 200}});
    Tree.Link(Tree.Path("keep"), "test/Test_link");
    Tree.MTime("keep", 100);  // the link reports its target's time: the oldest

    // 2 MB against a maximum of 1. The link goes first and frees nothing, so Test_real goes as
    // well. Only the link itself is deleted, not keep.
    Form->CheckFolder(Folder(), 0, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_link[0 MB]", "Test_real[2 MB]"}));
    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_link"));
    EXPECT_FALSE(Has("Test_real"));
    EXPECT_TRUE(Tree.Exists("keep/precious.dat"));
}

TEST_F(MeasDataCheck, RemovingATestFolderNeverDeletesWhatItsLinksPointTo)
{
    Tree.File("outside/dir/file", 100);
    Tree.File("outside/single", 100);
    Tree.File("test/Test_1/own", 2 * MB);
    Tree.Link(Tree.Path("outside/dir"), "test/Test_1/todir");
    Tree.Link(Tree.Path("outside/single"), "test/Test_1/tofile");
    Tree.Link(Tree.Root(), "test/Test_1/toroot");
    Tree.Link("..", "test/Test_1/up");
    Tree.File("test/Test_2/own", 1 * MB);
    Tree.MTime("test/Test_1", 100);
    Tree.MTime("test/Test_2", 200);

    // 3 MB over a maximum of 1 removes both folders. The links inside Test_1, to outside, to the
    // root and up to test itself, are removed only as links.
    Form->CheckFolder(Folder(), 0, 1);
    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_1"));
    EXPECT_FALSE(Has("Test_2"));
    EXPECT_TRUE(Tree.Exists("outside/dir/file"));
    EXPECT_TRUE(Tree.Exists("outside/single"));
    EXPECT_TRUE(Tree.Exists("test"));
}

TEST_F(MeasDataCheck, TwoFoldersWithTheSameTimeAreBothListed)
{
    Lay({{"Test_x", 1 * MB, 500}, {"Test_y", 2 * MB, 500}, {"Test_old", 3 * MB, 100}});
    Form->CheckFolder(Folder(), 0, 100);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Test_old[3 MB]");
    // Equal times leave their relative order open, so only the tail is sorted before checking.
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines[1], "Test_x[1 MB]");
    EXPECT_EQ(lines[2], "Test_y[2 MB]");
}

TEST_F(MeasDataCheck, AFolderWithoutTheFinalSlashIsTakenAsTheFolderItself)
{
    Lay({{"Test_1", 2 * MB, 100}});
    Tree.Dir("testTest_sibling");
    // Without the slash appended, the pattern would become test*Test* in the level above and could
    // match testTest_sibling.
    Form->CheckFolder(Tree.Path("test"), 0, 1);
    EXPECT_EQ(Form->Folder(), Folder());
    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_1"));
    EXPECT_TRUE(Tree.Exists("testTest_sibling"));
}

// A test folder ten thousand levels deep, checked with 256 descriptors at hand: its 3 MB at
// the bottom put the folder over its maximum, and it goes as the oldest.
TEST_F(MeasDataCheck, ATestFolderDeeperThanTheDescriptorLimitIsSizedAndRemoved)
{
    Lay({{"Test_new", 1 * MB, 200}});
    FolderChain chain(Tree.Path("test/Test_deep"), 10'000, 3 * MB);
    Tree.MTime("test/Test_deep", 100);

    // Not scoped, so the lowered limit also covers the removal on the timer event.
    ScopedDescriptorLimit limit(256);
    // 4 MB against limits of 1 and 2 gives an excess of 3 MB, which is exactly the size of
    // Test_deep, the oldest folder at time 100.
    Form->CheckFolder(Folder(), 1, 2);
    EXPECT_EQ(Form->Total(), 4 * MB);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Test_deep[3 MB]", "Test_new[1 MB]"}));
    EXPECT_TRUE(Form->Panel_Info->Visible());

    Clock.Advance(1000);
    EXPECT_FALSE(Has("Test_deep"));
    EXPECT_TRUE(Has("Test_new"));
    EXPECT_EQ(Form->Label_CurVal->Caption(), "1");
}

// Twelve hundred test folders of 1 MB, checked with 256 descriptors at hand, as a start may
// meet them under the usual limit of 1024: each is listed with its size, and the thousand
// oldest go, down to the minimum of 200 MB.
TEST_F(MeasDataCheck, MoreTestFoldersThanTheDescriptorLimitAreAllSizedAndTheOldestRemoved)
{
    constexpr int count = 1'200;
    MakeWideTree(Tree.Path("test"), count, "Test_", [](int) { return MB; });
    for (int i = 0; i < count; ++i)
        Tree.MTime("test/Test_" + std::to_string(i), 1'000 + i);

    ScopedDescriptorLimit limit(256);
    // 1,200 MB over a maximum of 1,000 leaves an excess of 1,000 MB over the 200 MB minimum, so
    // exactly Test_0 to Test_999 go.
    Form->CheckFolder(Folder(), 200, 1'000);
    EXPECT_EQ(Form->Total(), count * MB);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(lines.front(), "Test_0[1 MB]");
    EXPECT_EQ(lines.back(), "Test_1199[1 MB]");

    Clock.Advance(1000);
    int left = 0;
    for (int i = 0; i < count; ++i)
        left += Has("Test_" + std::to_string(i)) ? 1 : 0;
    EXPECT_EQ(left, 200);
    EXPECT_TRUE(Has("Test_1000"));
    EXPECT_FALSE(Has("Test_999"));
    EXPECT_EQ(Form->Label_CurVal->Caption(), "200");
}

}  // namespace
