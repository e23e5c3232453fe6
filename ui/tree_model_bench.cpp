// The results tree over a result of 1,000,000 rows: 10,000 top-level files, each including 99
// of 1,000 shared headers (one in ten not found). Reports the time to fill the model (also
// while measuring every row's width, as the view has it do), to toggle each filter, to apply a
// path filter, to sort the top level, to page through it in a tree view, and the model's bytes
// per row.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTreeView>
#include <string>
#include <vector>

#include "scan/include_node.h"
#include "scan/node_store.h"
#include "ui/results_tree_model.h"

namespace {

constexpr int kRoots = 10000;
constexpr int kHeaders = 1000;
constexpr int kIncludesPerRoot = 99;

struct CBigResult {
    CNodeStore nodes;
    std::vector<CIncludeNode*> roots;
};

const CBigResult& BigResult() {
    static const CBigResult* result = [] {
        auto* r = new CBigResult;
        std::vector<CIncludeNode*> headers;
        for (int h = 0; h < kHeaders; ++h) {
            headers.push_back(
                r->nodes.Add("/usr/include/project/sub/header" + std::to_string(h) + ".h"));
            headers.back()->notFound = h % 10 == 0;
        }
        for (int i = 0; i < kRoots; ++i) {
            CIncludeNode* root = r->nodes.Add("/home/user/src/file" + std::to_string(i) + ".c");
            for (int k = 0; k < kIncludesPerRoot; ++k) {
                r->nodes.AddChild(root, headers[(i * 7 + k * 13) % kHeaders]);
            }
            r->roots.push_back(root);
        }
        return r;
    }();
    return *result;
}

void SetRowCounters(benchmark::State& state, const CResultsTreeModel& model) {
    state.counters["rows"] = static_cast<double>(model.TotalRows());
    state.counters["bytes_per_row"] =
        static_cast<double>(model.MemoryBytes()) / static_cast<double>(model.TotalRows());
}

void BM_FillAtOnce(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    for (auto _ : state) {
        model.RebuildTree(result.roots);
    }
    SetRowCounters(state, model);
}
BENCHMARK(BM_FillAtOnce)->Unit(benchmark::kMillisecond);

void BM_FillMeasuringWidths(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.SetLabelMetrics(QFontMetrics(QApplication::font()), 20);
    for (auto _ : state) {
        model.RebuildTree(result.roots);
    }
    state.counters["widest"] = model.WidestRow();
}
BENCHMARK(BM_FillMeasuringWidths)->Unit(benchmark::kMillisecond);

void BM_PathFilter(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.SetPathFilter("header7");
    for (auto _ : state) {
        model.RebuildTree(result.roots);
    }
    state.counters["rows"] = static_cast<double>(model.TotalRows());
}
BENCHMARK(BM_PathFilter)->Unit(benchmark::kMillisecond);

void BM_SortByTotalLines(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.RebuildTree(result.roots);
    model.SetGraph(result.roots);
    bool down = true;
    for (auto _ : state) {
        model.sort(CResultsTreeModel::kColumnTotalLines,
                   down ? Qt::DescendingOrder : Qt::AscendingOrder);
        down = !down;
    }
}
BENCHMARK(BM_SortByTotalLines)->Unit(benchmark::kMillisecond);

// As during a search: one top-level row at a time.
void BM_FillRootByRoot(benchmark::State& state) {
    const CBigResult& result = BigResult();
    for (auto _ : state) {
        CResultsTreeModel model;
        for (CIncludeNode* root : result.roots) {
            model.AddNodeToTree(root);
        }
        benchmark::DoNotOptimize(model.TotalRows());
        state.PauseTiming();
        SetRowCounters(state, model);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillRootByRoot)->Unit(benchmark::kMillisecond);

void BM_ToggleUnfoundOnly(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.RebuildTree(result.roots);
    for (auto _ : state) {
        model.SetUnfoundOnly(!model.UnfoundOnly());
        model.RebuildTree(result.roots);
    }
}
BENCHMARK(BM_ToggleUnfoundOnly)->Unit(benchmark::kMillisecond);

void BM_ToggleFileNamesOnly(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.RebuildTree(result.roots);
    for (auto _ : state) {
        model.SetFileNamesOnly(!model.FileNamesOnly());
        model.RebuildTree(result.roots);
    }
}
BENCHMARK(BM_ToggleFileNamesOnly)->Unit(benchmark::kMillisecond);

// One page of a fully expanded view, repainted at a new scroll position each time.
void BM_ScrollExpandedView(benchmark::State& state) {
    const CBigResult& result = BigResult();
    CResultsTreeModel model;
    model.RebuildTree(result.roots);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    view.expandAll();
    QScrollBar* bar = view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 7919) % (bar->maximum() + 1));
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollExpandedView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
