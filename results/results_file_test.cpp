#include "results/results_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "platform/text_testutil.h"
#include "results/results_file_testutil.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

// Owns the nodes of one test graph, as a job's node store does.
class CGraph {
public:
    CIncludeNode* Add(const std::string& path, int lines = 0, bool notFound = false) {
        CIncludeNode* node = allNodes.Add(path);
        node->lines = lines;
        node->notFound = notFound;
        return node;
    }
    CNodeStore allNodes;
    std::vector<CIncludeNode*> roots;
};

// The names in the tree's root folder, in directory order.
std::vector<std::string> Entries(const CTempTree& tree) {
    std::vector<std::string> names;
    DIR* dir = opendir(tree.Root().c_str());
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    return names;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file as the loader should see it again: every line count 0.
std::string FormatWithoutLines(CGraph& graph) {
    for (CIncludeNode* node : graph.allNodes) {
        node->lines = 0;
    }
    return FormatResults(graph.roots);
}

TEST(ResultsFileTest, WritesTheDocumentedExampleExactly) {
    CGraph graph;
    CIncludeNode* main = graph.Add("main.cpp", 42);
    CIncludeNode* a = graph.Add("a.h", 7);
    CIncludeNode* b = graph.Add("b.h", 12);
    CIncludeNode* c = graph.Add("c.h", 0, true);
    graph.allNodes.AddChild(main, a);
    graph.allNodes.AddChild(main, b);
    graph.allNodes.AddChild(main, c);
    graph.allNodes.AddChild(b, a);
    graph.roots = {main};

    const char* expected =
        "<?xml version=\"1.0\"?>\n"
        "<parseResults>\n"
        "   <File\n"
        "      Name=\"main.cpp\"\n"
        "      Found=\"1\"\n"
        "      Multiple=\"0\"\n"
        "      Lines=\"42\"\n"
        "      IncludedFiles=\"3\">\n"
        "      <File\n"
        "         Name=\"a.h\"\n"
        "         Found=\"1\"\n"
        "         Multiple=\"0\"\n"
        "         Lines=\"7\"\n"
        "         IncludedFiles=\"0\">\n"
        "      </File>\n"
        "      <File\n"
        "         Name=\"b.h\"\n"
        "         Found=\"1\"\n"
        "         Multiple=\"0\"\n"
        "         Lines=\"12\"\n"
        "         IncludedFiles=\"1\">\n"
        "         <File\n"
        "            Name=\"a.h\"\n"
        "            Found=\"1\"\n"
        "            Multiple=\"1\"\n"
        "            Lines=\"7\"\n"
        "            IncludedFiles=\"0\">\n"
        "         </File>\n"
        "      </File>\n"
        "      <File\n"
        "         Name=\"c.h\"\n"
        "         Found=\"0\"\n"
        "         Multiple=\"0\"\n"
        "         Lines=\"0\"\n"
        "         IncludedFiles=\"0\">\n"
        "      </File>\n"
        "   </File>\n"
        "</parseResults>\n";
    EXPECT_EQ(FormatResults(graph.roots), expected);

    CTempTree dir;
    ASSERT_TRUE(SaveResultsFile(dir.Path("r.xml"), graph.roots));
    EXPECT_EQ(ReadAll(dir.Path("r.xml")), expected);
}

// Line counts are written in decimal with their sign, whatever their size, and every quoting
// of a name keeps the rest of the element intact.
TEST(ResultsFileTest, WritesExtremeCountsAndEveryQuotingOfAName) {
    struct CCase {
        const char* name;
        std::string path;
        int lines;
        std::string quotedName;
    };
    const CCase cases[] = {
        {"zero", "a.h", 0, "\"a.h\""},
        {"largest", "a.h", INT_MAX, "\"a.h\""},
        {"smallest", "a.h", INT_MIN, "\"a.h\""},
        {"negative", "a.h", -1, "\"a.h\""},
        {"double quote", "say\"hi\".h", 7, "'say\"hi\".h'"},
        {"single quote", "it's.h", 7, "\"it's.h\""},
        {"both, double first", "a\"b'c.h", 7, "'a\"b'"},
        {"both, single first", "a'b\"c.h", 7, "\"a'b\""},
        {"empty", "", 7, "\"\""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph graph;
        CIncludeNode* root = graph.Add(c.path, c.lines);
        graph.roots = {root};
        const std::string expected =
            "<?xml version=\"1.0\"?>\n<parseResults>\n   <File\n      Name=" + c.quotedName +
            "\n      Found=\"1\"\n      Multiple=\"0\"\n" + "      Lines=\"" +
            std::to_string(c.lines) +
            "\"\n      IncludedFiles=\"0\">\n   </File>\n</parseResults>\n";
        EXPECT_EQ(FormatResults(graph.roots), expected);
    }
}

TEST(ResultsFileTest, RepeatsSelfEntriesAndCyclesPerTopLevelFile) {
    CGraph graph;
    CIncludeNode* one = graph.Add("one.c", 3);
    CIncludeNode* two = graph.Add("two.c", 4);
    CIncludeNode* shared = graph.Add("shared.h", 5);
    CIncludeNode* self = graph.Add("self.h", 6);
    CIncludeNode* x = graph.Add("x.h", 1);
    CIncludeNode* y = graph.Add("y.h", 2);
    graph.allNodes.AddChild(one, shared);
    graph.allNodes.AddChild(one, shared);
    graph.allNodes.AddChild(one, self);
    graph.allNodes.AddChild(self, self);
    graph.allNodes.AddChild(self, x);
    graph.allNodes.AddChild(x, y);
    graph.allNodes.AddChild(y, x);
    graph.allNodes.AddChild(two, shared);
    graph.roots = {one, two};
    // Marks that a running search may have set must neither change the file nor be touched.
    shared->visited = true;

    std::string expected =
        "<?xml version=\"1.0\"?>\n<parseResults>\n" + OpenFileElement(1, "one.c", 1, 0, 3, 3) +
        OpenFileElement(2, "shared.h", 1, 0, 5, 0) + CloseFileElement(2) +
        OpenFileElement(2, "shared.h", 1, 1, 5, 0) + CloseFileElement(2) +
        OpenFileElement(2, "self.h", 1, 0, 6, 2) +  // its own entry: no element
        OpenFileElement(3, "x.h", 1, 0, 1, 1) + OpenFileElement(4, "y.h", 1, 0, 2, 1) +
        OpenFileElement(5, "x.h", 1, 1, 1, 1) + CloseFileElement(5) + CloseFileElement(4) +
        CloseFileElement(3) + CloseFileElement(2) + CloseFileElement(1) +
        // A header shared with the first top-level file is written in full.
        OpenFileElement(1, "two.c", 1, 0, 4, 1) + OpenFileElement(2, "shared.h", 1, 0, 5, 0) +
        CloseFileElement(2) + CloseFileElement(1) + "</parseResults>\n";
    EXPECT_EQ(FormatResults(graph.roots), expected);
    EXPECT_TRUE(shared->visited);
    EXPECT_FALSE(x->visited);
}

// Enough nodes that the record of what was written grows several times, and a second
// top-level file that must find that record empty again.
TEST(ResultsFileTest, RepeatsAreToldApartAmongManyNodes) {
    CGraph graph;
    CIncludeNode* one = graph.Add("one.c", 1);
    CIncludeNode* two = graph.Add("two.c", 1);
    constexpr int kHeaders = 3000;
    for (int i = 0; i < kHeaders; ++i) {
        // Appended piece by piece: GCC 12 misreads `"h" + std::to_string(i)` as an
        // overlapping copy when optimising and warns.
        std::string name = "h";
        name += std::to_string(i);
        name += ".h";
        CIncludeNode* header = graph.Add(name, 1);
        graph.allNodes.AddChild(one, header);
        graph.allNodes.AddChild(two, header);
    }
    for (int i = kHeaders - 1; i >= 0; --i) {
        graph.allNodes.AddChild(one, one->children[static_cast<size_t>(i)]);
    }
    graph.roots = {one, two};
    const std::string text = FormatResults(graph.roots);
    const size_t second = text.find("Name=\"two.c\"");
    ASSERT_NE(second, std::string::npos);
    auto count = [](std::string_view part, std::string_view what) {
        size_t found = 0;
        for (size_t at = part.find(what); at != std::string_view::npos;
             at = part.find(what, at + 1)) {
            ++found;
        }
        return found;
    };
    const std::string_view first(text.data(), second);
    const std::string_view rest(text.data() + second, text.size() - second);
    EXPECT_EQ(count(first, "Multiple=\"1\""), static_cast<size_t>(kHeaders));
    EXPECT_EQ(count(first, "Multiple=\"0\""), static_cast<size_t>(kHeaders + 1));
    EXPECT_EQ(count(rest, "Multiple=\"1\""), 0U);
    EXPECT_EQ(count(rest, "Multiple=\"0\""), static_cast<size_t>(kHeaders + 1));
    // Each repeat is the repeat of the header written first, in reverse order.
    EXPECT_LT(first.find("Name=\"h0.h\""), first.find("Name=\"h2999.h\""));
    EXPECT_LT(first.rfind("Name=\"h2999.h\""), first.rfind("Name=\"h0.h\""));
}

TEST(ResultsFileTest, EmptyResultWritesAndLoads) {
    CTempTree dir;
    std::vector<CIncludeNode*> none;
    ASSERT_TRUE(SaveResultsFile(dir.Path("empty.xml"), none));
    EXPECT_EQ(ReadAll(dir.Path("empty.xml")),
              "<?xml version=\"1.0\"?>\n<parseResults>\n</parseResults>\n");
    CGraph loaded;
    ASSERT_TRUE(LoadResultsFile(dir.Path("empty.xml"), loaded.roots, loaded.allNodes));
    EXPECT_TRUE(loaded.roots.empty());
    EXPECT_TRUE(loaded.allNodes.empty());
}

TEST(ResultsFileTest, RoundTripKeepsPathsFlagsAndSharing) {
    CGraph graph;
    CIncludeNode* one = graph.Add("/src/one.c", 10);
    CIncludeNode* two = graph.Add("/src/two.c", 11);
    CIncludeNode* shared = graph.Add("/inc/a&b.h", 3);
    CIncludeNode* missing = graph.Add("missing.h", 0, true);
    CIncludeNode* quoted = graph.Add("we\"ird.h", 0, true);  // an unresolved name as written
    CIncludeNode* empty = graph.Add("", 0, true);
    graph.allNodes.AddChild(one, shared);
    graph.allNodes.AddChild(one, quoted);
    graph.allNodes.AddChild(one, missing);
    graph.allNodes.AddChild(shared, missing);
    graph.allNodes.AddChild(two, shared);
    graph.allNodes.AddChild(two, empty);
    graph.allNodes.AddChild(two, one);  // a file read earlier as a top-level file
    graph.roots = {one, two, shared};

    CTempTree dir;
    ASSERT_TRUE(SaveResultsFile(dir.Path("r.xml"), graph.roots));
    std::string text = ReadAll(dir.Path("r.xml"));
    EXPECT_NE(text.find("Name='we\"ird.h'\n"), std::string::npos);
    EXPECT_NE(text.find("Name=\"/inc/a&b.h\"\n"), std::string::npos);

    CGraph loaded;
    ASSERT_TRUE(LoadResultsFile(dir.Path("r.xml"), loaded.roots, loaded.allNodes));
    EXPECT_EQ(FormatWithoutLines(loaded), FormatWithoutLines(graph));

    ASSERT_EQ(loaded.roots.size(), 3u);
    CIncludeNode* loadedOne = loaded.roots[0];
    CIncludeNode* loadedTwo = loaded.roots[1];
    // Below the top level a path is the first node with it, an earlier top-level file
    // included; a top-level file is always a node of its own.
    EXPECT_EQ(loadedOne->children[0], loadedTwo->children[0]);
    EXPECT_EQ(loadedOne->children[2], loadedOne->children[0]->children[0]);
    EXPECT_EQ(loadedTwo->children[2], loadedOne);
    EXPECT_NE(loaded.roots[2], loadedOne->children[0]);
    EXPECT_TRUE(loadedOne->children[1]->notFound);
    EXPECT_EQ(loaded.allNodes.size(), 7u);
}

TEST(ResultsFileTest, PathWithBothQuotesKeepsTheMarkupSound) {
    CGraph graph;
    CIncludeNode* root = graph.Add("r.c", 1);
    CIncludeNode* both = graph.Add("a'b\"c/>d", 0, true);
    CIncludeNode* after = graph.Add("after.h", 2);
    graph.allNodes.AddChild(root, both);
    graph.allNodes.AddChild(root, after);
    graph.roots = {root};

    CTempTree dir;
    ASSERT_TRUE(SaveResultsFile(dir.Path("r.xml"), graph.roots));
    CGraph loaded;
    ASSERT_TRUE(LoadResultsFile(dir.Path("r.xml"), loaded.roots, loaded.allNodes));
    ASSERT_EQ(loaded.roots.size(), 1u);
    ASSERT_EQ(loaded.roots[0]->children.size(), 2u);
    EXPECT_EQ(loaded.roots[0]->children[0]->path, "a'b");
    EXPECT_TRUE(loaded.roots[0]->children[0]->notFound);
    EXPECT_EQ(loaded.roots[0]->children[1]->path, "after.h");
}

TEST(ResultsFileTest, LoaderFoundValuesMergesAndIgnoresOtherMarkup) {
    struct CFoundCase {
        const char* attribute;
        bool notFound;
    };
    const CFoundCase cases[] = {
        {"Found=\"1\"", false},
        {"Found=\"T\"", false},
        {"Found=\"true\"", false},
        {"Found=\"Y\"", false},
        {"Found=\"yes\"", false},
        {"Found=\"\"", false},
        {"", false},
        {"Found", false},
        {"Found=\"0\"", true},
        {"Found=\"n\"", true},
        {"Found=\"F\"", true},
        {"Found=\" 1\"", true},
    };
    CTempTree dir;
    for (const CFoundCase& c : cases) {
        SCOPED_TRACE(c.attribute);
        std::string path = dir.Write("f.xml", std::string("<parseResults><File Name='x' ") +
                                                  c.attribute + "/></parseResults>");
        CGraph loaded;
        ASSERT_TRUE(LoadResultsFile(path, loaded.roots, loaded.allNodes));
        ASSERT_EQ(loaded.roots.size(), 1u);
        EXPECT_EQ(loaded.roots[0]->notFound, c.notFound);
    }

    // Twenty children, then repeats of one of them: the repeats merge into that entry and
    // the last Found wins. Other elements and attributes are passed over.
    std::string text = "<?xml version='1.0'?><!-- saved --><parseResults><Other/><File Name='r'>";
    for (int i = 0; i < 20; ++i) {
        text += "<File Name='h" + std::to_string(i) + "' Found='1'/>";
    }
    text += "<File Name='h15' Found='0' Extra='x'><File Name='deep'/></File><Junk/>";
    text += "<File Name='h15'><File Name='deeper'/></File></File>text<File/></parseResults>";
    CGraph loaded;
    ASSERT_TRUE(LoadResultsFile(dir.Write("m.xml", text), loaded.roots, loaded.allNodes));
    ASSERT_EQ(loaded.roots.size(), 2u);
    EXPECT_EQ(loaded.roots[1]->path, "");  // a missing Name reads as empty
    CIncludeNode* root = loaded.roots[0];
    ASSERT_EQ(root->children.size(), 20u);
    CIncludeNode* h15 = root->children[15];
    EXPECT_EQ(h15->path, "h15");
    EXPECT_FALSE(h15->notFound);
    ASSERT_EQ(h15->children.size(), 2u);
    EXPECT_EQ(h15->children[0]->path, "deep");
    EXPECT_EQ(h15->children[1]->path, "deeper");
    EXPECT_EQ(root->lines, 0);
}

// The loaded top-level files, one a line, each node as its path ("!" when not found) with
// its children in parentheses; a node met again on its own chain is written as "^path".
std::string DumpLoaded(const std::vector<CIncludeNode*>& roots) {
    std::string out;
    std::vector<const CIncludeNode*> chain;
    std::function<void(const CIncludeNode*)> dump = [&](const CIncludeNode* node) {
        if (std::find(chain.begin(), chain.end(), node) != chain.end()) {
            out += "^" + node->path;
            return;
        }
        out += node->path + (node->notFound ? "!" : "");
        if (node->children.empty()) {
            return;
        }
        chain.push_back(node);
        out += '(';
        for (size_t i = 0; i < node->children.size(); ++i) {
            out += i ? "," : "";
            dump(node->children[i]);
        }
        out += ')';
        chain.pop_back();
    };
    for (const CIncludeNode* root : roots) {
        dump(root);
        out += '\n';
    }
    return out;
}

// Which elements make nodes, and how far the file is read.
TEST(ResultsFileTest, LoaderTakesTheFileElementsOfTheResultsElementOnly) {
    struct CCase {
        const char* name;
        std::string text;
        const char* expected;
        size_t nodes;
        bool incomplete;
    };
    const CCase cases[] = {
        {"what follows the results element is not read",
         "<parseResults><File Name='a'/></parseResults><File Name='b'/>", "a\n", 1, true},
        {"an empty results element holds nothing", "<parseResults/><File Name='a'/>", "", 0, true},
        {"any end tag ends the innermost element", "<parseResults></x><File Name='a'/>", "", 0,
         true},
        {"File elements inside other elements are passed over",
         "<parseResults><G><File Name='a'/></G><File Name='b'><G><File Name='x'><File "
         "Name='z'/></File></G><File Name='y'/></File></parseResults>",
         "b(y)\n", 2, false},
        {"a file cut short keeps its open elements",
         "<parseResults><File Name='a'><File "
         "Name='b'><File Name='c' Found='0",
         "a(b(c!))\n", 3, true},
        {"a name cut short is what was read", "<parseResults><File Name='a'><File Name='/usr/in",
         "a(/usr/in)\n", 2, true},
        {"a top-level file is not shared below itself, later ones share its node",
         "<parseResults><File Name='a'><File Name='a'><File Name='b'/></File></File>"
         "<File Name='c'><File Name='a'/><File Name='c'/></File></parseResults>",
         "a(a(b))\nc(a(b),c)\n", 5, false},
        {"a link back to an ancestor",
         "<parseResults><File Name='r'><File Name='x'><File "
         "Name='x'/></File></File></parseResults>",
         "r(x(^x))\n", 2, false},
        {"entities and bytes above 127 stay as written",
         "<parseResults><File Name='a&amp;b\xC3\xA9'/></parseResults>", "a&amp;b\xC3\xA9\n", 1,
         false},
        {"a NUL byte ends its block",
         std::string("<parseResults><File Name='a\0b'/>", 32) + "</parseResults>", "a\n", 1, true},
        {"the first attribute of a name counts, one without a value reads as empty",
         "<parseResults><File Name='a' Name='b' Found='0' Found='1'/><File Name Found/>"
         "</parseResults>",
         "a!\n\n", 2, false},
    };
    CTempTree dir;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph loaded;
        bool incomplete = !c.incomplete;
        ASSERT_TRUE(LoadResultsFile(dir.Write("r.xml", c.text), loaded.roots, loaded.allNodes,
                                    &incomplete));
        EXPECT_EQ(DumpLoaded(loaded.roots), c.expected);
        EXPECT_EQ(loaded.allNodes.size(), c.nodes);
        EXPECT_EQ(incomplete, c.incomplete);
    }
}

TEST(ResultsFileTest, RejectsWhatIsNotAResultsFileAndAddsNothing) {
    struct CRejectCase {
        const char* name;
        const char* text;
    };
    const CRejectCase cases[] = {
        {"empty file", ""},
        {"not XML", "hello world"},
        {"root name in other letter case", "<ParseResults></ParseResults>"},
        {"another element first", "<other/><parseResults><File Name='a'/></parseResults>"},
        {"a declaration node first", "<!ENTITY x 'y'><parseResults><File/></parseResults>"},
        {"text first", "<!-- c -->text<parseResults><File Name='a'/></parseResults>"},
        {"only a processing instruction", "<?xml version='1.0'?>"},
    };
    CTempTree dir;
    for (const CRejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph loaded;
        CIncludeNode* existing = loaded.Add("keep.h");
        loaded.roots = {existing};
        EXPECT_FALSE(LoadResultsFile(dir.Write("bad.xml", c.text), loaded.roots, loaded.allNodes));
        EXPECT_EQ(loaded.roots.size(), 1u);
        EXPECT_EQ(loaded.allNodes.size(), 1u);
    }
    CGraph loaded;
    EXPECT_FALSE(LoadResultsFile(dir.Path("missing.xml"), loaded.roots, loaded.allNodes));
}

// Keeps the text with every line's leading blanks dropped, so that a very deep result stays
// small, and records the widest indentation seen.
class CCompactOutput : public CResultsOutput {
public:
    // The writer hands over whole lines.
    bool Write(std::string_view text) override {
        while (!text.empty()) {
            size_t blanks = std::min(text.find_first_not_of(' '), text.size());
            widest = std::max(widest, blanks);
            text.remove_prefix(blanks);
            size_t end = std::min(text.find('\n'), text.size() - 1) + 1;
            compact.append(text.substr(0, end));
            text.remove_prefix(end);
        }
        return true;
    }
    std::string compact;
    size_t widest = 0;
};

TEST(ResultsFileTest, DeepChainWritesAndLoadsWithoutRecursion) {
    const int depth = 100000;
    CGraph graph;
    CIncludeNode* previous = graph.Add("level0.h", 1);
    graph.roots = {previous};
    for (int i = 1; i < depth; ++i) {
        CIncludeNode* node = graph.Add("level" + std::to_string(i) + ".h", 1);
        graph.allNodes.AddChild(previous, node);
        previous = node;
    }
    CCompactOutput output;
    ASSERT_TRUE(WriteResults(output, graph.roots));
    EXPECT_EQ(output.widest, 1020u);

    CTempTree dir;
    CGraph loaded;
    ASSERT_TRUE(
        LoadResultsFile(dir.Write("deep.xml", output.compact), loaded.roots, loaded.allNodes));
    ASSERT_EQ(loaded.roots.size(), 1u);
    const CIncludeNode* node = loaded.roots[0];
    int levels = 1;
    while (node->children.size() == 1) {
        node = node->children[0];
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(node->path, "level99999.h");
    EXPECT_EQ(loaded.allNodes.size(), static_cast<size_t>(depth));
}

// Fails every write after the first few.
class CFailingOutput : public CResultsOutput {
public:
    explicit CFailingOutput(int allowed) : m_allowed(allowed) {}
    bool Write(std::string_view) override {
        ++calls;
        return calls <= m_allowed;
    }
    int calls = 0;

private:
    int m_allowed;
};

// The text of many roots made on several threads is the text of one thread, byte for byte,
// and a failed write still stops the writing at once. With long names, a thread's text for
// one block of roots outgrows what the writer hands out at a time.
TEST(ResultsFileTest, WritingOnSeveralThreadsGivesTheSameBytes) {
    class CCollected : public CResultsOutput {
    public:
        bool Write(std::string_view piece) override {
            text += piece;
            return true;
        }
        std::string text;
    };
    for (size_t longName : {size_t{0}, size_t{30000}}) {
        SCOPED_TRACE(longName);
        CGraph graph;
        std::vector<CIncludeNode*> headers;
        for (int i = 0; i < 40; ++i) {
            std::string name = Concat("h", i, ".h");
            if (i % 7 == 3) {
                name.insert(0, longName, 'd');
            }
            headers.push_back(graph.Add(name, i, i % 7 == 0));
        }
        for (int i = 1; i < 40; ++i) {
            graph.allNodes.AddChild(headers[static_cast<size_t>(i)],
                                    headers[static_cast<size_t>(i * 5 % i)]);
            graph.allNodes.AddChild(headers[static_cast<size_t>(i)],
                                    headers[static_cast<size_t>(i - 1)]);
        }
        for (int i = 0; i < 300; ++i) {
            CIncludeNode* root = graph.Add(Concat("r", i, ".c"), i);
            graph.allNodes.AddChild(root, headers[static_cast<size_t>(i % 40)]);
            graph.allNodes.AddChild(root, root);
            graph.allNodes.AddChild(root, headers[static_cast<size_t>((i * 7) % 40)]);
            graph.roots.push_back(root);
        }
        const std::string expected = FormatResults(graph.roots);
        for (int threads : {2, 3, 16}) {
            SCOPED_TRACE(threads);
            CCollected output;
            EXPECT_TRUE(WriteResults(output, graph.roots, threads));
            EXPECT_EQ(output.text, expected);
            for (int allowed : {0, 1, 5}) {
                CFailingOutput failing(allowed);
                EXPECT_FALSE(WriteResults(failing, graph.roots, threads));
                EXPECT_EQ(failing.calls, allowed + 1);
            }
        }
    }
}

// The text goes out in pieces as it is made, so a result larger than any piece needs many
// writes, and the first that fails ends the writing.
TEST(ResultsFileTest, WriterStopsAtTheFirstFailedWrite) {
    CGraph graph;
    CIncludeNode* root = graph.Add("r.c");
    for (int i = 0; i < 64; ++i) {
        std::string name(50000, 'h');
        name += std::to_string(i);
        graph.allNodes.AddChild(root, graph.Add(name));
    }
    graph.roots = {root};
    for (int allowed : {0, 1, 5}) {
        SCOPED_TRACE(allowed);
        CFailingOutput output(allowed);
        EXPECT_FALSE(WriteResults(output, graph.roots));
        EXPECT_EQ(output.calls, allowed + 1);
    }
}

TEST(ResultsFileTest, SaveFailuresLeaveTheOldFileAndNoTemporary) {
    CTempTree dir;
    CGraph graph;
    graph.roots = {graph.Add("r.c", 1)};
    std::string blocker = dir.Write("plain-file", "x");

    EXPECT_FALSE(SaveResultsFile(dir.Path("no-such-dir/r.xml"), graph.roots));
    EXPECT_FALSE(SaveResultsFile(blocker + "/r.xml", graph.roots));  // a file as a folder
    ASSERT_EQ(mkdir(dir.Path("a-dir").c_str(), 0755), 0);
    EXPECT_FALSE(SaveResultsFile(dir.Path("a-dir"), graph.roots));  // rename onto a directory
    EXPECT_FALSE(SaveResultsFile("", graph.roots));

    std::vector<std::string> entries = Entries(dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a-dir", "plain-file"}));
}

TEST(ResultsFileTest, SaveOnAFullDiskKeepsTheOldFile) {
    CTempTree dir;
    std::string target = dir.Write("r.xml", "old contents");
    CGraph graph;
    CIncludeNode* root = graph.Add("r.c", 1);
    graph.roots = {root};
    for (int i = 0; i < 2000; ++i) {
        graph.allNodes.AddChild(
            root, graph.Add("/a/rather/long/path/to/header" + std::to_string(i) + ".h"));
    }

    // A file-size limit makes writes fail with EFBIG, as a full disk makes them fail.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved_ok = SaveResultsFile(target, graph.roots);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadAll(target), "old contents");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"r.xml"});
}

TEST(ResultsFileTest, SaveReplacesTheFileKeepingItsModeAndLinks) {
    CTempTree dir;
    std::string target = dir.Write(
        "r.xml", "old contents that are longer than the new ones..." + std::string(500, 'x'));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("r.xml", dir.Path("link.xml").c_str()), 0);
    CGraph graph;
    graph.roots = {graph.Add("new.c", 1)};

    ASSERT_TRUE(SaveResultsFile(dir.Path("link.xml"), graph.roots));
    EXPECT_EQ(ReadAll(target), FormatResults(graph.roots));
    struct stat info;
    ASSERT_EQ(lstat(dir.Path("link.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::vector<std::string> entries = Entries(dir);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"link.xml", "r.xml"}));
}

// A graph whose file is several of the writer's pieces long: 40 roots over 60 shared headers.
void AddSharedHeaders(CGraph& graph) {
    std::vector<CIncludeNode*> headers;
    for (int i = 0; i < 60; ++i) {
        headers.push_back(graph.Add(
            "/usr/include/a/long/folder/name/header" + std::to_string(i) + ".h", i, i % 9 == 0));
        for (int j = 0; j < i; j += 3) {
            graph.allNodes.AddChild(headers.back(), headers[static_cast<size_t>(j)]);
        }
    }
    for (int i = 0; i < 40; ++i) {
        CIncludeNode* root = graph.Add("src/file" + std::to_string(i) + ".c", i);
        for (int j = i % 5; j < 60; j += 5) {
            graph.allNodes.AddChild(root, headers[static_cast<size_t>(j)]);
        }
        graph.roots.push_back(root);
    }
}

// While the roots are still coming, the folder shows only the old file, unchanged; once
// finished the file is what SaveResultsFile writes, with the old file's permissions. Saved
// through a symbolic link, the link stays and the file it leads to is replaced.
TEST(ResultsFileTest, SaverWritesDuringTheSearchWithoutANameInTheFolder) {
    for (bool throughLink : {false, true}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(throughLink ? "through a link, " : "") +
                         std::to_string(threads) + " threads");
            CTempTree dir;
            std::string target = dir.Write("r.xml", "old contents");
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            std::vector<std::string> names = {"r.xml"};
            std::string path = target;
            if (throughLink) {
                path = dir.Path("link.xml");
                ASSERT_EQ(symlink("r.xml", path.c_str()), 0);
                names = {"link.xml", "r.xml"};
            }
            auto sortedEntries = [&] {
                std::vector<std::string> entries = Entries(dir);
                std::sort(entries.begin(), entries.end());
                return entries;
            };
            CGraph graph;
            AddSharedHeaders(graph);

            std::unique_ptr<CResultsSaver> saver = CResultsSaver::Begin(path, threads);
            if (!saver) {
                GTEST_SKIP() << "the folder takes no unnamed files: " << dir.Root();
            }
            for (size_t i = 0; i < graph.roots.size(); ++i) {
                saver->Add(graph.roots[i]);
                if (i == graph.roots.size() / 2) {
                    EXPECT_EQ(sortedEntries(), names);
                    EXPECT_EQ(ReadAll(target), "old contents");
                }
            }
            ASSERT_TRUE(saver->Finish());
            EXPECT_EQ(ReadAll(target), FormatResults(graph.roots));
            EXPECT_EQ(sortedEntries(), names);
            struct stat info;
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0640u);
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_EQ(S_ISLNK(info.st_mode), throughLink);
        }
    }
}

// A saver dropped before Finish, or one whose writes fail, leaves the old file and nothing
// beside it; where a file cannot be saved that way, there is no saver at all.
TEST(ResultsFileTest, SaverThatDoesNotFinishLeavesNoTrace) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        CTempTree dir;
        std::string target = dir.Write("r.xml", "old contents");
        CGraph graph;
        AddSharedHeaders(graph);

        std::unique_ptr<CResultsSaver> dropped = CResultsSaver::Begin(target, threads);
        if (!dropped) {
            GTEST_SKIP() << "the folder takes no unnamed files: " << dir.Root();
        }
        for (CIncludeNode* root : graph.roots) {
            dropped->Add(root);
        }
        dropped.reset();
        EXPECT_EQ(ReadAll(target), "old contents");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"r.xml"});

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        std::unique_ptr<CResultsSaver> failing = CResultsSaver::Begin(target, threads);
        ASSERT_TRUE(failing);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        for (CIncludeNode* root : graph.roots) {
            failing->Add(root);
        }
        bool finished = failing->Finish();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        signal(SIGXFSZ, previous);
        EXPECT_FALSE(finished);
        EXPECT_EQ(ReadAll(target), "old contents");
        EXPECT_EQ(Entries(dir), std::vector<std::string>{"r.xml"});
    }

    CTempTree dir;
    for (const std::string& path : {std::string(), std::string("/dev/stdout"),
                                    std::string("/dev/null"), dir.Path("no-such-folder/r.xml")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CResultsSaver::Begin(path), nullptr);
    }
}

