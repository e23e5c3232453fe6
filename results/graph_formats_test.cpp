/*
 * Checks the JSON, dot, make, tree and comparison outputs against literal text. CResultText turns
 * a short text result into nodes, whose Roots() go to the make and tree formatters directly and to
 * the others through a CIncludeGraph. Paths with special bytes, blanks or folders are put straight
 * into a CNodeStore instead. Expected strings depend on the depth-first walk of the roots, so
 * reordering the includes in an input can change file numbers, edge order and row order.
 */
#include "results/graph_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_testutil.h"
#include "scan/include_graph.h"
#include "scan/result_text_testutil.h"

namespace {

// Each line is a file, its line count after ':' and its includes after '>', with '?' marking one
// not found; the last line names the top-level files. The walk numbers main.cpp 0, a.h 1, b.h 2
// and c.h 3, and the expected strings below rely on that.
const char kExample[] =
    "main.cpp:42 > a.h b.h c.h?\n"
    "b.h:12 > a.h\n"
    "a.h:7\n"
    "roots main.cpp\n";

TEST(GraphFormatsTest, JsonListsFilesIncludesAndRootsOnOneLine) {
    struct CCase {
        const char* name;
        const char* result;
        const char* expected;
    };
    // Includes come in walk order, not grouped by the including file: b.h's own include (2 to 1)
    // precedes main.cpp's include of c.h (0 to 3), because the walk goes down into b.h first. A
    // file without a count, such as h.h in the last case, is found with 0 lines, and its double
    // include gives one entry.
    const std::vector<CCase> cases = {
        {"the example", kExample,
         "{\"files\": [{\"path\": \"main.cpp\", \"found\": true, \"lines\": 42}, {\"path\": "
         "\"a.h\", \"found\": true, \"lines\": 7}, {\"path\": \"b.h\", \"found\": true, "
         "\"lines\": 12}, {\"path\": \"c.h\", \"found\": false, \"lines\": 0}], \"includes\": "
         "[{\"from\": 0, \"to\": 1}, {\"from\": 0, \"to\": 2}, {\"from\": 2, \"to\": 1}, "
         "{\"from\": 0, \"to\": 3}], \"roots\": [0]}\n"},
        {"an empty result", "", "{\"files\": [], \"includes\": [], \"roots\": []}\n"},
        {"two top-level files sharing a header, one included twice",
         "s.c:1 > h.h h.h\nt.c:2 > h.h\nroots s.c t.c\n",
         "{\"files\": [{\"path\": \"s.c\", \"found\": true, \"lines\": 1}, {\"path\": \"h.h\", "
         "\"found\": true, \"lines\": 0}, {\"path\": \"t.c\", \"found\": true, \"lines\": 2}], "
         "\"includes\": [{\"from\": 0, \"to\": 1}, {\"from\": 2, \"to\": 1}], \"roots\": [0, "
         "2]}\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        EXPECT_EQ(FormatJson(CIncludeGraph(result.Roots())), test.expected);
    }
}

TEST(GraphFormatsTest, JsonStringsStayValidForAnyBytes) {
    struct CCase {
        const char* name;
        std::string path;
        // Null means the path must come out unchanged between its quotes.
        const char* expected;
    };
    // The invalid sequences are escaped byte by byte. \xe2\x82 lacks its third byte, \xc0\xaf
    // spells '/' in two bytes where one is enough, \xed\xa0\x80 would be the surrogate U+D800, and
    // \xf4\x90\x80\x80 would be U+110000, one past the last code point.
    const std::vector<CCase> cases = {
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", "a\tb\nc\x01", "\"a\\tb\\nc\\u0001\""},
        {"valid UTF-8 is kept", "caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", nullptr},
        {"a Latin-1 byte", "caf\xe9.h", "\"caf\\u00e9.h\""},
        {"a truncated sequence", "x\xe2\x82", "\"x\\u00e2\\u0082\""},
        {"an overlong form", "\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CNodeStore store;
        CIncludeNode& node = *store.Add(test.path);
        const std::string json = FormatJson(CIncludeGraph({&node}));
        const std::string prefix = "{\"files\": [{\"path\": ";
        const size_t end = json.find(", \"found\"");
        // Without the marker the substr below would run on to the end of the text; the assertion
        // ends the whole test here, later cases included.
        ASSERT_NE(end, std::string::npos);
        const std::string quoted = json.substr(prefix.size(), end - prefix.size());
        EXPECT_EQ(quoted, test.expected ? test.expected : "\"" + test.path + "\"");
    }
}

TEST(GraphFormatsTest, DotHasOneNodePerPathAndOneEdgePerInclude) {
    // a.h stands twice in main.cpp's line, yet n0 -> n1 is expected once.
    CResultText result(
        "main.cpp:42 > a.h b.h c.h? a.h\n"
        "b.h:12 > a.h\n"
        "roots main.cpp\n");
    EXPECT_EQ(FormatDot(CIncludeGraph(result.Roots())),
              "digraph includes {\n"
              "  n0 [label=\"main.cpp\"];\n"
              "  n1 [label=\"a.h\"];\n"
              "  n2 [label=\"b.h\"];\n"
              "  n3 [label=\"c.h\", style=dashed];\n"
              "  n0 -> n1;\n"
              "  n0 -> n2;\n"
              "  n2 -> n1;\n"
              "  n0 -> n3;\n"
              "}\n");
    CNodeStore store;
    // '&' must become an entity itself, or a path that happens to spell one would be read back as
    // another character. Byte \xe9 is 233, hence &#233;.
    CIncludeNode& odd = *store.Add("a\"b\\&\xe9.h");
    EXPECT_EQ(FormatDot(CIncludeGraph({&odd})),
              "digraph includes {\n  n0 [label=\"a\\\"b\\\\&#38;&#233;.h\"];\n}\n");
}

TEST(GraphFormatsTest, TheNeighbourhoodGoesTwoStepsEachWay) {
    // r.c -> s.c -> m.h -> a.h -> b.h -> c.h; m.h also includes gone.h, and t.c includes m.h.
    CResultText result(
        "r.c > s.c\ns.c > m.h\nt.c > m.h\nm.h > a.h gone.h?\na.h > b.h\nb.h > c.h\n"
        "roots r.c t.c\n");
    const CIncludeGraph graph(result.Roots());
    const std::string dot = FormatNeighbourhoodDot(graph, graph.FindPath("m.h"));
    auto id = [&](const char* path) { return Concat("f", graph.FindPath(path)); };
    std::string expected =
        "digraph neighbourhood {\n  rankdir=LR;\n  node [shape=box, fontsize=10];\n";
    // The expected order is the file itself, then its includers by distance (s.c and t.c at one
    // step, r.c at two), then its includes likewise. c.h is three steps away, so neither it nor
    // the edge from b.h appears.
    for (const char* path : {"m.h", "s.c", "t.c", "r.c", "a.h", "gone.h", "b.h"}) {
        expected += "  " + id(path) + " [id=\"" + id(path) + "\", label=\"" + path +
                    "\", tooltip=\"" + path + "\"" +
                    (std::string(path) == "m.h"      ? ", style=bold"
                     : std::string(path) == "gone.h" ? ", style=dashed"
                                                     : "") +
                    "];\n";
    }
    std::vector<std::pair<int, int>> edges;
    for (const auto& [from, to] :
         std::vector<std::pair<const char*, const char*>>{{"r.c", "s.c"},
                                                          {"s.c", "m.h"},
                                                          {"t.c", "m.h"},
                                                          {"m.h", "a.h"},
                                                          {"m.h", "gone.h"},
                                                          {"a.h", "b.h"}}) {
        edges.emplace_back(graph.FindPath(from), graph.FindPath(to));
    }
    // Edges are expected by file number, not in the order listed above: t.c is met last by the
    // walk, so t.c -> m.h goes to the end.
    std::sort(edges.begin(), edges.end());
    for (const auto& [from, to] : edges) {
        expected += "  f" + std::to_string(from) + " -> f" + std::to_string(to) + ";\n";
    }
    EXPECT_EQ(dot, expected + "}\n");
    EXPECT_EQ(FormatNeighbourhoodDot(graph, -1), "");
    CNodeStore store;
    // The paths above have no folder, so label and tooltip were equal there; this one tells them
    // apart.
    CIncludeNode& deep = *store.Add("/usr/include/sys/types.h");
    EXPECT_NE(FormatNeighbourhoodDot(CIncludeGraph({&deep}), 0)
                  .find("label=\"types.h\", tooltip=\"/usr/include/sys/types.h\""),
              std::string::npos);
}

TEST(GraphFormatsTest, TheNeighbourhoodSaysHowManyFilesItLeavesOut) {
    std::string text = "h.h > x.h\n";
    for (int i = 0; i < 5; ++i) {
        text += Concat("s", i, ".c > h.h\n");
    }
    CResultText result(text + "roots s0.c s1.c s2.c s3.c s4.c\n");
    const CIncludeGraph graph(result.Roots());
    // Five files include h.h and the limit is 3 per step, so s0.c to s2.c are drawn and 5 - 3 = 2
    // are left for the "more" node.
    const std::string dot = FormatNeighbourhoodDot(graph, graph.FindPath("h.h"), 2, 3);
    const int h = graph.FindPath("h.h");
    EXPECT_NE(dot.find("  more0 [label=\"2 more\", shape=plaintext];\n  more0 -> f" +
                       std::to_string(h) + " [style=dotted];\n"),
              std::string::npos);
    EXPECT_NE(dot.find("label=\"s2.c\""), std::string::npos);
    EXPECT_EQ(dot.find("label=\"s3.c\""), std::string::npos);
    // The limit counts each direction separately: the crowded includer side takes no room from
    // x.h.
    EXPECT_NE(dot.find("label=\"x.h\""), std::string::npos);
}

TEST(GraphFormatsTest, MakeListsEveryFoundFileATopLevelFileReaches) {
    struct CCase {
        const char* name;
        const char* result;
        const char* expected;
    };
    // Dependencies follow the depth-first walk, so b.h, reached through a.h, precedes d.h. In the
    // last case s.c is left out both as its own include and when reached again through a.h.
    const std::vector<CCase> cases = {
        {"the example: not-found includes are left out", kExample, "main.cpp: a.h b.h\n"},
        {"first-seen order through the depth", "s.c > a.h d.h\na.h > b.h\nroots s.c\n",
         "s.c: a.h b.h d.h\n"},
        {"a top-level file with no includes", "roots s.c\n", "s.c:\n"},
        {"each top-level file has its own line", "s.c > h.h\nt.c > g.h h.h\nroots s.c t.c\n",
         "s.c: h.h\nt.c: g.h h.h\n"},
        {"a file that includes itself is not its own dependency",
         "s.c > s.c a.h\na.h > s.c\nroots root:s.c\n", "s.c: a.h\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        EXPECT_EQ(FormatMake(result.Roots()), test.expected);
    }
    // Blanks and tabs, which the text form above cannot hold.
    CNodeStore store;
    CIncludeNode& top = *store.Add("my file.c");
    CIncludeNode& header = *store.Add("dir with\tblank/x.h");
    store.AddChild(&top, &header);
    EXPECT_EQ(FormatMake({&top}), "my\\ file.c: dir\\ with\\\tblank/x.h\n");
}

TEST(GraphFormatsTest, TreeShowsEveryRowWithRepeatsPerTopLevelFile) {
    struct CCase {
        const char* name;
        const char* result;
        const char* expected;
    };
    // Only a node's direct include of itself loses its row. In the cycle case s.c under a.h has
    // another parent, so it is shown, marked as a repeat and not opened again, which is what ends
    // the walk.
    const std::vector<CCase> cases = {
        {"the example", kExample, "main.cpp\n  a.h\n  b.h\n    a.h (repeat)\n  c.h (not found)\n"},
        {"a header is shown in full under each top-level file",
         "s.c > h.h\nt.c > h.h\nh.h > g.h\nroots s.c t.c\n",
         "s.c\n  h.h\n    g.h\nt.c\n  h.h\n    g.h\n"},
        {"a self include is left out, a cycle ends at its repeat",
         "s.c > s.c a.h\na.h > s.c\nroots root:s.c\n", "s.c\n  a.h\n    s.c (repeat)\n"},
        {"a not-found include met twice", "s.c > x.h? x.h?\nroots s.c\n",
         "s.c\n  x.h (not found)\n  x.h (repeat) (not found)\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText result(test.result);
        EXPECT_EQ(FormatTree(result.Roots()), test.expected);
    }
}

TEST(GraphFormatsTest, DiffListsAddedAndRemovedIncludesAndNamesNoLongerFound) {
    struct CCase {
        const char* name;
        const char* before;
        const char* now;
        const char* expected;
    };
    // Sorting is byte-wise, which puts '!' before '+' and '+' before '-'. A "!" line needs an
    // earlier found file matching the name, as /inc/z.h matches z.h, and no earlier not-found
    // entry for it; otherwise only the include lines appear.
    const std::vector<CCase> cases = {
        {"the same result", kExample, kExample, ""},
        {"an include added and one removed", kExample,
         "main.cpp:42 > a.h b.h d.h\nb.h:12 > a.h\nroots main.cpp\n",
         "+ main.cpp -> d.h\n- main.cpp -> c.h\n"},
        {"a header no longer found", "s.c > /inc/z.h\nroots s.c\n", "s.c > z.h?\nroots s.c\n",
         "! z.h\n+ s.c -> z.h\n- s.c -> /inc/z.h\n"},
        {"a name not found before either is not news", "s.c > z.h?\nroots s.c\n",
         "s.c > z.h? /inc/y.h\nroots s.c\n", "+ s.c -> /inc/y.h\n"},
        {"a name never seen before is only an added include", "s.c > a.h\nroots s.c\n",
         "s.c > a.h z.h?\nroots s.c\n", "+ s.c -> z.h\n"},
        {"a self include is not compared, as the results file leaves it out",
         "s.c > a.h\nroots s.c\n", "s.c > s.c a.h\nroots root:s.c\n", ""},
        {"a whole top-level file gone", "s.c > a.h\nt.c > b.h\nroots s.c t.c\n",
         "s.c > a.h\nroots s.c\n", "- t.c -> b.h\n"},
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        CResultText before(test.before);
        CResultText now(test.now);
        // CompareResults takes the newer graph first. Both parameters have the same type, so
        // swapping them would compile and turn every '+' into '-'.
        EXPECT_EQ(
            FormatDiff(CompareResults(CIncludeGraph(now.Roots()), CIncludeGraph(before.Roots()))),
            test.expected);
    }
}

}  // namespace
