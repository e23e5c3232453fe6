/*
 * Builds small include graphs from one-line texts, lets the tree model turn them into rows and
 * compares a text dump of those rows with the expected one. CGraph parses the text into nodes;
 * Dump prints labels and icons, DumpFigures the numeric columns. Flags and filters are set before
 * the build they are meant for, because they do not alter existing rows. Nodes are declared before
 * the models that point at them, so they outlive the rows. Several tests also run under Qt's model
 * tester.
 */
#include "ui/results_tree_model.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>

#include <map>
#include <string>
#include <vector>

#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

// A small result graph written as "a.c: b.h c.h; c.h: b.h"; names ending in '?' are not found.
class CGraph {
public:
    // The last piece has no semicolon, so its end becomes the text size, and stepping one past
    // that ends the loop. Blank pieces are dropped by AddLine.
    explicit CGraph(const std::string& text) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(';', pos);
            if (end == std::string::npos) {
                end = text.size();
            }
            AddLine(text.substr(pos, end - pos));
            pos = end + 1;
        }
    }
    // An unknown name gets a new node without includes. The root "C:x.h" comes about this way: the
    // line parser splits that text at its colon into parent C and child x.h, so the root row has
    // no children.
    CIncludeNode* operator[](const std::string& name) { return Node(name); }

private:
    // The question mark is stripped before the lookup, so "m.h?" and "m.h" share one node. The
    // mark sticks: a later plain mention does not make the node found again.
    CIncludeNode* Node(std::string name) {
        const bool missing = !name.empty() && name.back() == '?';
        if (missing) {
            name.pop_back();
        }
        auto it = m_nodes.find(name);
        if (it == m_nodes.end()) {
            it = m_nodes.emplace(name, m_store.Add(name)).first;
        }
        if (missing) {
            it->second->notFound = true;
        }
        return it->second;
    }
    static std::vector<std::string> Words(const std::string& text) {
        std::vector<std::string> words;
        size_t pos = 0;
        while ((pos = text.find_first_not_of(' ', pos)) != std::string::npos) {
            const size_t end = text.find(' ', pos);
            // For the last word end is npos; substr clamps the length, and the next search starts
            // past the text and ends the loop.
            words.push_back(text.substr(pos, end - pos));
            pos = end;
        }
        return words;
    }
    // Only the first word before the colon is the parent. Without a colon the line just creates
    // its node, and a child named twice is added twice, which the figures test needs.
    void AddLine(const std::string& line) {
        const size_t colon = line.find(':');
        const std::vector<std::string> head = Words(line.substr(0, colon));
        if (head.empty()) {
            return;
        }
        CIncludeNode* parent = Node(head[0]);
        if (colon == std::string::npos) {
            return;
        }
        for (const std::string& child : Words(line.substr(colon + 1))) {
            m_store.AddChild(parent, Node(child));
        }
    }
    CNodeStore m_store;
    std::map<std::string, CIncludeNode*> m_nodes;
};

// Every row as "indent label icon", depth first.
void DumpRows(const CResultsTreeModel& model, const QModelIndex& parent, int depth,
              std::string& out) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out += std::string(2 * depth, ' ') + model.data(index).toString().toStdString() + " " +
               std::to_string(model.IconAt(index)) + "\n";
        DumpRows(model, index, depth + 1, out);
    }
}

std::string Dump(const CResultsTreeModel& model) {
    std::string out;
    DumpRows(model, QModelIndex(), 0, out);
    return out;
}

struct FillCase {
    const char* name;
    const char* graph;
    std::vector<const char*> roots;
    bool unfoundOnly;
    bool fileNamesOnly;
    const char* expected;
};

