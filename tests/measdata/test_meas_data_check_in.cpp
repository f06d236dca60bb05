// The check and the removal hold the GUI thread, so their checkpoints are all that lets the
// windows draw and a request to end stop them. Through the sort and the filling of the list
// they come as often as through the sizing; and a request to end (a signal) stops the work at
// the next one: nothing more is removed, the list is gone, no descriptor stays open, and a
// folder cut off half deleted goes at the next start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "measdata/MeasDataCheck.h"
#include "platform/lcl/EndSignals.h"
#include "platform/lcl/VirtualClock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempTree.h"

namespace {

// A widget set without windows that lets the test look at the work at every checkpoint.
struct WatchingWidgetSet : IWidgetSet {
    void Initialize() override {}
    std::unique_ptr<IControlView> CreateView(TControl&) override { return nullptr; }
    int ScreenWidth() override { return 1280; }
    int ScreenHeight() override { return 800; }
    void BusyCheckpoint() override
    {
        ++Checkpoints;
        if (OnCheckpoint)
            OnCheckpoint();
    }
    std::function<void()> OnCheckpoint;
    int Checkpoints = 0;
};

// The window on the virtual clock, checking in with a watching widget set.
struct WatchedWindow {
    VirtualClock Clock;
    ScopedScheduler UseClock{Clock};
    WatchingWidgetSet Set;
    ScopedWidgetSet UseSet{Set};
    TComponent Owner{nullptr};
    TForm_MeasDataCheck* Form = new TForm_MeasDataCheck(&Owner);
};

int OpenDescriptors()
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        static_cast<void>(e);
        ++n;
    }
    return n;
}

// The files anywhere below Folder.
std::size_t FilesIn(const std::string& Folder)
{
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        n += it->is_regular_file(ec) ? 1 : 0;
    return n;
}

// Whether this process holds a descriptor on the directory of device Dev and inode Ino.
bool HeldOpen(dev_t Dev, ino_t Ino)
{
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (fstat(std::stoi(e.path().filename().string()), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == Dev &&
            st.st_ino == Ino)
            return true;
    }
    return false;
}

// Test folders of 1 MB each in four files, with their modification times in a shuffled order so
// the sort has real work, and a folder outside "test/" that nothing may touch. The limits ask
// for the oldest four to go. The oldest keeps two of its files two folders down, in a/b, so
// the walk that sizes or removes it is cut off below its top.
struct CheckWork : ::testing::Test {
    static constexpr int kFolders = 3000;
    static constexpr int kFilesEach = 4;
    static constexpr std::int32_t kMinMB = kFolders - 4;
    static constexpr std::int32_t kMaxMB = kFolders - 2;

    void SetUp() override
    {
        std::vector<int> age(kFolders);
        std::iota(age.begin(), age.end(), 0);
        std::shuffle(age.begin(), age.end(), std::mt19937(22));
        OldestFirst.resize(kFolders);
        for (int i = 0; i < kFolders; ++i) {
            const std::string name = "Test_" + std::to_string(i);
            const int rank = age[static_cast<std::size_t>(i)];
            for (int f = 0; f < kFilesEach; ++f)
                Tree.File("test/" + name + (rank == 0 && f >= 2 ? "/a/b/f" : "/f") + std::to_string(f), 250'000);
            Tree.MTime("test/" + name, 1'000'000 + rank);
            OldestFirst[static_cast<std::size_t>(rank)] = name;
        }
        Tree.File("outside/keep.dat", 5'000'000);
        struct stat st {};
        ASSERT_EQ(stat((Folder(0) + "/a/b").c_str(), &st), 0);
        DeepDev = st.st_dev;
        DeepIno = st.st_ino;
    }

    std::string Folder(int Rank) const { return Tree.Path("test/") + OldestFirst[static_cast<std::size_t>(Rank)]; }
    int TestFoldersLeft() const
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(Tree.Path("test")))
            n += e.is_directory() ? 1 : 0;
        return n;
    }

    // Whether the walk is in the oldest folder's a/b.
    bool InDeepFolder() const { return HeldOpen(DeepDev, DeepIno); }

    TempTree Tree;
    std::vector<std::string> OldestFirst;
    dev_t DeepDev = 0;
    ino_t DeepIno = 0;
};

TEST_F(CheckWork, TheSortAndTheListFillCheckInAsOftenAsTheSizing)
{
    WatchedWindow w;
    TForm_MeasDataCheck* form = w.Form;
    int sorting = 0, longestFill = 0, lines = 0;
    w.Set.OnCheckpoint = [&] {
        const int now = form->Memo1->Lines().Count();
        if (now == 0 && form->List() && form->List()->size() == kFolders)
            ++sorting;
        longestFill = std::max(longestFill, now - lines);
        lines = now;
    };
    form->CheckFolder(Tree.Path("test/"), kMinMB, kMaxMB);
    ASSERT_EQ(form->Memo1->Lines().Count(), kFolders);

    // A sort of n shuffled entries makes about log2(n!) comparisons; one checkpoint in 256 of
    // them at the least, with room to spare.
    double comparisons = 0;
    for (int k = 2; k <= kFolders; ++k)
        comparisons += std::log2(k);
    EXPECT_GE(sorting, static_cast<int>(comparisons / 256 / 2)) << "checkpoints while the list was sorted";
    EXPECT_LE(longestFill, 1) << "lines added between two checkpoints";
}

