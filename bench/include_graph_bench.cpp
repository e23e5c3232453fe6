// The include graph answers and output formats on a result of about a million tree rows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "results/graph_formats.h"
#include "scan/include_graph.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

// Headers in modules of 100: each includes two earlier headers of its module and the first
// header of the module before it (except at every tenth module), so reach stays local as in
// real code; one module in seven closes a cycle through its first two headers. Sources
// include ten headers at random; one include in fifty is not found.
class CBenchResult {
public:
    // Headers come first, then their links, then the sources, so each link finds its target
    // already in the vector. The seed is fixed and the sources draw last, so a result with fewer
    // sources has the same headers and the same leading sources; BM_Diff relies on this.
    explicit CBenchResult(int sources) {
        constexpr int kModules = 200;
        constexpr int kModuleSize = 100;
        std::mt19937 random(12345);
        std::vector<CIncludeNode*> headers;
        for (int module = 0; module < kModules; ++module) {
            for (int i = 0; i < kModuleSize; ++i) {
                headers.push_back(Add("/usr/include/lib" + std::to_string(module) + "/header" +
                                      std::to_string(i) + ".h"));
                // Between 20 and 419 lines a header, so that the cost rankings have different
                // sizes to sort.
                headers.back()->lines = 20 + static_cast<int>(random() % 400);
            }
        }
        for (int module = 0; module < kModules; ++module) {
            const int base = module * kModuleSize;
            for (int i = 0; i < kModuleSize; ++i) {
                CIncludeNode* header = headers[static_cast<size_t>(base + i)];
                // The tenth-module test also keeps module 0 out, where base - kModuleSize would be
                // negative. In module 3, header 300 links to header 200.
                if (i == 0 && module % 10 != 0) {
                    m_nodes.AddChild(header, headers[static_cast<size_t>(base - kModuleSize)]);
                }
                // The first header has no earlier one, and random() % i would divide by zero
                // there. Header 5 of module 2 picks twice from 200 to 204 and may pick the same
                // one both times.
                for (int k = 0; k < 2 && i > 0; ++k) {
                    m_nodes.AddChild(header, headers[static_cast<size_t>(base + random() % i)]);
                }
                // About 400 of the 20,000 headers get a missing include, from only 300 names, so
                // some names are expected to come up more than once.
                if (random() % 50 == 0) {
                    m_nodes.AddChild(header,
                                     Unfound("missing" + std::to_string(random() % 300) + ".h"));
                }
            }
            // Header 1 can only have picked header 0, so this link back makes a cycle of exactly
            // two files. It happens in 29 modules: 0, 7, 14 and so on up to 196.
            if (module % 7 == 0) {
                m_nodes.AddChild(headers[static_cast<size_t>(base)],
                                 headers[static_cast<size_t>(base + 1)]);
            }
        }
        for (int s = 0; s < sources; ++s) {
            CIncludeNode* source = Add("/src/app/file" + std::to_string(s) + ".cpp");
            source->lines = 300;
            for (int k = 0; k < 10; ++k) {
                m_nodes.AddChild(source, headers[random() % headers.size()]);
            }
            roots.push_back(source);
        }
    }

    // The rows of the results tree: every node once per top-level file, plus its repeats.
    size_t Rows() const {
        // A node counts each time it is popped, but its children are pushed only the first time
        // under a root, which also ends the walk on cycles. A root including A and B, which both
        // include C, gives five rows: root, A, B and C twice.
        size_t rows = 0;
        std::unordered_set<const CIncludeNode*> shown;
        std::vector<const CIncludeNode*> pending;
        for (const CIncludeNode* root : roots) {
            shown.clear();
            pending.assign(1, root);
            while (!pending.empty()) {
                const CIncludeNode* node = pending.back();
                pending.pop_back();
                ++rows;
                if (shown.insert(node).second) {
                    pending.insert(pending.end(), node->children.begin(), node->children.end());
                }
            }
        }
        return rows;
    }

    // These point to nodes made by m_nodes, so they are for use only while this result exists.
    std::vector<CIncludeNode*> roots;

private:
    CIncludeNode* Add(std::string path) { return m_nodes.Add(path); }
    CIncludeNode* Unfound(std::string name) {
        CIncludeNode* node = Add(std::move(name));
        node->notFound = true;
        return node;
    }
    CNodeStore m_nodes;
};

constexpr int kSources = 3200;

const CBenchResult& Result() {
    static const CBenchResult result(kSources);
    return result;
}

