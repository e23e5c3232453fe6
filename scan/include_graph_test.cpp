/*
 * Checks the include graph and its searches by comparing their answers, mostly flattened to text,
 * with expected strings. A typical case is written as a short result text, which CResultText turns
 * into nodes; their roots build a CIncludeGraph, a search runs on it, and Paths, Chains or
 * CostTable renders the file numbers as paths. Cases share no state beyond the constant kExample,
 * since each builds its own result and graph, and SCOPED_TRACE puts the case's name or values into
 * a failure. The deep-chain test links its nodes directly through CNodeStore instead of going
 * through text.
 */
#include "scan/include_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_testutil.h"
#include "scan/result_text_testutil.h"

namespace {

// Turns file numbers back into paths in the order given, so a comparison checks order as well as
// content. The separator goes only between entries, and an empty list gives an empty string.
std::string Paths(const CIncludeGraph& graph, const std::vector<int>& files,
                  const char* separator) {
    std::string text;
    for (int file : files) {
        if (!text.empty()) {
            text += separator;
        }
        text += graph.File(file).path;
    }
    return text;
}

// One line per chain or cycle.
std::string Chains(const CIncludeGraph& graph, const std::vector<std::vector<int>>& chains) {
    // Each chain ends with a newline, so an answer without chains is the empty string and can't be
    // confused with one blank line.
    std::string text;
    for (const std::vector<int>& chain : chains) {
        text += Paths(graph, chain, " -> ") + "\n";
    }
    return text;
}

// In this notation a line gives a file, its line count after the colon and its includes after ">";
// "?" marks an include that was not found, and "@N" in later cases gives the line of the
// directive. The walk meets main.cpp, a.h, b.h and c.h in that order. c.h has no line of its own
// and ends up with zero lines.
const char kExample[] =
    "main.cpp:42 > a.h b.h c.h?\n"
    "b.h:12 > a.h\n"
    "a.h:7\n"
    "roots main.cpp\n";

// The numbering is pinned down because other answers depend on it: several searches return their
// files in file order, and ties between chains go by include order.
TEST(IncludeGraphTest, NumbersFilesAndIncludesInTheOrderTheTreeShowsThem) {
    struct CCase {
        const char* name;
        const char* result;
        const char* files;  // path, then * when not found, then :lines
        const char* edges;
        const char* roots;
    };
    // The expected strings end in a blank because the loops below add one after every entry. In
    // the example the edge b.h>a.h stands before main.cpp>c.h: the walk finishes b.h's includes
    // before it returns to main.cpp's next one. In the last case a.c and b.h are top-level and
    // also include each other, yet each path stays one file.
    const std::vector<CCase> cases = {
        {"the example", kExample, "main.cpp:42 a.h:7 b.h:12 c.h*:0 ",
         "main.cpp>a.h main.cpp>b.h b.h>a.h main.cpp>c.h ", "main.cpp "},
        {"an include twice is one edge", "s.c:3 > x.h x.h\nroots s.c\n", "s.c:3 x.h:0 ", "s.c>x.h ",
         "s.c "},
        {"the edges of a deep include come before its includer's next include",
         "s.c > a.h d.h\na.h > b.h\nb.h > c.h\nroots s.c\n", "s.c:0 a.h:0 b.h:0 c.h:0 d.h:0 ",
         "s.c>a.h a.h>b.h b.h>c.h s.c>d.h ", "s.c "},
        {"a self include is an edge", "s.c > s.c a.h\nroots root:s.c\n", "s.c:0 a.h:0 ",
         "s.c>s.c s.c>a.h ", "s.c "},
        {"a top-level file read again shares its path's file",
         "a.c:5 > b.h\nb.h:2 > a.c\nroots a.c b.h\n", "a.c:5 b.h:2 ", "a.c>b.h b.h>a.c ",
         "a.c b.h "},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        std::string files;
        for (const CIncludeGraph::CFile& file : graph.Files()) {
            files += file.path + (file.found ? "" : "*") + ":" + std::to_string(file.lines) + " ";
        }
        std::string edges;
        for (const CIncludeGraph::CEdge& edge : graph.Edges()) {
            edges += graph.File(edge.from).path + ">" + graph.File(edge.to).path + " ";
        }
        EXPECT_EQ(files, test.files);
        EXPECT_EQ(edges, test.edges);
        // Paths leaves no blank at the end, so one is added to match the style of the other two
        // columns.
        EXPECT_EQ(Paths(graph, graph.Roots(), " ") + " ", test.roots);
    }
}

// Looks files up both by node and by path and expects the same number. b.h is asked for once as an
// include and once as the second top-level entry, and both must lead to one file.
TEST(IncludeGraphTest, MapsEveryNodeOfTheResultToItsFile) {
    CResultText result("a.c > b.h\nroots a.c root:b.h\n");
    CIncludeGraph graph(result.Roots());
    EXPECT_EQ(graph.FileOf(result.Roots()[0]), graph.FindPath("a.c"));
    EXPECT_EQ(graph.FileOf(result.Find("b.h")), graph.FindPath("b.h"));
    EXPECT_EQ(graph.FileOf(result.Roots()[1]), graph.FindPath("b.h"));
    EXPECT_EQ(graph.FindPath("nowhere.h"), -1);
}

TEST(IncludeGraphTest, NamesMatchAWholePathOrItsEndAtAComponent) {
    struct CCase {
        const char* path;
        const char* name;
        bool matches;
    };
    // A name may begin with the separator itself, so "/include/z.h" matches inside the longer
    // path, while "/z.h" is longer than "z.h" and cannot. "clude/z.h" is a plain suffix but starts
    // in the middle of a component. An empty name matches nothing, although it is a suffix of
    // every string.
    const std::vector<CCase> cases = {
        {"/usr/include/z.h", "z.h", true},
        {"/usr/include/z.h", "include/z.h", true},
        {"/usr/include/z.h", "/usr/include/z.h", true},
        {"/usr/include/z.h", "/include/z.h", true},
        {"/usr/include/xz.h", "z.h", false},
        {"/usr/include/z.h", "clude/z.h", false},
        {"z.h", "z.h", true},
        {"C:\\src\\inc\\z.h", "inc\\z.h", true},
        {"C:\\src\\inc\\z.h", "z.h", true},
        {"z.h", "", false},
        {"z.h", "/z.h", false},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(std::string(test.path) + " / " + test.name);
        EXPECT_EQ(PathMatchesName(test.path, test.name), test.matches);
    }
}

// Shared by the tests of IncludersOf and WhyIncluded. The query is a name, not a path: it goes
// through MatchingFiles first, so it may stand for several files or for none.
struct CAnswerCase {
    const char* name;
    const char* result;
    const char* query;
    const char* expected;
};

TEST(IncludeGraphTest, IncludedByListsTheDistinctDirectIncludersOfEveryMatch) {
    // With "z.h" both one/z.h and two/z.h are targets. s.c includes the first and x.h includes
    // both, yet x.h is listed once. A query without a match passes an empty target list on and
    // must give an empty answer.
    const std::vector<CAnswerCase> cases = {
        {"the example", kExample, "a.h", "main.cpp b.h"},
        {"a top-level file has no includers", kExample, "main.cpp", ""},
        {"no match", kExample, "zz.h", ""},
        {"every matching file counts", "s.c > one/z.h x.h\nx.h > two/z.h one/z.h\nroots s.c\n",
         "z.h", "s.c x.h"},
        {"a self include names the file itself", "s.c > s.c\nroots root:s.c\n", "s.c", "s.c"},
        {"an include not found has its includers", kExample, "c.h", "main.cpp"},
    };
    for (const CAnswerCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        EXPECT_EQ(Paths(graph, IncludersOf(graph, MatchingFiles(graph, test.query)), " "),
                  test.expected);
    }
}

TEST(IncludeGraphTest, WhyIncludedGivesTheShortestChainFromEachTopLevelFile) {
    // Length decides before order: with p.h -> r.h -> z.h against q.h -> z.h, the chain through
    // q.h wins although p.h is included first. Only for equal lengths does the earlier include
    // count, compared from the top-level file downwards. With several targets each top-level file
    // gets its own nearest one: s.c stops at a/z.h, while t.c can only reach b/z.h through m.h.
    const std::vector<CAnswerCase> cases = {
        {"the direct include is shorter than the one through b.h", kExample, "a.h",
         "main.cpp -> a.h\n"},
        {"a top-level file that is the match", kExample, "main.cpp", "main.cpp\n"},
        {"top-level files that do not reach it have no line",
         "s.c > a.h\nt.c > b.h\nu.c > b.h a.h\nroots s.c t.c u.c\n", "a.h",
         "s.c -> a.h\nu.c -> a.h\n"},
        {"a tie goes to the chain whose includes come first",
         "s.c > p.h q.h\np.h > z.h\nq.h > z.h\nroots s.c\n", "z.h", "s.c -> p.h -> z.h\n"},
        {"a tie is settled at the first include, not the last",
         "s.c > p.h q.h\np.h > y.h\nq.h > x.h\nx.h > z.h\ny.h > z.h\nroots s.c\n", "z.h",
         "s.c -> p.h -> y.h -> z.h\n"},
        {"shorter wins over earlier", "s.c > p.h q.h\np.h > r.h\nr.h > z.h\nq.h > z.h\nroots s.c\n",
         "z.h", "s.c -> q.h -> z.h\n"},
        {"the nearest of several matches",
         "s.c > a/z.h m.h\nm.h > b/z.h\nt.c > m.h\nroots s.c t.c\n", "z.h",
         "s.c -> a/z.h\nt.c -> m.h -> b/z.h\n"},
        {"through a cycle", "s.c > a.h\na.h > b.h\nb.h > a.h z.h\nroots s.c\n", "z.h",
         "s.c -> a.h -> b.h -> z.h\n"},
        {"an include not found", kExample, "c.h", "main.cpp -> c.h\n"},
        {"no match", kExample, "zz.h", ""},
    };
    for (const CAnswerCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        EXPECT_EQ(Chains(graph, WhyIncluded(graph, MatchingFiles(graph, test.query))),
                  test.expected);
    }
}

// "TOTAL ROOTS PATH" per file in file order.
std::string CostTable(const CIncludeGraph& graph, const std::vector<CFileCost>& costs) {
    std::string text;
    // Goes by file number because the costs carry no path and line up with the graph's files only
    // by index.
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        text += std::to_string(costs[file].totalLines) + " " + std::to_string(costs[file].roots) +
                " " + graph.Files()[file].path + "\n";
    }
    return text;
}