TEST(ResultsFileTest, SaveWritesIntoPipesAndDevicesAndThroughDanglingLinks) {
    CTempTree dir;
    CGraph graph;
    graph.roots = {graph.Add("r.c", 1)};
    const std::string expected = FormatResults(graph.roots);

    // A pipe keeps being the pipe its reader holds; renaming over it would strand the reader.
    std::string fifo = dir.Path("results.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(fifo); });
    EXPECT_TRUE(SaveResultsFile(fifo, graph.roots));
    reader.join();
    EXPECT_EQ(received, expected);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // A device is written, never replaced.
    EXPECT_TRUE(SaveResultsFile("/dev/null", graph.roots));
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A link to a file that does not exist yet creates that file and stays a link.
    ASSERT_EQ(symlink("made-by-save.xml", dir.Path("dangling.xml").c_str()), 0);
    EXPECT_TRUE(SaveResultsFile(dir.Path("dangling.xml"), graph.roots));
    EXPECT_EQ(ReadAll(dir.Path("made-by-save.xml")), expected);
    ASSERT_EQ(lstat(dir.Path("dangling.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A name for an open descriptor writes where the descriptor points: into a pipe, whose
// link has no file behind it, and after what a file opened for appending already holds.
TEST(ResultsFileTest, SaveToADescriptorNameWritesThroughTheDescriptor) {
    CTempTree dir;
    CGraph graph;
    graph.roots = {graph.Add("r.c", 1)};
    const std::string expected = FormatResults(graph.roots);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t got; (got = read(ends[0], chunk, sizeof(chunk))) > 0;) {
            received.append(chunk, static_cast<size_t>(got));
        }
    });
    bool savedToPipe = SaveResultsFile("/dev/fd/" + std::to_string(ends[1]), graph.roots);
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(savedToPipe);
    EXPECT_EQ(received, expected);

    std::string log = dir.Path("log.txt");
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    EXPECT_TRUE(SaveResultsFile("/proc/self/fd/" + std::to_string(fd), graph.roots));
    close(fd);
    EXPECT_EQ(ReadAll(log), "before\n" + expected);

    // A closed descriptor's name is an ordinary path again, and there is no such file.
    EXPECT_FALSE(SaveResultsFile("/dev/fd/" + std::to_string(fd), graph.roots));
}

// Runs body in a child process that cannot override permission bits (as the user nobody
// when the tests run as root) and returns its exit status; 77 means the child could not
// become such a user or reach the tree.
int RunUnprivileged(const std::string& tree, const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        if (access(tree.c_str(), X_OK) != 0) {
            _exit(77);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A folder the user cannot add files to, holding files the user may or may not write: the
// writable one is rewritten in place, the rest fail as before and keep their contents.
TEST(ResultsFileTest, SaveInAFolderThatRefusesNewFilesRewritesAWritableFileInPlace) {
    CTempTree dir;
    CGraph graph;
    CIncludeNode* root = graph.Add("new.c", 1);
    graph.allNodes.AddChild(root, graph.Add("new.h", 2));
    graph.roots = {root};
    const std::string expected = FormatResults(graph.roots);
    std::string old = "old contents, longer than the new ones ";
    old.append(300, 'x');
    std::string writable = dir.Write("locked/writable.xml", old);
    std::string readOnly = dir.Write("locked/read-only.xml", old);
    ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0555), 0);

    int status = RunUnprivileged(dir.Path("locked"), [&] {
        if (access(dir.Path("locked").c_str(), W_OK) == 0) {
            return 77;  // permission bits do not bind this user
        }
        int failures = 0;
        failures += SaveResultsFile(writable, graph.roots) ? 0 : 1;
        failures += SaveResultsFile(readOnly, graph.roots) ? 2 : 0;
        failures += SaveResultsFile(dir.Path("locked/new.xml"), graph.roots) ? 4 : 0;
        return failures;
    });
    chmod(dir.Path("locked").c_str(), 0755);
    if (status == 77) {
        GTEST_SKIP() << "no user whom permission bits bind could reach " << dir.Root();
    }
    EXPECT_EQ(status, 0) << "1: the writable file was not saved; 2: the read-only one was; "
                            "4: a new file was made";
    EXPECT_EQ(ReadAll(writable), expected);
    EXPECT_EQ(ReadAll(readOnly), old);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("locked"))) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"read-only.xml", "writable.xml"}));
}