// Calls Result() while constructing, so the result is complete before the graph and is destroyed
// after it.
const CIncludeGraph& Graph() {
    static const CIncludeGraph graph(Result().roots);
    return graph;
}

// Builds the shared result and its graph before a benchmark's timed loop.
void Prepare() {
    (void)Result();
    (void)Graph();
}

// Called after the timed loop; the count is made once and kept, as walking the whole tree is slow
// and the shared result does not change.
void Rows(benchmark::State& state) {
    static const size_t rows = Result().Rows();
    state.counters["rows"] = static_cast<double>(rows);
}

// Prepare() makes the result beforehand, so the loop times only building a graph and destroying
// it.
void BM_BuildGraph(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        CIncludeGraph graph(Result().roots);
        benchmark::DoNotOptimize(graph.FileCount());
    }
    Rows(state);
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

// One header0.h exists in each of the 200 modules. Finding the matches is timed together with the
// answer, here and in BM_WhyIncluded.
void BM_IncludedBy(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        benchmark::DoNotOptimize(IncludersOf(Graph(), MatchingFiles(Graph(), "header0.h")));
    }
    Rows(state);
}
BENCHMARK(BM_IncludedBy)->Unit(benchmark::kMillisecond);

void BM_WhyIncluded(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WhyIncluded(Graph(), MatchingFiles(Graph(), "header0.h")));
    }
    Rows(state);
}
BENCHMARK(BM_WhyIncluded)->Unit(benchmark::kMillisecond);

// The costs are computed once per iteration and serve both rankings, so the figure is the sum of
// the three calls.
void BM_Cost(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        const std::vector<CFileCost> costs = ComputeCosts(Graph());
        benchmark::DoNotOptimize(LargestTotals(Graph(), costs, 20));
        benchmark::DoNotOptimize(HeaviestHeaders(Graph(), costs, 20));
    }
    Rows(state);
}
BENCHMARK(BM_Cost)->Unit(benchmark::kMillisecond);

// The worst case for the cost: a chain, where every file reaches every file after it.
void BM_CostOfAChain(benchmark::State& state) {
    // With 10,000 files there are about 50 million pairs of a file and one it reaches; with
    // 100,000, about 5 billion. Time growing a hundredfold between the two sizes would mean the
    // work follows the pairs.
    const size_t length = static_cast<size_t>(state.range(0));
    CNodeStore store;
    std::vector<CIncludeNode*> nodes;
    for (size_t i = 0; i < length; ++i) {
        nodes.push_back(store.Add("/inc/h" + std::to_string(i) + ".h"));
        nodes.back()->lines = 10;
        if (i > 0) {
            store.AddChild(nodes[i - 1], nodes[i]);
        }
    }
    // The first file alone is enough as the root, since the chain leads from it to all the others.
    const CIncludeGraph graph({nodes.front()});
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeCosts(graph));
    }
}
BENCHMARK(BM_CostOfAChain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Cycles(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindCycles(Graph()));
    }
    Rows(state);
}
BENCHMARK(BM_Cycles)->Unit(benchmark::kMillisecond);

void BM_Problems(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindProblems(Graph(), {}));
    }
    Rows(state);
}
BENCHMARK(BM_Problems)->Unit(benchmark::kMillisecond);

void BM_Diff(benchmark::State& state) {
    Prepare();
    // Lacks only the last ten sources of the shared result. Static, because the library may call
    // this function several times while it settles the number of iterations.
    static const CBenchResult before(kSources - 10);
    static const CIncludeGraph beforeGraph(before.roots);  // built before the loop as well
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDiff(CompareResults(Graph(), beforeGraph)));
    }
    Rows(state);
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

void BM_Format(benchmark::State& state) {
    Prepare();
    const int format = static_cast<int>(state.range(0));
    // The order must match the cases of the switch below and the range 0 to 3 registered for this
    // benchmark.
    static const char* const kNames[] = {"json", "dot", "make", "tree"};
    state.SetLabel(kNames[format]);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        // JSON and DOT need a graph, and building it is part of their time; make and tree output
        // work straight from the roots.
        switch (format) {
            case 0:
                text = FormatJson(CIncludeGraph(Result().roots));
                break;
            case 1:
                text = FormatDot(CIncludeGraph(Result().roots));
                break;
            case 2:
                text = FormatMake(Result().roots);
                break;
            default:
                text = FormatTree(Result().roots);
                break;
        }
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // The input never changes, so the size of the last text stands for every iteration.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    Rows(state);
}
BENCHMARK(BM_Format)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
