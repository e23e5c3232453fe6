// Writing, parsing and loading results files of growing size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "results/results_file.h"
#include "results/xml_parser.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

// One top-level file over n headers; header i includes header i + 1 and header i / 2, so
// the file holds a chain with a repeat at every level.
struct CBenchGraph {
    // Makes 2n links in all. For n = 4: 0 includes 1 and itself, 1 includes 2 and 0, 2 includes 3
    // and 1, 3 includes only 1, and the root includes 0.
    explicit CBenchGraph(int n) {
        for (int i = 0; i < n; ++i) {
            nodes.push_back(store.Add("/usr/include/some/dir/header" + std::to_string(i) + ".h"));
            nodes.back()->lines = 100 + i;
        }
        CIncludeNode* root = store.Add("/src/main.cpp");
        for (int i = 0; i < n; ++i) {
            if (i + 1 < n) {
                store.AddChild(nodes[i], nodes[i + 1]);
            }
            store.AddChild(nodes[i], nodes[i / 2]);
        }
        store.AddChild(root, nodes[0]);
        // Added only after the links are made, so that an index in nodes is also the header's
        // number.
        nodes.push_back(root);
        roots.push_back(root);
    }
    CNodeStore store;
    std::vector<CIncludeNode*> nodes;
    std::vector<CIncludeNode*> roots;
};

void BM_FormatResults(benchmark::State& state) {
    CBenchGraph graph(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = FormatResults(graph.roots);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_FormatResults)->Arg(100)->Arg(1000)->Arg(10000);

void BM_ParseXmlText(benchmark::State& state) {
    CBenchGraph graph(static_cast<int>(state.range(0)));
    const std::string text = FormatResults(graph.roots);
    for (auto _ : state) {
        // The parser takes a writable buffer, so each iteration gives it a fresh copy and leaves
        // text intact. The copying is timed too.
        std::string copy = text;
        std::unique_ptr<XmlNode> document = NewXmlNode(XML_DOCUMENT);
        document->parent = document.get();
        ParseXmlText(copy.data(), document.get(), 4);
        // Freed inside the loop, so the trees do not pile up in memory; the time covers both
        // parsing and freeing.
        FreeXmlTree(std::move(document));
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseXmlText)->Arg(100)->Arg(1000)->Arg(10000);

void BM_LoadResultsFile(benchmark::State& state) {
    CBenchGraph graph(static_cast<int>(state.range(0)));
    // An array rather than a pointer to a literal, because mkstemp writes the chosen name over the
    // X's. Only the name is wanted, so the descriptor is closed at once.
    char path[] = "/tmp/results_bench_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    if (!SaveResultsFile(path, graph.roots)) {
        state.SkipWithError("cannot save the results file");
        return;
    }
    for (auto _ : state) {
        // Roots and store are new in every iteration, so each load starts empty; destroying them
        // is timed as well.
        std::vector<CIncludeNode*> roots;
        CNodeStore allNodes;
        if (!LoadResultsFile(path, roots, allNodes)) {
            state.SkipWithError("cannot load the results file");
            break;
        }
    }
    // Also reached after a failed load, since that only breaks out of the loop.
    unlink(path);
}
BENCHMARK(BM_LoadResultsFile)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
