// The measuring-data check on the real GTK widget set (under the display in $DISPLAY): the time
// of CheckFolder and of removing the oldest half, with 1,000 and 10,000 test folders, and
// 100,000 when BRISOLEX_BENCH_100K is set. Each time includes the flush into GTK and the events
// GTK handles after it. Beside each case: `du -sb` on the same tree. Goal: growth linear, ten
// times the folders at most fifteen times the time. The trees lie in /dev/shm where there is
// one, so that the disk of a busy machine does not drown what the check itself costs.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/DuSb.h"
#include "measdata/MeasDataCheck.h"
#include "platform/lcl/Exceptions.h"
#include "platform/lcl/Forms.h"
#include "platform/lcl/gui/GtkWidgetSet.h"
#include "tests/support/TempTree.h"

namespace {

// One megabyte a folder, so the limits in MB count folders.
constexpr std::int64_t kFolderBytes = 1'000'000;

// In memory where the system has one, so a busy disk does not drown the check's own cost.
std::string ScratchBase()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : TempTree::DefaultBase();
}

class MeasDataTree {
public:
    explicit MeasDataTree(int Folders) : FFolders(Folders), FRoot(FDir.Root() + "/test/")
    {
        std::filesystem::create_directory(FRoot);
        Make(0, Folders);
    }
    const std::string& Root() const { return FRoot; }
    int Folders() const { return FFolders; }

    // Puts folders First to Last - 1 back, as the removal finds them: older with the number.
    void Make(int First, int Last) const
    {
        for (int i = First; i < Last; ++i) {
            const std::string dir = FRoot + Name(i);
            if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot make " + dir);
            const std::string file = dir + "/values.dat";
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // Sparse: building the tree writes no data.
            if (fd < 0 || ftruncate(fd, kFolderBytes) != 0)
                throw std::runtime_error("cannot make " + file);
            close(fd);
            timespec times[2] = {{1'000'000'000 + i, 0}, {1'000'000'000 + i, 0}};
            utimensat(AT_FDCWD, dir.c_str(), times, 0);
        }
    }

private:
    static std::string Name(int I)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Test_%06d", I);
        return name;
    }

    TempTree FDir{ScratchBase()};
    int FFolders;
    std::string FRoot;
};

std::unique_ptr<MeasDataTree>& TreeSlot()
{
    static std::unique_ptr<MeasDataTree> tree;
    return tree;
}

// One tree at a time: the large one would not fit beside the others on a small disk.
const MeasDataTree& Tree(int Folders)
{
    auto& tree = TreeSlot();
    if (!tree || tree->Folders() != Folders) {
        tree.reset();
        tree = std::make_unique<MeasDataTree>(Folders);
    }
    return *tree;
}

double DuSeconds(const std::string& Root)
{
    const auto start = std::chrono::steady_clock::now();
    RunDuSb(Root);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool GtkReady(benchmark::State& State)
{
    UseGtkWidgetSet();
    try {
        Application->Initialize();
    } catch (const Exception& e) {
        State.SkipWithError(e.Message().c_str());
        return false;
    }
    return true;
}

// What the window leaves to the event loop: the flush into GTK, then GTK's layout and drawing.
void Settle()
{
    FlushGtkMirror();
    gdk_flush();
    Application->ProcessMessages();
}

// The window without its timer: its first event would run the removal on its own.
std::unique_ptr<TForm_MeasDataCheck> MakeForm()
{
    auto form = std::make_unique<TForm_MeasDataCheck>(nullptr);
    form->Timer1->SetEnabled(false);
    Settle();
    return form;
}

bool Large(benchmark::State& State)
{
    if (State.range(0) < 100'000 || std::getenv("BRISOLEX_BENCH_100K"))
        return false;
    State.SkipWithError("set BRISOLEX_BENCH_100K=1 for 100,000 folders");
    return true;
}

void BM_CheckFolder(benchmark::State& State)
{
    if (Large(State) || !GtkReady(State))
        return;
    const MeasDataTree& tree = Tree(static_cast<int>(State.range(0)));
    for (auto _ : State) {
        State.PauseTiming();
        auto form = MakeForm();
        State.ResumeTiming();
        // Limits above the total: nothing is armed for removal.
        form->CheckFolder(tree.Root(), 0, tree.Folders() + 1);
        Settle();
        State.PauseTiming();
        if (form->Memo1->Lines().Count() != tree.Folders())
            State.SkipWithError("the memo does not list every folder");
        form.reset();
        Settle();
        State.ResumeTiming();
    }
    State.counters["folders"] = static_cast<double>(tree.Folders());
    State.counters["du_ms"] = 1000 * DuSeconds(tree.Root());
}

void BM_RemoveOldestHalf(benchmark::State& State)
{
    if (Large(State) || !GtkReady(State))
        return;
    const MeasDataTree& tree = Tree(static_cast<int>(State.range(0)));
    const int half = tree.Folders() / 2;
    for (auto _ : State) {
        State.PauseTiming();
        auto form = MakeForm();
        // Over a maximum one below the total, down to a minimum of half of it.
        form->CheckFolder(tree.Root(), tree.Folders() - half, tree.Folders() - 1);
        Settle();
        State.ResumeTiming();
        form->RemoveOldest();
        Settle();
        State.PauseTiming();
        if (form->Memo1->Lines().Count() != tree.Folders() - half)
            State.SkipWithError("the removal left the wrong number of lines");
        form.reset();
        Settle();
        tree.Make(0, half);
        State.ResumeTiming();
    }
    State.counters["folders"] = static_cast<double>(tree.Folders());
    State.counters["du_ms"] = 1000 * DuSeconds(tree.Root());
}

// Each size in turn, so that every tree is built once; few rounds for the large ones, since
// each removal round rebuilds half of its tree.
BENCHMARK(BM_CheckFolder)->Arg(1'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveOldestHalf)->Arg(1'000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckFolder)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveOldestHalf)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckFolder)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemoveOldestHalf)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