TEST(ResultsTreeModelTest, FillsEachTopLevelFileWithItsOwnRecordOfShownNodes) {
    // In the first case b.h appears in full under a.c, with d.h below it. c.h includes it again,
    // so there it is a leaf with icon 1, and a.c takes icon 1 while c.h stays 0. With two roots
    // b.h is full under each, because the record starts afresh. Self-includes and unfound files
    // leave the root at 0. In the last case the walk ends when p.h comes up a second time.
    const FillCase cases[] = {
        {"a repeat below a root marks the root",
         "a.c: b.h c.h; b.h: d.h; c.h: b.h",
         {"a.c"},
         false,
         false,
         "a.c 1\n  b.h 0\n    d.h 0\n  c.h 0\n    b.h 1\n"},
        {"two roots both show a shared header in full",
         "a.c: b.h; x.c: b.h; b.h: d.h",
         {"a.c", "x.c"},
         false,
         false,
         "a.c 0\n  b.h 0\n    d.h 0\nx.c 0\n  b.h 0\n    d.h 0\n"},
        {"a self-include is a leaf of its own",
         "x.h: x.h y.h",
         {"x.h"},
         false,
         false,
         "x.h 0\n  x.h 3\n  y.h 0\n"},
        {"a cycle ends at the repeat",
         "a.c: b.h; b.h: a.c",
         {"a.c"},
         false,
         false,
         "a.c 1\n  b.h 0\n    a.c 1\n"},
        {"unfound files show every time",
         "a.c: m.h? b.h; b.h: m.h?",
         {"a.c"},
         false,
         false,
         "a.c 0\n  m.h 2\n  b.h 0\n    m.h 2\n"},
        {"unfound only keeps direct unfound includes",
         "a.c: m.h? b.h; b.h: n.h?; z.c: b.h",
         {"a.c", "z.c"},
         true,
         false,
         "a.c 0\n  m.h 2\nz.c 0\n"},
        {"file names only drops directories",
         "/src/a.c: sys/types.h? /inc/b.h; C:x.h",
         {"/src/a.c", "C:x.h"},
         false,
         true,
         "a.c 0\n  types.h 2\n  b.h 0\nx.h 0\n"},
        {"unfound entries that include each other stay finite",
         "a.c: p.h?; p.h?: q.h?; q.h?: p.h?",
         {"a.c"},
         false,
         false,
         "a.c 0\n  p.h 2\n    q.h 2\n      p.h 2\n"},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph graph(c.graph);
        std::vector<CIncludeNode*> roots;
        for (const char* root : c.roots) {
            roots.push_back(graph[root]);
        }
        CResultsTreeModel model;
        // Declared after the model, so it is destroyed first. In fatal mode an inconsistent index,
        // count or signal aborts the run instead of just failing the case.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.SetUnfoundOnly(c.unfoundOnly);
        model.SetFileNamesOnly(c.fileNamesOnly);
        model.RebuildTree(roots);
        const std::string expected = c.expected;
        EXPECT_EQ(Dump(model), expected);

        // Growing one root at a time gives the same tree.
        CResultsTreeModel grown;
        QAbstractItemModelTester grownTester(&grown,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        grown.SetUnfoundOnly(c.unfoundOnly);
        grown.SetFileNamesOnly(c.fileNamesOnly);
        for (CIncludeNode* root : roots) {
            grown.AddNodeToTree(root);
        }
        EXPECT_EQ(Dump(grown), expected);
    }
}

TEST(ResultsTreeModelTest, NeverTouchesVisitedMarks) {
    CGraph graph("a.c: b.h c.h; c.h: b.h");
    // b.h is reached twice, below a.c and below c.h. Presetting its mark catches a walk that
    // clears marks when done, while the two unset ones catch a walk that leaves them set.
    graph["b.h"]->visited = true;
    CResultsTreeModel model;
    model.AddNodeToTree(graph["a.c"]);
    EXPECT_TRUE(graph["b.h"]->visited);
    EXPECT_FALSE(graph["a.c"]->visited);
    EXPECT_FALSE(graph["c.h"]->visited);
}

TEST(ResultsTreeModelTest, FindNextWalksDownwardsWithoutWrapping) {
    CGraph graph("/p/a.c: /p/inc/b.h /q/c.h; /p/x.c: /q/c.h");
    CResultsTreeModel model;
    model.SetFileNamesOnly(true);
    model.RebuildTree({graph["/p/a.c"], graph["/p/x.c"]});
    auto label = [&](const QModelIndex& index) {
        return index.isValid() ? model.data(index).toString().toStdString() : std::string("-");
    };
    // Nothing selected: the first row itself counts.
    EXPECT_EQ(label(model.FindNext(QModelIndex(), "a.c")), "a.c");
    // Directory parts match even when only file names show; the start row is skipped.
    const QModelIndex first = model.FindNext(QModelIndex(), "/q/");
    EXPECT_EQ(label(first), "c.h");
    const QModelIndex second = model.FindNext(first, "/q/");
    EXPECT_EQ(label(second), "c.h");
    EXPECT_EQ(label(second.parent()), "x.c");
    EXPECT_EQ(label(model.FindNext(second, "/q/")), "-");
    // Letter case matters.
    EXPECT_EQ(label(model.FindNext(QModelIndex(), "A.C")), "-");
}

TEST(ResultsTreeModelTest, DeepChainDoesNotExhaustTheStack) {
    // A walk that called itself for each level would need 100000 nested calls here. Each file
    // includes just the next one, so nothing repeats and there are as many rows as nodes.
    constexpr int kDepth = 100000;
    CNodeStore store;
    std::vector<CIncludeNode*> nodes;
    for (int i = 0; i < kDepth; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".h";
        nodes.push_back(store.Add(name));
        if (i > 0) {
            store.AddChild(nodes[i - 1], nodes[i]);
        }
    }
    CResultsTreeModel model;
    model.AddNodeToTree(nodes[0]);
    EXPECT_EQ(model.TotalRows(), static_cast<size_t>(kDepth));
    const QModelIndex last = model.FindNext(QModelIndex(), "f99999.h");
    ASSERT_TRUE(last.isValid());
    // Counts ancestors in a loop, since Dump would recurse once per level. The last row has 99999
    // of them, f0.h to f99998.h.
    int depth = 0;
    for (QModelIndex up = last.parent(); up.isValid(); up = up.parent()) {
        ++depth;
    }
    EXPECT_EQ(depth, kDepth - 1);
}

TEST(ResultsTreeModelTest, ClearForgetsEveryNode) {
    CGraph graph("a.c: b.h");
    CResultsTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.AddNodeToTree(graph["a.c"]);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.TotalRows(), 0u);
    EXPECT_FALSE(model.FindNext(QModelIndex(), "a").isValid());
}