TEST(IncludeGraphTest, CostSumsEveryDistinctReachableFileOnceAndCountsTopLevelFiles) {
    struct CCase {
        const char* name;
        const char* result;
        const char* expected;
    };
    // In the example main.cpp costs 42 + 7 + 12 + 0 = 61; adding a.h again for the path through
    // b.h would give 68. In the cycle a.h and b.h reach each other and z.h, so both total 10 + 100
    // + 1000 = 1110, and s.c adds its own line to make 1111.
    const std::vector<CCase> cases = {
        {"the example: a.h is counted once under main.cpp", kExample,
         "61 1 main.cpp\n7 1 a.h\n19 1 b.h\n0 1 c.h\n"},
        {"a shared header is reached by both top-level files",
         "s.c:10 > h.h\nt.c:20 > h.h\nh.h:5\nroots s.c t.c\n", "15 1 s.c\n5 2 h.h\n25 1 t.c\n"},
        {"a diamond counts its bottom once",
         "s.c:1 > l.h r.h\nl.h:10 > b.h\nr.h:100 > b.h\nb.h:1000\nroots s.c\n",
         "1111 1 s.c\n1010 1 l.h\n1000 1 b.h\n1100 1 r.h\n"},
        {"the files of a cycle share their total",
         "s.c:1 > a.h\na.h:10 > b.h\nb.h:100 > a.h z.h\nz.h:1000\nroots s.c\n",
         "1111 1 s.c\n1110 1 a.h\n1110 1 b.h\n1000 1 z.h\n"},
        {"a self include counts the file once", "s.c:4 > s.c\nroots root:s.c\n", "4 1 s.c\n"},
        {"a top-level file included by another is reached by both",
         "a.c:5 > b.c\nb.c:3\nroots a.c root:b.c\n", "8 1 a.c\n3 2 b.c\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        EXPECT_EQ(CostTable(graph, ComputeCosts(graph)), test.expected);
    }
}

TEST(IncludeGraphTest, CostIsRightAcrossManyBlocksOfFiles) {
    // A chain longer than one block of reach bits, with a second top-level file halfway:
    // file i of the chain pulls in every file after it.
    constexpr int kLength = 3000;
    std::string text;
    // File i has i + 1 lines, so the counts differ all along the chain and a file left out or
    // counted twice changes the sum.
    for (int i = 0; i < kLength; ++i) {
        text += Concat("h", i, ".h:", i + 1);
        if (i + 1 < kLength) {
            text += " > h" + std::to_string(i + 1) + ".h";
        }
        text += "\n";
    }
    text += "roots root:h0.h root:h1500.h\n";
    CResultText result(text);
    CIncludeGraph graph(result.Roots());
    const std::vector<CFileCost> costs = ComputeCosts(graph);
    // Samples both ends of the chain and the two files on either side of the point where the
    // second top-level file joins.
    for (int i : {0, 1, 1499, 1500, 2999}) {
        SCOPED_TRACE(i);
        // File i reaches files i to 2999, whose line counts run from i + 1 to 3000. That is the
        // sum 1 to 3000 less the sum 1 to i: for i = 2999, 4501500 - 4498500 = 3000, the last file
        // alone.
        const int64_t sumTo = int64_t{kLength} * (kLength + 1) / 2;
        const int64_t sumBefore = int64_t{i} * (i + 1) / 2;
        const CFileCost& cost = costs[static_cast<size_t>(graph.FindPath(Concat("h", i, ".h")))];
        EXPECT_EQ(cost.totalLines, sumTo - sumBefore);
        EXPECT_EQ(cost.roots, i >= 1500 ? 2 : 1);
    }
}

TEST(IncludeGraphTest, RanksByTotalLinesOrByTotalTimesTopLevelFilesWithTiesByPath) {
    CResultText result(
        "s.c:10 > h.h g.h\nt.c:20 > h.h g.h\nu.c:1 > g.h\nh.h:5\ng.h:5\nroots s.c t.c u.c\n");
    CIncludeGraph graph(result.Roots());
    const std::vector<CFileCost> costs = ComputeCosts(graph);
    // The totals are t.c 30, s.c 20, u.c 6 and 5 for each header, so g.h precedes h.h by path
    // alone. u.c outranks the headers here but comes last in the weighted ranking below, where one
    // top-level file multiplies its 6 lines by only 1.
    EXPECT_EQ(Paths(graph, LargestTotals(graph, costs, 20), " "), "t.c s.c u.c g.h h.h");
    EXPECT_EQ(Paths(graph, LargestTotals(graph, costs, 2), " "), "t.c s.c");
    EXPECT_EQ(Paths(graph, LargestTotals(graph, costs, 0), " "), "");
    // g.h: 5 x 3 = 15, h.h: 5 x 2 = 10, t.c: 30, s.c: 20, u.c: 6.
    EXPECT_EQ(Paths(graph, HeaviestHeaders(graph, costs, 20), " "), "t.c s.c g.h h.h u.c");
}

TEST(IncludeGraphTest, CyclesComeOutAsOneClosedWalkFromTheSmallestPath) {
    struct CCase {
        const char* name;
        const char* result;
        const char* expected;
    };
    // The start depends on the path, not on the file met first: in the three-file case the walk
    // enters at c.h but the cycle is shown from a.h. Where a.h includes b.h and c.h and both only
    // lead back, the walk goes to b.h, must pass a.h again to reach c.h, and then closes. In the
    // shortest-way-back case, c.h can return to a.h only through b.h, so b.h appears twice.
    const std::vector<CCase> cases = {
        {"none", kExample, ""},
        {"two files", "s.c > b.h\nb.h > a.h\na.h > b.h\nroots s.c\n", "a.h -> b.h -> a.h\n"},
        {"a self include", "s.c > s.c\nroots root:s.c\n", "s.c -> s.c\n"},
        {"three files started at the smallest",
         "s.c > c.h\nc.h > a.h\na.h > b.h\nb.h > c.h\n"
         "roots s.c\n",
         "a.h -> b.h -> c.h -> a.h\n"},
        {"two separate cycles",
         "s.c > x.h a.h\nx.h > y.h\ny.h > x.h\na.h > b.h\nb.h > a.h\n"
         "roots s.c\n",
         "a.h -> b.h -> a.h\nx.h -> y.h -> x.h\n"},
        {"a set no plain cycle covers passes a file twice",
         "s.c > a.h\na.h > b.h c.h\nb.h > a.h\nc.h > a.h\nroots s.c\n",
         "a.h -> b.h -> a.h -> c.h -> a.h\n"},
        {"the shortest way back", "s.c > a.h\na.h > b.h\nb.h > c.h a.h\nc.h > b.h\nroots s.c\n",
         "a.h -> b.h -> c.h -> b.h -> a.h\n"},
        {"a self include inside a larger set is not a cycle of its own",
         "s.c > a.h\na.h > a.h b.h\nb.h > a.h\nroots s.c\n", "a.h -> b.h -> a.h\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        EXPECT_EQ(Chains(graph, FindCycles(graph)), test.expected);
    }
}

TEST(IncludeGraphTest, ProblemsNameTheDirectivesAndTheFilesThatCouldBeMeant) {
    struct CCase {
        const char* name;
        const char* result;
        // Plain path strings handed to FindProblems as the extra files, so the cases need no real
        // files.
        std::vector<std::string> onDisk;
        const char* expected;  // per problem: name, "at FILE:LINE"..., "try CANDIDATE in DIR"...
    };
    const std::vector<CCase> cases = {
        {"every directive, by file and line",
         "s.c > z.h?@4 a.h@5 z.h?@9\na.h > z.h?@2\nroots s.c\n",
         {},
         "z.h at s.c:4 at s.c:9 at a.h:2\n"},
        {"a found file of that name in the result",
         "s.c > sys/z.h?@1 /opt/inc/sys/z.h@2\nroots s.c\n",
         {},
         "sys/z.h at s.c:1 try /opt/inc/sys/z.h in /opt/inc\n"},
        {"a file of that name on disk, not a file whose name only ends the same",
         "s.c > z.h?@1\nroots s.c\n",
         {"/src/lib/z.h", "/src/lib/xz.h", "/src/a/z.h", "/src/lib/z.h"},
         "z.h at s.c:1 try /src/a/z.h in /src/a try /src/lib/z.h in /src/lib\n"},
        {"the folder part of the name must match too",
         "s.c > sys/z.h?@1\nroots s.c\n",
         {"/src/z.h", "/src/other/z.h", "/src/inc/sys/z.h"},
         "sys/z.h at s.c:1 try /src/inc/sys/z.h in /src/inc\n"},
        {"no hint", "s.c > z.h?@7\nroots s.c\n", {}, "z.h at s.c:7\n"},
        {"a loaded result has no lines", "s.c > z.h?\nroots s.c\n", {}, "z.h at s.c:0\n"},
        {"nothing missing", "s.c > a.h\nroots s.c\n", {}, ""},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        CIncludeGraph graph(result.Roots());
        std::string text;
        for (const CIncludeProblem& problem : FindProblems(graph, test.onDisk)) {
            const std::string& name = graph.File(problem.file).path;
            text += name;
            for (const CIncludeGraph::CMention& mention : problem.namedAt) {
                text += " at " + graph.File(mention.from).path + ":" + std::to_string(mention.line);
            }
            for (const std::string& candidate : problem.candidates) {
                // The directory is derived from the name as written in the include: "sys/z.h"
                // found at /opt/inc/sys/z.h gives /opt/inc, not /opt/inc/sys.
                text += " try " + candidate + " in " + ResolvingDirectory(candidate, name);
            }
            text += "\n";
        }
        EXPECT_EQ(text, test.expected);
    }
}

// A recursive walk would need up to 100000 nested calls here and could exhaust the stack. The same
// graph is used for cycles, costs and chains.
TEST(IncludeGraphTest, DeepChainsAndLongCyclesNeedNoRecursion) {
    constexpr int kDepth = 100000;
    CNodeStore store;
    std::vector<CIncludeNode*> nodes;
    for (int i = 0; i < kDepth; ++i) {
        nodes.push_back(store.Add(Concat("h", i, ".h")));
        nodes.back()->lines = 1;
        if (i > 0) {
            store.AddChild(nodes[static_cast<size_t>(i - 1)], nodes.back());
        }
    }
    // h0 stays outside the cycle because nothing includes it, which lets the checks below tell its
    // total from that of the files inside.
    store.AddChild(nodes.back(), nodes[1]);  // h1 .. h99999 form one cycle
    CIncludeGraph graph({nodes.front()});
    const std::vector<std::vector<int>> cycles = FindCycles(graph);
    ASSERT_EQ(cycles.size(), 1u);
    // The cycle holds 99999 files, and the closed walk repeats its first file at the end, which
    // makes 100000 entries.
    EXPECT_EQ(cycles[0].size(), static_cast<size_t>(kDepth));
    EXPECT_EQ(graph.File(cycles[0].front()).path, "h1.h");
    EXPECT_EQ(graph.File(cycles[0][1]).path, "h2.h");
    EXPECT_EQ(graph.File(cycles[0].back()).path, "h1.h");
    const std::vector<CFileCost> costs = ComputeCosts(graph);
    // Index 0 is h0.h, since the only top-level file is met first. With one line per file it
    // totals 100000; h5.h reaches the whole cycle, including the files before it, but not h0.h, so
    // it totals 99999.
    EXPECT_EQ(costs[0].totalLines, kDepth);
    EXPECT_EQ(costs[static_cast<size_t>(graph.FindPath("h5.h"))].totalLines, kDepth - 1);
    const std::vector<std::vector<int>> why = WhyIncluded(graph, MatchingFiles(graph, "h99999.h"));
    ASSERT_EQ(why.size(), 1u);
    // There is only one way down from h0.h to h99999.h, so the shortest chain contains every file
    // once.
    EXPECT_EQ(why[0].size(), static_cast<size_t>(kDepth));
}

}  // namespace