// The ends a loader meets: only a file whose root element is ended counts as whole.
TEST(ResultsFileTest, OnlyAnEndedRootElementMakesAWholeFile) {
    struct CCase {
        const char* name;
        const char* text;
        bool incomplete;
    };
    const CCase cases[] = {
        {"as written", "<?xml version=\"1.0\"?>\n<parseResults>\n</parseResults>\n", false},
        {"without the last line end", "<parseResults>\n<File Name='a.c'/></parseResults>", false},
        {"blanks and lines after the end tag", "<parseResults></parseResults >\r\n\n  ", false},
        {"an empty element", "<parseResults/>\n", false},
        {"an empty element with a blank", "<parseResults />", false},
        {"cut in the end tag", "<parseResults>\n</parseResults", true},
        {"cut after a file", "<parseResults>\n<File Name='a.c'></File>\n", true},
        {"cut in a name", "<parseResults>\n<File Name='a.c'><File Name='/usr/inc", true},
        {"right after the start tag", "<parseResults>", true},
        {"another element last", "<parseResults><File Name='a.c'/>", true},
    };
    CTempTree dir;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph loaded;
        bool incomplete = !c.incomplete;
        ASSERT_TRUE(LoadResultsFile(dir.Write("r.xml", c.text), loaded.roots, loaded.allNodes,
                                    &incomplete));
        EXPECT_EQ(incomplete, c.incomplete);
    }
}