// Each row as "indent label lines includes total includedBy", empty figures as '-'.
std::string DumpFigures(const CResultsTreeModel& model, const QModelIndex& parent = {},
                        int depth = 0) {
    std::string out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        out.append(2 * depth, ' ');
        out += model.data(index).toString().toStdString();
        // Starts at 1 because the name is printed already. An invalid variant becomes a dash,
        // which keeps a missing figure apart from a real 0.
        for (int column = 1; column < CResultsTreeModel::kColumnCount; ++column) {
            const QVariant figure = model.data(model.index(row, column, parent));
            out += ' ';
            out += figure.isValid() ? figure.toString().toStdString() : std::string("-");
        }
        out += "\n";
        out += DumpFigures(model, index, depth + 1);
    }
    return out;
}

TEST(ResultsTreeModelTest, ColumnsShowEachFilesFiguresOnceTheGraphIsSet) {
    CGraph graph("a.c: b.h c.h m.h?; c.h: b.h; z.c: b.h b.h");
    graph["a.c"]->lines = 10;
    graph["b.h"]->lines = 3;
    graph["c.h"]->lines = 5;
    graph["z.c"]->lines = 1;
    const std::vector<CIncludeNode*> roots = {graph["a.c"], graph["z.c"]};
    CResultsTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.RebuildTree(roots);
    // Until the result is complete: lines and includes as written, no graph figures.
    EXPECT_EQ(DumpFigures(model),
              "a.c 10 3 - -\n  b.h 3 0 - -\n  c.h 5 1 - -\n    b.h 3 0 - -\n  m.h - - - -\n"
              "z.c 1 2 - -\n  b.h 3 0 - -\n  b.h 3 0 - -\n");
    // a.c now totals 10 + 3 + 5 = 18: b.h counts once although c.h pulls it in too, and the
    // unfound m.h adds nothing. b.h is included by a.c, c.h and z.c, which makes 3, as z.c's
    // second include of it does not count again. For the same reason z.c drops from 2 includes to
    // 1 and totals 1 + 3 = 4, yet keeps both rows.
    model.SetGraph(roots);
    EXPECT_EQ(DumpFigures(model),
              "a.c 10 3 18 0\n  b.h 3 0 3 3\n  c.h 5 1 8 1\n    b.h 3 0 3 3\n  m.h - - - 1\n"
              "z.c 1 1 4 0\n  b.h 3 0 3 3\n  b.h 3 0 3 3\n");
    EXPECT_EQ(
        model.data(model.index(0, 0, model.index(0, 0)), Qt::ToolTipRole).toString().toStdString(),
        "b.h\nLines: 3, includes: 0\nTotal lines: 3, included by: 3");
    // Asked at column 3 rather than at the name, as the tooltip belongs to the whole row. An
    // unfound file gets no figures in it, though its last column shows 1.
    EXPECT_EQ(
        model.data(model.index(2, 3, model.index(0, 0)), Qt::ToolTipRole).toString().toStdString(),
        "m.h\nNot found");
}

