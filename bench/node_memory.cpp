// Runs one directory search as the command line does and says what its result holds: the
// nodes and links, the bytes of the node store (nodes, children, paths) per node, and the
// process's peak resident memory. What is not the store at the peak is per distinct file
// (the reductions, the disk cache), not per node.
//
//   bench_node_memory DIR MASKS INCLUDES [JOBS] [plain]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/memory.h"
#include "scan/directory_search_source.h"
#include "scan/include_node.h"
#include "scan/node_store.h"
#include "scan/search_engine.h"
#include "scan/search_job.h"

namespace {

class CFinishListener : public CSearchListener {
public:
    void OnFileStarted(CIncludeNode*) override {}
    void OnRootFinished(CIncludeNode*) override {}
    void OnSearchFinished() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};

double PerNode(size_t bytes, size_t nodes) {
    return nodes == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(nodes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR MASKS INCLUDES [JOBS] [plain]\n", argv[0]);
        return 2;
    }
    const int jobs = argc > 4 ? std::atoi(argv[4]) : 1;
    const bool plain = argc > 5 && std::string(argv[5]) == "plain";
    const long startKb = platform::ProcessMemoryKb("VmRSS");
    CSearchJob job;
    CFinishListener listener;
    CDirectorySearchSource source;
    source.Setup(argv[1], argv[2], argv[3], true);
    job.SetSource(&source, plain ? PARSE_PLAIN : PARSE_MACROS);
    job.listener = &listener;
    job.jobs = jobs < 1 ? 1 : jobs;
    const auto start = std::chrono::steady_clock::now();
    {
        CSearchEngine engine(&job);
        if (engine.Start(1048576) != 0) {
            std::fprintf(stderr, "cannot start the search\n");
            return 1;
        }
        listener.Wait();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t links = 0;
    for (const CIncludeNode* node : job.allNodes) {
        links += node->children.size();
    }
    const size_t nodes = job.allNodes.size();
    const CNodeStore::CHeld held = job.allNodes.Held();
    const long peakKb = platform::ProcessMemoryKb("VmHWM");
    std::printf("%s mode, %d thread(s): %.3f s; %zu nodes, %zu links (%.2f a node)\n",
                plain ? "plain" : "macro", job.jobs, seconds, nodes, links, PerNode(links, nodes));
    std::printf(
        "store %zu B = %.1f B a node: nodes %.1f, children %.1f (filled %.1f), "
        "paths %.1f\n",
        held.Total(), PerNode(held.Total(), nodes), PerNode(held.nodes, nodes),
        PerNode(held.children, nodes), PerNode(held.childrenFilled, nodes),
        PerNode(held.paths, nodes));
    std::printf("peak RSS %.1f MB, start RSS %.1f MB, store %.1f MB\n", peakKb / 1024.0,
                startKb / 1024.0, static_cast<double>(held.Total()) / (1024.0 * 1024.0));
    return 0;
}