// The paths reachable from root, itself included.
std::set<std::string> ReachablePaths(const CIncludeNode* root) {
    std::set<std::string> paths;
    std::unordered_set<const CIncludeNode*> seen;
    std::vector<const CIncludeNode*> stack = {root};
    while (!stack.empty()) {
        const CIncludeNode* node = stack.back();
        stack.pop_back();
        if (seen.insert(node).second) {
            paths.insert(node->path);
            stack.insert(stack.end(), node->children.begin(), node->children.end());
        }
    }
    return paths;
}

// A real results file cut short at 30 points from its root element to its last byte but
// one: each loads, is said to be incomplete, and loses nothing of the top-level files that
// ended before the cut (the one cut may add to the nodes they share).
TEST(ResultsFileTest, AFileCutShortLoadsWhatItHoldsAndIsSaidToBeIncomplete) {
    const std::string real = ReadAll(TM_SOURCE_DIR "/cli/testdata/expat-2.2.0.macros.xml");
    ASSERT_GT(real.size(), 10000u);
    CTempTree dir;
    CGraph whole;
    bool incomplete = true;
    ASSERT_TRUE(
        LoadResultsFile(dir.Write("whole.xml", real), whole.roots, whole.allNodes, &incomplete));
    EXPECT_FALSE(incomplete);
    ASSERT_GT(whole.roots.size(), 5u);

    const size_t first = real.find("<parseResults>") + std::string("<parseResults>").size();
    const size_t last = real.rfind('>');  // the file cut just before its final '>'
    const std::string rootEnd = "\n   </File>";
    for (size_t i = 0; i < 30; ++i) {
        const size_t cut = first + (last - first) * i / 29;
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        size_t ended = 0;
        size_t endedAt = first;
        for (size_t at = real.find(rootEnd); at != std::string::npos && at + rootEnd.size() <= cut;
             at = real.find(rootEnd, at + 1)) {
            ++ended;
            endedAt = at + rootEnd.size();
        }
        // The same top-level files in a whole file: what the cut one must at least hold.
        CGraph prefix;
        ASSERT_TRUE(LoadResultsFile(
            dir.Write("prefix.xml", real.substr(0, endedAt) + "\n</parseResults>\n"), prefix.roots,
            prefix.allNodes, &incomplete));
        ASSERT_FALSE(incomplete);
        ASSERT_EQ(prefix.roots.size(), ended);

        CGraph loaded;
        incomplete = false;
        ASSERT_TRUE(LoadResultsFile(dir.Write("cut.xml", real.substr(0, cut)), loaded.roots,
                                    loaded.allNodes, &incomplete));
        EXPECT_TRUE(incomplete);
        ASSERT_GE(loaded.roots.size(), ended);
        ASSERT_LE(loaded.roots.size(), ended + 1);
        for (size_t r = 0; r < ended; ++r) {
            SCOPED_TRACE("top-level file " + std::to_string(r));
            EXPECT_EQ(loaded.roots[r]->path, whole.roots[r]->path);
            const std::set<std::string> held = ReachablePaths(loaded.roots[r]);
            for (const std::string& path : ReachablePaths(prefix.roots[r])) {
                ASSERT_TRUE(held.count(path)) << path;
            }
        }
    }
}