TEST(ResultsTreeModelTest, SortingOrdersTheTopLevelOnlyAndKeepsTies) {
    CGraph graph("b.c: x.h y.h; a.c: x.h; c.c: y.h; d.c: m.h?");
    // Totals come to 102 for b.c, 101 for a.c, 2 for c.c and 1 for d.c. b.c has two includes and
    // the others one each, the unfound m.h counting too, so ascending by includes leaves a.c, c.c
    // and d.c in the order they were built.
    graph["x.h"]->lines = 100;
    graph["y.h"]->lines = 1;
    for (const char* name : {"a.c", "b.c", "c.c", "d.c"}) {
        graph[name]->lines = 1;
    }
    const std::vector<CIncludeNode*> roots = {graph["b.c"], graph["a.c"], graph["c.c"],
                                              graph["d.c"]};
    struct Case {
        int column;
        Qt::SortOrder order;
        const char* expected;  // top-level labels
    };
    const Case cases[] = {
        {CResultsTreeModel::kColumnName, Qt::AscendingOrder, "a.c b.c c.c d.c"},
        {CResultsTreeModel::kColumnName, Qt::DescendingOrder, "d.c c.c b.c a.c"},
        {CResultsTreeModel::kColumnTotalLines, Qt::DescendingOrder, "b.c a.c c.c d.c"},
        {CResultsTreeModel::kColumnTotalLines, Qt::AscendingOrder, "d.c c.c a.c b.c"},
        {CResultsTreeModel::kColumnIncludes, Qt::AscendingOrder, "a.c c.c d.c b.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == Qt::AscendingOrder ? " up" : " down"));
        CResultsTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.RebuildTree(roots);
        model.SetGraph(roots);
        // Taken before the sort, so the sort has to carry it along. Ascending by name moves b.c
        // from row 0 to row 1, and this index must still lead to y.h under b.c.
        const QPersistentModelIndex child = model.index(1, 0, model.index(0, 0));  // b.c's y.h
        model.sort(c.column, c.order);
        std::string tops;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (row) {
                tops += ' ';
            }
            tops += model.data(model.index(row, 0)).toString().toStdString();
        }
        EXPECT_EQ(tops, c.expected);
        EXPECT_EQ(model.data(child).toString(), "y.h");
        EXPECT_EQ(model.data(child.parent()).toString(), "b.c");
        // Find follows the order shown.
        bool wrapped = false;
        // Every root matches ".c" and no header does, so a forward search without a start must
        // give the row shown first. A search in build order would give b.c each time.
        EXPECT_EQ(model.Find(QModelIndex(), ".c", false, true, wrapped), model.index(0, 0));
    }
}

TEST(ResultsTreeModelTest, APathFilterKeepsMatchesAndTheirAncestors) {
    struct Case {
        const char* name;
        const char* filter;
        const char* expected;
    };
    // "D.H" matches d.h despite the case and keeps a.c and b.h above it, while c.h goes. A root
    // with no match at or below it gets no row, so z.c vanishes in the first case and "none"
    // leaves the model empty.
    const Case cases[] = {
        {"a deep match keeps its chain", "D.H", "a.c 0\n  b.h 0\n    d.h 0\n"},
        {"every root that reaches a match", "x.h", "a.c 0\n  c.h 0\n    x.h 0\nz.c 0\n  x.h 0\n"},
        {"a matching root alone", "z.c", "z.c 0\n"},
        {"nothing", "none", ""},
        {"no filter", "", "a.c 0\n  b.h 0\n    d.h 0\n  c.h 0\n    x.h 0\nz.c 0\n  x.h 0\n"},
    };
    CGraph graph("a.c: b.h c.h; b.h: d.h; c.h: x.h; z.c: x.h");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CResultsTreeModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.SetPathFilter(c.filter);
        model.RebuildTree({graph["a.c"], graph["z.c"]});
        EXPECT_EQ(Dump(model), c.expected);
        CResultsTreeModel grown;
        grown.SetPathFilter(c.filter);
        grown.AddNodeToTree(graph["a.c"]);
        grown.AddNodeToTree(graph["z.c"]);
        EXPECT_EQ(Dump(grown), c.expected);
    }
}