// Where in the work the signal comes: at the At-th checkpoint that finds the work in Phase;
// Deleting is the age rank of the folder then being deleted, -1 while the check runs.
struct CutCase {
    const char* Name;
    std::function<bool(const CheckWork&, const TForm_MeasDataCheck&)> Phase;
    int At;
    int Deleting;
};

void PrintTo(const CutCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CutShort : public CheckWork, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, ARequestToEndStopsTheWorkAtTheNextCheckpointAndTheNextStartRemovesWhatIsLeft)
{
    const CutCase& c = GetParam();
    // A request stays for the rest of a process: the run that gets it is a child of its own.
    const auto status = testsupport::RunInChild([&]() -> int {
        WatchedWindow w;
        TForm_MeasDataCheck* form = w.Form;
        int inPhase = 0, after = -1;
        w.Set.OnCheckpoint = [&] {
            if (after >= 0)
                ++after;
            else if (c.Phase(*this, *form) && ++inPhase == c.At) {
                RequestEnd(SIGTERM);
                after = 0;
            }
        };
        const int descriptors = OpenDescriptors();
        form->CheckFolder(Tree.Path("test/"), kMinMB, kMaxMB);
        if (c.Deleting < 0 && form->List())
            return 3;
        // The window's first timer event: the removal.
        w.Clock.Advance(1000);
        if (after != 0)
            return after < 0 ? 2 : 10 + std::min(after, 100);
        if (form->List())
            return 3;
        return OpenDescriptors() == descriptors ? 0 : 4;
    });
    ASSERT_TRUE(status);
    ASSERT_EQ(*status, 0) << "2: no request made; 3: a list is left; 4: descriptors left open; "
                             "10 + n: n checkpoints reached the widget set after the request";

    EXPECT_TRUE(Tree.Exists("outside/keep.dat"));
    if (c.Deleting >= 0) {
        for (int rank = 0; rank < c.Deleting; ++rank)
            EXPECT_FALSE(std::filesystem::exists(Folder(rank))) << rank;
        const std::size_t half = FilesIn(Folder(c.Deleting));
        EXPECT_GT(half, 0u) << "the folder being deleted is gone";
        EXPECT_LT(half, static_cast<std::size_t>(kFilesEach)) << "the folder being deleted is whole";
        EXPECT_EQ(TestFoldersLeft(), kFolders - c.Deleting);
    } else {
        EXPECT_EQ(TestFoldersLeft(), kFolders) << "removed after the request";
    }

    // The next start, with no request, sizes and lists what is left, the folder cut off half
    // deleted too (its deletion made it the newest), and removes all that its limits ask for.
    VirtualClock clock;
    ScopedScheduler useClock(clock);
    TComponent owner(nullptr);
    auto* form = new TForm_MeasDataCheck(&owner);
    form->CheckFolder(Tree.Path("test/"), 0, 0);
    ASSERT_TRUE(form->List());
    EXPECT_EQ(form->List()->size(), static_cast<std::size_t>(TestFoldersLeft()));
    clock.Advance(1000);
    EXPECT_EQ(TestFoldersLeft(), 0);
    EXPECT_TRUE(Tree.Exists("outside/keep.dat"));
}

bool Sizing(const CheckWork&, const TForm_MeasDataCheck& F)
{
    return F.List() && F.List()->size() >= CheckWork::kFolders / 2;
}

bool Sorting(const CheckWork&, const TForm_MeasDataCheck& F)
{
    return F.List() && F.List()->size() == CheckWork::kFolders && F.Memo1->Lines().Count() == 0;
}

bool FillingTheList(const CheckWork&, const TForm_MeasDataCheck& F)
{
    return F.Memo1->Lines().Count() >= CheckWork::kFolders / 2;
}

// Sizing the oldest folder, in its a/b.
bool SizingTwoLevelsDown(const CheckWork& W, const TForm_MeasDataCheck& F)
{
    return F.List() && F.Memo1->Lines().Count() == 0 && W.InDeepFolder();
}

// Deleting the rank-th oldest folder, of which a file has gone.
bool InDeletion(const CheckWork& W, const TForm_MeasDataCheck& F, int Rank)
{
    return F.Label_FileNameVal->Caption() == W.Folder(Rank) && FilesIn(W.Folder(Rank)) < CheckWork::kFilesEach;
}

bool DeletingTheSecond(const CheckWork& W, const TForm_MeasDataCheck& F)
{
    return InDeletion(W, F, 1);
}

bool DeletingTheFirstTwoLevelsDown(const CheckWork& W, const TForm_MeasDataCheck& F)
{
    return InDeletion(W, F, 0) && W.InDeepFolder();
}

// The listing may give a few entries after the last test folder, "." and ".." among them: the
// sort is taken some checkpoints after the list is whole.
INSTANTIATE_TEST_SUITE_P(Phases, CutShort,
                         ::testing::Values(CutCase{"Sizing", &Sizing, 1, -1},
                                           CutCase{"SizingTwoLevelsDown", &SizingTwoLevelsDown, 1, -1},
                                           CutCase{"Sort", &Sorting, 10, -1},
                                           CutCase{"ListFill", &FillingTheList, 1, -1},
                                           CutCase{"Removal", &DeletingTheSecond, 1, 1},
                                           CutCase{"RemovalTwoLevelsDown", &DeletingTheFirstTwoLevelsDown, 1, 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
