// Sizing a measuring-data folder of 100,000 files in 1,000 test folders, beside `du -sb` on the
// same tree in the same run. The tree is built once in a temporary directory; every round times
// both on the warm cache, so the ratio compares like with like. Goal: within 1.5 times du.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/DuSb.h"
#include "measdata/FolderScan.h"
#include "tests/support/TempTree.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

class MeasDataTree {
public:
    MeasDataTree() : FRoot(FDir.Root() + "/")
    {
        char name[64];
        for (int d = 0; d < kFolders; ++d) {
            std::snprintf(name, sizeof name, "Test_%04d", d);
            const std::string dir = FRoot + name;
            std::filesystem::create_directory(dir);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::snprintf(name, sizeof name, "/values_%03d.dat", f);
                int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                // Sizes vary, but the files are sparse: building the tree writes no data.
                if (fd < 0 || ftruncate(fd, 1000 + 37 * f + d) != 0)
                    throw std::runtime_error("cannot build the tree");
                close(fd);
            }
        }
    }
    const std::string& Root() const { return FRoot; }

private:
    TempTree FDir;
    std::string FRoot;
};

MeasDataTree& Tree()
{
    static MeasDataTree tree;
    return tree;
}

std::int64_t Scan()
{
    TFileDetailsList list;
    std::int64_t total = ScanFolderTree(&list, Tree().Root() + "*Test*");
    if (list.size() != kFolders)
        throw std::runtime_error("scan listed the wrong number of folders");
    return total;
}

void RunDu()
{
    RunDuSb(Tree().Root());
}

template <typename F>
double SecondsOf(F&& f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScanFolder(benchmark::State& state)
{
    Tree();
    for (auto _ : state)
        benchmark::DoNotOptimize(Scan());
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuSb(benchmark::State& state)
{
    Tree();
    for (auto _ : state)
        RunDu();
}
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn in every round; the counters give the mean time of each and their ratio.
void BM_ScanFolderVsDu(benchmark::State& state)
{
    Tree();
    double scan = 0, du = 0;
    for (auto _ : state) {
        scan += SecondsOf([] { benchmark::DoNotOptimize(Scan()); });
        du += SecondsOf(RunDu);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = 1000 * scan / n;
    state.counters["du_ms"] = 1000 * du / n;
    state.counters["scan_per_du"] = scan / du;
}
BENCHMARK(BM_ScanFolderVsDu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