TEST(ResultsTreeModelTest, FindGoesBothWaysAroundTheEndsWithOrWithoutCase) {
    CGraph graph("/p/A.c: /p/b.h /q/c.h; /p/x.c: /q/c.h");
    CResultsTreeModel model;
    model.RebuildTree({graph["/p/A.c"], graph["/p/x.c"]});
    // Gives the whole chain of paths, because both c.h rows are the same node and its path alone
    // could not tell which was found.
    auto where = [&](const QModelIndex& index) -> std::string {
        if (!index.isValid()) {
            return "-";
        }
        std::string out;
        for (const CIncludeNode* node : model.ChainOf(index)) {
            out += (out.empty() ? "" : ">") + node->path;
        }
        return out;
    };
    const QModelIndex firstC = model.index(1, 0, model.index(0, 0));
    const QModelIndex secondC = model.index(0, 0, model.index(1, 0));
    struct Case {
        const char* name;
        QModelIndex start;
        const char* text;
        bool backwards;
        bool matchCase;
        const char* expected;
        bool wrapped;
    };
    // Going backwards from the first c.h passes b.h and A.c, then continues at the last row, so
    // wrapped is true. Without a start the backward search begins at that last row and has passed
    // no end. When just the start row matches, the search goes all the way round to it, which
    // counts as wrapped.
    const Case cases[] = {
        {"forwards", firstC, "c.h", false, true, "/p/x.c>/q/c.h", false},
        {"around the end", secondC, "c.h", false, true, "/p/A.c>/q/c.h", true},
        {"backwards", secondC, "c.h", true, true, "/p/A.c>/q/c.h", false},
        {"backwards around the top", firstC, "c.h", true, true, "/p/x.c>/q/c.h", true},
        {"no start, backwards: the last row first", QModelIndex(), "/q/", true, true,
         "/p/x.c>/q/c.h", false},
        {"the start row alone matches", model.index(0, 0), "A.c", false, true, "/p/A.c", true},
        {"case matters", QModelIndex(), "a.c", false, true, "-", false},
        {"case ignored", QModelIndex(), "a.C", false, false, "/p/A.c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to the wrong value, so a Find that leaves it unset is caught. After a miss the
        // value goes unchecked.
        bool wrapped = !c.wrapped;
        EXPECT_EQ(where(model.Find(c.start, c.text, c.backwards, c.matchCase, wrapped)),
                  c.expected);
        if (std::string(c.expected) != "-") {
            EXPECT_EQ(wrapped, c.wrapped);
        }
    }
}

TEST(ResultsTreeModelTest, ChainsFindTheSameRowsAfterARebuild) {
    CGraph graph("a.c: b.h m.h?; b.h: d.h; z.c: b.h");
    CResultsTreeModel model;
    model.RebuildTree({graph["a.c"], graph["z.c"]});
    const QModelIndex d = model.index(0, 0, model.index(0, 0, model.index(0, 0)));
    const QModelIndex m = model.index(1, 0, model.index(0, 0));
    // Chains are taken while the old rows exist, since the rebuild makes the indexes d and m
    // stale. The nodes stay the same, which lets a chain match again.
    const std::vector<CResultsTreeModel::Chain> chains = {model.ChainOf(d), model.ChainOf(m),
                                                          model.ChainOf(model.index(1, 0))};
    model.SetUnfoundOnly(true);
    model.RebuildTree({graph["a.c"], graph["z.c"]});
    // m.h moves from row 1 to row 0 below a.c and is still found. The lost d.h leaves no gap, so
    // m.h and z.c are results 0 and 1.
    const std::vector<QModelIndex> kept = model.IndexesOfChains(chains);
    ASSERT_EQ(kept.size(), 2u);  // d.h is not shown without its found includer
    EXPECT_EQ(model.data(kept[0]).toString(), "m.h");
    EXPECT_EQ(model.data(kept[1]).toString(), "z.c");
}

}  // namespace
