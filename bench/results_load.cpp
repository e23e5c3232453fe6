// Loads one results file a few times and says what the load cost: its time, the heap the
// loaded tree holds once loading is over, and the process's peak resident memory beside its
// resident memory before the first load. The peak minus that start is what loading took at
// its highest; the tree alone is what must stay afterwards.
//
//   bench_results_load FILE [RUNS]
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "results/results_file.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double Mb(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "cannot stat %s\n", path.c_str());
        return 1;
    }
    const long startKb = platform::ProcessMemoryKb("VmRSS");
    double best = 0;
    size_t treeBytes = 0;
    size_t nodes = 0;
    size_t roots = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<CIncludeNode*> loadedRoots;
        CNodeStore allNodes;
        const size_t heapBefore = HeapInUse();
        auto start = std::chrono::steady_clock::now();
        if (!LoadResultsFile(path, loadedRoots, allNodes)) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? seconds : std::min(best, seconds);
        treeBytes = HeapInUse() - heapBefore;
        nodes = allNodes.size();
        roots = loadedRoots.size();
    }
    const long peakKb = platform::ProcessMemoryKb("VmHWM");
    std::printf("file %.1f MB, %zu top-level files, %zu nodes\n", Mb(info.st_size), roots, nodes);
    std::printf("load best of %d: %.3f s\n", runs, best);
    std::printf("tree heap after load: %.1f MB\n", Mb(treeBytes));
    std::printf("peak RSS %.1f MB - start RSS %.1f MB = %.1f MB; file + tree = %.1f MB\n",
                peakKb / 1024.0, startKb / 1024.0, (peakKb - startKb) / 1024.0,
                Mb(info.st_size + treeBytes));
    return 0;
}