// Allocation failure on demand: the allocation after the next failAfter ones throws.
std::atomic<long> g_failAfter{-1};

void* Allocate(size_t size) {
    if (g_failAfter.load() >= 0 && g_failAfter.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    void* memory = malloc(size == 0 ? 1 : size);
    if (!memory) {
        throw std::bad_alloc();
    }
    return memory;
}

TEST(ResultsFileTest, RunningOutOfMemoryWhileLoadingAddsNothing) {
    CTempTree dir;
    std::string path = dir.Write(
        "r.xml",
        "<parseResults><File Name='a.c'><File Name='old.h'><File Name='new.h'/></File><File "
        "Name='b.h'><File Name='old.h'/></File></File><File Name='c.c'/></parseResults>");
    CGraph graph;
    CIncludeNode* old = graph.Add("old.h");
    CIncludeNode* kept = graph.Add("kept.h");
    graph.allNodes.AddChild(old, kept);
    graph.roots = {old};
    const std::string before = FormatResults(graph.roots);

    bool loaded = false;
    long failAfter = 0;
    for (; !loaded && failAfter < 10000; ++failAfter) {
        SCOPED_TRACE(failAfter);
        g_failAfter = failAfter;
        loaded = LoadResultsFile(path, graph.roots, graph.allNodes);
        g_failAfter = -1;
        if (!loaded) {
            ASSERT_EQ(graph.allNodes.size(), 2u);
            ASSERT_EQ(FormatResults(graph.roots), before);
        }
    }
    ASSERT_TRUE(loaded);
    EXPECT_GT(failAfter, 20);  // failures were met in reading, parsing and linking
    EXPECT_EQ(graph.roots.size(), 3u);
    EXPECT_EQ(graph.roots[1]->children[0], old);  // below the top level, the old node
}

}  // namespace

void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    free(memory);
}
void operator delete[](void* memory) noexcept {
    free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    free(memory);
}
