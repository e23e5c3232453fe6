// What the search's disk cache saves: whole directory searches (walk, every mask, every
// include) with each stat and listing answered once per search, beside the same search
// asking the disk every time, as it did before the cache. Counters give the calls that
// reached the disk; the masks are several, as users type them, so the listings per folder
// show.
//
// Trees: a generated one (20,000 headers in 200 modules, 400 sources, include directory
// include/), searched from its root with "*.c;*.cpp;*.h" recursively; and /usr/include with
// "*.h;*.hpp;*" recursively (every file a top-level file), plain mode.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/cached_disk.h"
#include "platform/case_folding.h"
#include "platform/disk_interface.h"
#include "scan/directory_search_source.h"
#include "scan/file_scanner.h"
#include "scan/generated_tree_testutil.h"
#include "scan/include_node.h"

namespace {

// Counts what reaches the real disk.
class CCountingDisk final : public platform::CDiskInterface {
public:
    platform::CFileStatus Stat(std::string_view path) override {
        ++stats;
        return platform::RealDisk().Stat(path);
    }
    bool ListDirectory(std::string_view path, std::vector<platform::CDiskEntry>& entries,
                       std::string& error, bool& missing) override {
        ++lists;
        return platform::RealDisk().ListDirectory(path, entries, error, missing);
    }
    std::unique_ptr<platform::CDiskFile> OpenFile(std::string_view path,
                                                  std::string& error) override {
        ++opens;
        return platform::RealDisk().OpenFile(path, error);
    }
    std::atomic<int64_t> stats{0};
    std::atomic<int64_t> lists{0};
    std::atomic<int64_t> opens{0};
};

// The search without the cache: every question goes to the disk, as before the cache.
class CUncachedDisk final : public platform::CCachedDisk {
public:
    using CCachedDisk::CCachedDisk;
    platform::CFileStatus Stat(std::string_view path) override { return Underlying().Stat(path); }
    std::shared_ptr<const platform::CDirectoryListing> List(std::string_view path) override {
        return Underlying().List(path);
    }
};

struct CSearchTree {
    std::string directories;
    std::string masks;
    std::string includes;
};

std::string GeneratedRoot() {
    static const std::string root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tm_disk_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return std::string();
        }
        WriteGeneratedTree(pattern, 200, 100, 400, 11);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(GeneratedRoot(), ignored);
        });
        return pattern;
    }();
    return root;
}

CSearchTree TreeFor(int64_t which) {
    if (which == 0) {
        const std::string root = GeneratedRoot();
        return {root, "*.c;*.cpp;*.h", root + "/include"};
    }
    return {"/usr/include", "*.h;*.hpp;*", ""};
}

void BM_DirectorySearch(benchmark::State& state) {
    const CSearchTree tree = TreeFor(state.range(0));
    const bool cached = state.range(1) != 0;
    state.SetLabel(std::string(state.range(0) == 0 ? "generated" : "/usr/include") +
                   (cached ? ", cached" : ", uncached"));
    int64_t roots = 0;
    CCountingDisk counting;
    for (auto _ : state) {
        counting.stats = 0;
        counting.lists = 0;
        counting.opens = 0;
        CSearchJob job;
        std::unique_ptr<platform::CCachedDisk> disk =
            cached ? std::make_unique<platform::CCachedDisk>(counting)
                   : std::make_unique<CUncachedDisk>(counting);
        CFileScanner scanner(&job, disk.get());
        CDirectorySearchSource source;
        source.Setup(tree.directories, tree.masks, tree.includes, true);
        source.Begin(nullptr, &scanner);
        std::string path;
        roots = 0;
        while (source.GetNextFile(path)) {
            (void)scanner.ScanRoot(path, &job.allNodes, nullptr);
            ++roots;
        }
        benchmark::DoNotOptimize(job.allNodes.size());
    }
    state.counters["roots"] = static_cast<double>(roots);
    state.counters["stats"] = static_cast<double>(counting.stats.load());
    state.counters["lists"] = static_cast<double>(counting.lists.load());
    state.counters["opens"] = static_cast<double>(counting.opens.load());
}

// The letter-case fallback on a miss: a folder listed once per search, then answered from
// the cached listing, beside listing it for every lookup.
void BM_CaseFallback(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    state.SetLabel(cached ? "cached" : "uncached");
    CCountingDisk counting;
    for (auto _ : state) {
        counting.lists = 0;
        std::unique_ptr<platform::CCachedDisk> disk =
            cached ? std::make_unique<platform::CCachedDisk>(counting)
                   : std::make_unique<CUncachedDisk>(counting);
        for (int i = 0; i < 1000; ++i) {
            std::string onDisk;
            const std::string path = "/USR/INCLUDE/Stdio" + std::to_string(i % 10) + ".H";
            benchmark::DoNotOptimize(cached ? disk->FindIgnoringCase(path, onDisk)
                                            : platform::FindPathIgnoringCase(*disk, path, onDisk));
        }
    }
    state.counters["lists"] = static_cast<double>(counting.lists.load());
}

}  // namespace

BENCHMARK(BM_DirectorySearch)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaseFallback)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
