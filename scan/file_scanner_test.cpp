/*
 * Runs the scanner over small source trees, mostly written to a temporary directory, and compares
 * the resulting include graph, line counts, read counts and error codes with literal expectations.
 * Table-driven cases go through helpers that build the tree, configure a scanner, scan one or more
 * roots and turn the graph into text before the nodes are cleared. Other tests check conditionals
 * and macros, expression values, stopping, vanishing files and malformed input. Cases that could
 * recurse deeply run on a thread with a small stack, and the longest include chain lives on a
 * memory disk that counts every access.
 */
#include "scan/file_scanner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include <unistd.h>

#include "platform/cached_disk.h"
#include "platform/file_system.h"
#include "platform/memory_disk.h"
#include "platform/stop_event.h"
#include "platform/thread.h"
#include "scan/include_node.h"
#include "scan/read_limits_testutil.h"
#include "scan/scan_fixture_testutil.h"

namespace {

// 1 << 20 is 1,048,576 bytes. Raising it would weaken the depth tests, because recursion that
// ought to fail might then fit.
constexpr size_t kWorkerStack = 1 << 20;

// Runs body on a thread with the worker's stack size, so that recursion per include level
// or per nesting level would overflow here as it would in a real search.
void RunOnWorkerStack(const std::function<void()>& body) {
    // The body runs to its end before this returns, so callers may capture their locals by
    // reference. A thread that does not start fails the assertion, but that leaves only this
    // helper: the caller goes on without its body having run, so results set in the body need
    // starting values that fail later checks.
    platform::CThread thread;
    ASSERT_EQ(thread.Start(kWorkerStack, body), 0);
    thread.Join();
}

// Each search resumes after the text just inserted, so a root that happened to contain the marker
// itself would not be expanded again and the loop ends.
std::string ReplaceRoot(std::string text, const std::string& root) {
    const std::string marker = "@ROOT@";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.replace(at, marker.size(), root);
        at += root.size();
    }
    return text;
}

// Paths in files must not be empty, and one ending in '/' makes a directory whose content is
// ignored. Since baseDir comes last and has a default, most entries in the table can leave it out.
struct CScanCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // @ROOT@ stands for the tree
    std::vector<std::string> roots;                          // relative to the tree
    std::vector<std::string> includeDirs;                    // @ROOT@ allowed
    bool macros;
    std::string expected;
    std::string baseDir = "";  // @ROOT@ allowed
};

// Scans the case's roots and renders every root's graph, the nonzero results, the number
// of nodes and how often each file was started. Also checks the invariants that hold for
// every run: plain mode starts a file at most once per run, macro mode at most once per
// root, the scanner leaves every visited mark cleared, and each file's list of children
// takes exactly its room, as it is placed whole once the file is read.
std::string RunCase(const CScanCase& scanCase) {
    CTempTree tree;
    const std::string prefix = tree.Root() + "/";
    for (const auto& [path, content] : scanCase.files) {
        if (path.back() == '/') {
            tree.MakeDirectory(path);
        } else {
            // Only the content is expanded, since the path is already relative to the tree. This
            // is how a case can write an absolute include name although the temporary directory
            // differs from run to run.
            tree.Write(path, ReplaceRoot(content, tree.Root()));
        }
    }
    CSearchJob job;
    CRecordingListener listener;
    job.listener = &listener;
    job.parseMacros = scanCase.macros ? 1 : 0;
    // One scanner serves every root of the case, so what it learnt from the first root is still
    // there for the second. Cases with two roots depend on this: in plain mode a.c and b.c share
    // the one node of common.h.
    CFileScanner scanner(&job);
    CPreprocessorSettings settings;
    for (const std::string& dir : scanCase.includeDirs) {
        settings.includeDirs.push_back(ReplaceRoot(dir, tree.Root()));
    }
    settings.baseDir = ReplaceRoot(scanCase.baseDir, tree.Root());

    std::string dump;
    for (const std::string& root : scanCase.roots) {
        // Configuring before each root resets the macro table, so definitions met while scanning
        // one root do not reach the next.
        scanner.Configure(settings);
        const int result = scanner.ScanRoot(tree.Path(root), &job.allNodes, nullptr);
        const CIncludeNode* node = scanner.GetCurrentNode();
        dump += node != nullptr ? DumpGraph(node, prefix) : "(no root)\n";
        if (result != 0) {
            dump += "-> " + std::to_string(result) + "\n";
        }
    }
    dump += "nodes=" + std::to_string(job.allNodes.size()) + " reads:";
    // A macro-mode case with two roots may start a shared header twice, once for each root, as
    // common.h=2 shows in the table. In plain mode the limit stays 1 however many roots there are.
    const int limit = scanCase.macros ? static_cast<int>(scanCase.roots.size()) : 1;
    for (const auto& [path, count] : listener.StartCounts()) {
        dump += ' ';
        // The tree's prefix is cut off because its name changes with each run. A path outside the
        // tree is kept whole, so it would show up in a failed comparison.
        dump += path.substr(path.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0);
        dump += '=';
        dump += std::to_string(count);
        EXPECT_LE(count, limit) << path;
    }
    for (const CIncludeNode* node : job.allNodes) {
        EXPECT_FALSE(node->visited) << node->path;
        // Spare capacity would mean that children were appended to the node one at a time instead
        // of being placed together at their final number.
        EXPECT_EQ(node->children.capacity(), node->children.size()) << node->path;
    }
    // By now the graph has been turned into text, so the returned string does not depend on the
    // nodes cleared here.
    job.allNodes.Clear();
    return dump;
}

// The table is built once and shared by two tests, which run it with whole files and with reads of
// 1, 5 and 64 bytes. An expectation added here must therefore not depend on how the text is split.
const std::vector<CScanCase>& ScanCases() {
    // The lines value is the number of line feeds read plus one: "int x;\n" gives 2 and an empty
    // file gives 1. A file not found or not opened gives 0. When an included file ends the chain
    // with an error, the includer stops at the line of that include, so a.c has lines=1 when its
    // first line includes the file with the stray #endif. Macro mode makes new nodes for each
    // root, hence 4 nodes for a.c and b.c with a common.h each.
    static const std::vector<CScanCase> cases = {
        {"plain mode reads a shared header once and links it to both files",
         {{"a.c", "#include \"common.h\"\n"},
          {"b.c", "#include \"common.h\"\n"},
          {"common.h", "int x;\n"}},
         {"a.c", "b.c"},
         {},
         false,
         "a.c lines=2\n  common.h lines=2\n"
         "b.c lines=2\n  common.h lines=2\n"
         "nodes=3 reads: a.c=1 b.c=1 common.h=1"},
        {"macro mode reads a shared header once per top-level file",
         {{"a.c", "#include \"common.h\"\n#include \"common.h\"\n"},
          {"b.c", "#include \"common.h\"\n"},
          {"common.h", "int x;\n"}},
         {"a.c", "b.c"},
         {},
         true,
         "a.c lines=3\n  common.h lines=2\n  common.h lines=2 (repeat)\n"
         "b.c lines=2\n  common.h lines=2\n"
         "nodes=4 reads: a.c=1 b.c=1 common.h=2"},
        {"plain mode reports a top-level file read earlier as an include without reading it",
         {{"a.c", "#include \"b.c\"\n"}, {"b.c", "int b;\n"}},
         {"a.c", "b.c"},
         {},
         false,
         "a.c lines=2\n  b.c lines=2\nb.c lines=2\nnodes=2 reads: a.c=1 b.c=1"},
        {"plain mode follows an include in an excluded group",
         {{"a.c", "#if 0\n#include \"x.h\"\n#endif\n"}, {"x.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=4\n  x.h lines=1\nnodes=2 reads: a.c=1 x.h=1"},
        {"macro mode skips an include in an excluded group",
         {{"a.c", "#if 0\n#include \"x.h\"\n#endif\n"}, {"x.h", ""}},
         {"a.c"},
         {},
         true,
         "a.c lines=4\nnodes=1 reads: a.c=1"},
        {"an include written with a macro name records nothing",
         {{"a.c", "#define H \"x.h\"\n#include H\n"}, {"x.h", ""}},
         {"a.c"},
         {},
         true,
         "a.c lines=3\nnodes=1 reads: a.c=1"},
        {"without include directories only the quoted form finds a header beside the file",
         {{"a.c", "#include <x.h>\n#include \"x.h\"\n"}, {"x.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=3\n  x.h lines=0 missing\n  x.h lines=1\nnodes=3 reads: a.c=1 x.h=1"},
        {"a quoted name with a backslash is looked for beside the includer first",
         {{"src/a.c", "#include \"sub\\x.h\"\n"}, {"src/sub/x.h", ""}, {"inc/sub/x.h", ""}},
         {"src/a.c"},
         {"@ROOT@/inc"},
         false,
         "src/a.c lines=2\n  src/sub/x.h lines=1\nnodes=2 reads: src/a.c=1 src/sub/x.h=1"},
        {"a quoted name is looked for beside every file of the include chain",
         {{"src/a.c", "#include \"sub/b.h\"\n"},
          {"src/sub/b.h", "#include \"c.h\"\n"},
          {"src/c.h", ""}},
         {"src/a.c"},
         {},
         false,
         "src/a.c lines=2\n  src/sub/b.h lines=2\n    src/c.h lines=1\n"
         "nodes=3 reads: src/a.c=1 src/c.h=1 src/sub/b.h=1"},
        {"include directories with a trailing separator resolve like without",
         {{"a.c", "#include <y.h>\n#include <sys/z.h>\n"}, {"inc/y.h", ""}, {"inc2/sys/z.h", ""}},
         {"a.c"},
         {"@ROOT@/inc/", "@ROOT@/inc2\\"},
         false,
         "a.c lines=3\n  inc/y.h lines=1\n  inc2/sys/z.h lines=1\n"
         "nodes=3 reads: a.c=1 inc/y.h=1 inc2/sys/z.h=1"},
        {"a relative include directory is tried under the top-level file's directory",
         {{"src/a.c", "#include \"b.h\"\n"}, {"src/b.h", "#include <p.h>\n"}, {"src/inc/p.h", ""}},
         {"src/a.c"},
         {"inc"},
         false,
         "src/a.c lines=2\n  src/b.h lines=2\n    src/inc/p.h lines=1\n"
         "nodes=3 reads: src/a.c=1 src/b.h=1 src/inc/p.h=1"},
        {"a relative include directory is taken against the project's folder",
         {{"src/a.c", "#include <p.h>\n"}, {"proj/inc/p.h", ""}},
         {"src/a.c"},
         {"inc"},
         false,
         "src/a.c lines=2\n  proj/inc/p.h lines=1\nnodes=2 reads: proj/inc/p.h=1 src/a.c=1",
         "@ROOT@/proj"},
        {"without a project folder a relative include directory is not found there",
         {{"src/a.c", "#include <p.h>\n"}, {"proj/inc/p.h", ""}},
         {"src/a.c"},
         {"inc"},
         false,
         "src/a.c lines=2\n  p.h lines=0 missing\nnodes=2 reads: src/a.c=1"},
        {"an absolute include name is found as it stands",
         {{"a.c", "#include \"@ROOT@/sdk/api.h\"\n#include <@ROOT@/sdk/api.h>\n"},
          {"sdk/api.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=3\n  sdk/api.h lines=1\n  sdk/api.h lines=1 (repeat)\n"
         "nodes=2 reads: a.c=1 sdk/api.h=1"},
        {"unresolved includes of one name share a node across files",
         {{"a.c", "#include \"missing.h\"\n"}, {"b.c", "#include <missing.h>\n"}},
         {"a.c", "b.c"},
         {},
         true,
         "a.c lines=2\n  missing.h lines=0 missing\nb.c lines=2\n  missing.h lines=0 missing\n"
         "nodes=3 reads: a.c=1 b.c=1"},
        {"a '#' after other text on its line starts no directive",
         {{"a.c",
           "int a; #include \"x.h\"\n/* c */ #include \"x.h\"\n/* two\nlines */#include \"y.h\"\n"},
          {"x.h", ""},
          {"y.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=5\n  y.h lines=1\nnodes=2 reads: a.c=1 y.h=1"},
        {"a file that includes itself is read once and is its own child",
         {{"a.c", "#include \"a.c\"\n"}},
         {"a.c"},
         {},
         false,
         "a.c lines=2\n  a.c lines=2 (repeat)\nnodes=1 reads: a.c=1"},
        {"macro mode: a self include is not read again either",
         {{"a.c", "#include \"a.c\"\n"}},
         {"a.c"},
         {},
         true,
         "a.c lines=2\n  a.c lines=2 (repeat)\nnodes=1 reads: a.c=1"},
        {"an include cycle ends at the first repeat",
         {{"a.h", "#include \"b.h\"\n"}, {"b.h", "#include \"a.h\"\n"}},
         {"a.h"},
         {},
         false,
         "a.h lines=2\n  b.h lines=2\n    a.h lines=2 (repeat)\nnodes=2 reads: a.h=1 b.h=1"},
        {"a stray endif ends its include chain and keeps what was recorded",
         {{"a.c", "#include \"h.h\"\n#include \"z.h\"\n"},
          {"h.h", "#include \"x.h\"\n#endif\n#include \"y.h\"\n"},
          {"x.h", ""},
          {"y.h", ""},
          {"z.h", ""},
          {"b.c", "#include \"z.h\"\n"}},
         {"a.c", "b.c"},
         {},
         true,
         "a.c lines=1\n  h.h lines=3\n    x.h lines=1\n-> 1000\n"
         "b.c lines=2\n  z.h lines=1\n"
         "nodes=5 reads: a.c=1 b.c=1 h.h=1 x.h=1 z.h=1"},
        {"plain mode ignores the stray endif",
         {{"a.c", "#include \"h.h\"\n#include \"z.h\"\n"},
          {"h.h", "#include \"x.h\"\n#endif\n#include \"y.h\"\n"},
          {"x.h", ""},
          {"y.h", ""},
          {"z.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=3\n  h.h lines=4\n    x.h lines=1\n    y.h lines=1\n  z.h lines=1\n"
         "nodes=5 reads: a.c=1 h.h=1 x.h=1 y.h=1 z.h=1"},
        {"an include that names a directory cannot be opened and ends the chain",
         {{"a.c", "#include \"sub\"\n#include \"x.h\"\n"}, {"sub/", ""}, {"x.h", ""}},
         {"a.c"},
         {},
         false,
         "a.c lines=1\n  sub lines=0\n-> 102\nnodes=2 reads: a.c=1 sub=1"},
        {"a missing top-level path is not found; a directory gives a node without lines",
         {{"sub/", ""}},
         {"nothere.c", "sub"},
         {},
         true,
         "nothere.c lines=0 missing\n-> 102\nsub lines=0\n-> 102\nnodes=2 reads: nothere.c=1 "
         "sub=1"},
        {"one name resolves by the chain and the top-level directory it is met under",
         {{"a/a.c", "#include \"shared.h\"\n#include \"p/one.h\"\n#include \"q/two.h\"\n"},
          {"a/local.h", ""},
          {"a/p/one.h", "#include \"n.h\"\n#include <cfg.h>\n"},
          {"a/p/n.h", ""},
          {"a/q/two.h", "#include \"n.h\"\n#include \"local.h\"\n"},
          {"a/q/n.h", ""},
          {"a/cfg/cfg.h", ""},
          {"b/b.c", "#include \"shared.h\"\n"},
          {"b/local.h", ""},
          {"b/cfg/cfg.h", ""},
          {"inc/shared.h", "#include \"local.h\"\n#include <cfg.h>\n"}},
         {"a/a.c", "b/b.c"},
         {"@ROOT@/inc", "cfg"},
         true,
         "a/a.c lines=4\n"
         "  inc/shared.h lines=3\n    a/local.h lines=1\n    a/cfg/cfg.h lines=1\n"
         "  a/p/one.h lines=3\n    a/p/n.h lines=1\n    a/cfg/cfg.h lines=1 (repeat)\n"
         "  a/q/two.h lines=3\n    a/q/n.h lines=1\n    a/local.h lines=1 (repeat)\n"
         "b/b.c lines=2\n"
         "  inc/shared.h lines=3\n    b/local.h lines=1\n    b/cfg/cfg.h lines=1\n"
         "nodes=12 reads: a/a.c=1 a/cfg/cfg.h=1 a/local.h=1 a/p/n.h=1 a/p/one.h=1 a/q/n.h=1 "
         "a/q/two.h=1 b/b.c=1 b/cfg/cfg.h=1 b/local.h=1 inc/shared.h=2"},
        {"an empty include name is unresolved",
         {{"a.c", "#include \"\"\n"}},
         {"a.c"},
         {"@ROOT@"},
         false,
         "a.c lines=2\n   lines=0 missing\nnodes=2 reads: a.c=1"},
    };
    return cases;
}

TEST(FileScannerTest, BuildsTheExpectedGraph) {
    for (const CScanCase& scanCase : ScanCases()) {
        SCOPED_TRACE(scanCase.name);
        EXPECT_EQ(RunCase(scanCase), scanCase.expected);
    }
}

// A large source: includes inside conditionals and after definitions, among code lines,
// comments over lines, literals, splices and CR LF line ends.
CScanCase LargeSourceCase(bool macros) {
    // Each block adds 51 lines: 2 of comment, 40 of code, 4 for the spliced #if group, 1
    // definition, 3 for the #ifndef group and 1 long line. The 400 blocks make 20,400 line feeds,
    // so the file counts 20,401 lines, which the test below looks for.
    std::string text;
    for (int block = 0; block < 400; ++block) {
        const std::string n = std::to_string(block % 7);
        text += "/* block " + std::to_string(block) + "\n   spans lines */\n";
        for (int line = 0; line < 40; ++line) {
            // Each of these lines could mislead a tokenizer that loses its place between two
            // reads: an include inside a string, an escaped quote inside a character literal, a
            // slash that starts no comment, and a CR LF ending.
            text += "int v" + std::to_string(line) + " = f(\"#include <no.h>\", '\\'', 3 / 2);\r\n";
        }
        // The "|| 1" after the splice makes this group true whether or not the macro is defined,
        // so the quoted include is followed in both modes. If the splice were lost, the condition
        // would end at the macro name, which is 0 or undefined, and macro mode would skip the
        // include.
        text += "#if BLOCK_" + n + " \\\n  || 1\n#include \"h" + n + ".h\"\n#endif\n";
        // Only BLOCK_0 to BLOCK_4 are ever defined, while the tested name runs from 0 to 6. Block
        // 0 defines BLOCK_0 just before testing it, and blocks 1 to 4 do the same with theirs. In
        // macro mode the angled include is therefore followed only for h5.h and h6.h.
        text += "#define BLOCK_" + std::to_string(block % 5) + " 0 // off\n";
        text += "#ifndef BLOCK_" + n + "\n# include <h" + n + ".h>\n#endif\n";
        // The length changes from block to block, so the boundaries between reads fall at
        // different places in the lines. Block 11 gives the longest one: 1,400 letters, 5
        // characters of "; // " and 900 slashes.
        text += std::string(static_cast<size_t>(block % 3) * 700, 'x') + "; // " +
                std::string(static_cast<size_t>(block % 4) * 300, '/') + "\n";
    }
    // The tree's root is an include directory because the angled form does not look beside the
    // includer. The expected text stays empty, since the caller compares runs with each other.
    CScanCase scanCase{"a large source", {{"big.c", text}}, {"big.c"}, {"@ROOT@"}, macros, ""};
    for (int n = 0; n < 7; ++n) {
        // The headers form a ring in which h6.h includes h0.h, so the scan ends only if a header
        // already read is linked and not entered again.
        scanCase.files.push_back({"h" + std::to_string(n) + ".h",
                                  "int h;\n#include \"h" + std::to_string((n + 1) % 7) + ".h\"\n"});
    }
    return scanCase;
}

// Files read a few bytes at a time give the graphs, line counts and reads of whole files.
TEST(FileScannerTest, FilesReadInPiecesGiveWhatWholeFilesGive) {
    // With one byte per read, every token longer than a character, every splice and every comment
    // delimiter is split between reads.
    for (size_t piece : {1, 5, 64}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        CReadLimitsScope limits(piece);
        for (const CScanCase& scanCase : ScanCases()) {
            SCOPED_TRACE(scanCase.name);
            EXPECT_EQ(RunCase(scanCase), scanCase.expected);
        }
    }
    for (bool macros : {false, true}) {
        SCOPED_TRACE(macros ? "macro mode" : "plain mode");
        const CScanCase large = LargeSourceCase(macros);
        // No read limit is in force here, so this result is the reference for the limited runs
        // below.
        const std::string whole = RunCase(large);
        // Comparing runs with each other would also pass if they all stopped early, so the
        // reference itself is checked for the full line count and a first child.
        EXPECT_NE(whole.find("big.c lines=20401\n  h"), std::string::npos) << whole;
        // The source is over 700,000 bytes long, so even the larger piece splits it several times.
        for (size_t piece : {4093, 65536}) {
            CReadLimitsScope limits(piece);
            EXPECT_EQ(RunCase(large), whole);
        }
    }
}

TEST(FileScannerTest, EveryIncludeKeepsTheLineOfItsDirective) {
    // A comment spanning lines, a blank line, a skipped group, a repeat and a missing name.
    CTempTree tree;
    tree.Write("a.c",
               "/* two\n lines */\n#include \"x.h\"\n\n#if 0\n#include \"skipped.h\"\n#endif\n"
               "  #  include <gone.h>\n#include \"x.h\"\n");
    tree.Write("x.h", "\n#include \"y.h\"\n");
    tree.Write("y.h", "");
    for (int macros : {1, 0}) {
        SCOPED_TRACE(macros);
        CSearchJob job;
        job.parseMacros = macros;
        CFileScanner scanner(&job);
        CPreprocessorSettings settings;
        scanner.Configure(settings);
        ASSERT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 0);
        const CIncludeNode* root = scanner.GetCurrentNode();
        std::string lines;
        for (size_t i = 0; i < root->children.size(); ++i) {
            // The line belongs to the link and not to the child: x.h is the same node at the first
            // and last position, yet its lines are 3 and 9.
            lines += std::to_string(root->IncludeLine(i)) + " ";
        }
        EXPECT_EQ(lines, macros ? "3 8 9 " : "3 6 8 9 ");
        ASSERT_FALSE(root->children.empty());
        EXPECT_EQ(root->children[0]->IncludeLine(0), 2);
        job.allNodes.Clear();
    }
}

TEST(FileScannerTest, OverlongCandidatesAreNotFound) {
    // The directory name is 5,001 characters long, beyond the 4,096 that Linux allows for a path.
    // The lookup there must count as a plain miss, so that the search goes on to the next
    // directory, where x.h is.
    std::string longDir = "/";
    longDir.append(5000, 'd');
    CScanCase scanCase{"long include directory",
                       {{"a.c", "#include <x.h>\n"}, {"x.h", ""}},
                       {"a.c"},
                       {longDir, "@ROOT@"},
                       false,
                       ""};
    EXPECT_EQ(RunCase(scanCase), "a.c lines=2\n  x.h lines=1\nnodes=2 reads: a.c=1 x.h=1");
}

TEST(FileScannerTest, PlainModeSeesNodesAlreadyInTheList) {
    // A second scanner on the same list finds what the first one recorded, as a search of
    // the list from its start would.
    CTempTree tree;
    tree.Write("a.c", "#include \"common.h\"\n");
    tree.Write("b.c", "#include \"common.h\"\n#include \"gone.h\"\n");
    tree.Write("common.h", "");
    CSearchJob job;
    CRecordingListener listener;
    job.listener = &listener;
    CFileScanner first(&job);
    EXPECT_EQ(first.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 0);
    // This node is put into the list directly, without any scanner. The second scanner can learn
    // of it only by indexing the list it is given.
    job.allNodes.Add("gone.h");
    CFileScanner second(&job);
    EXPECT_EQ(second.ScanRoot(tree.Path("b.c"), &job.allNodes, nullptr), 0);
    // The unresolved name is matched with the node added by hand, so no second gone.h is made.
    // That leaves four nodes: a.c, common.h, gone.h and b.c.
    EXPECT_EQ(DumpGraph(second.GetCurrentNode(), tree.Root() + "/"),
              "b.c lines=3\n  common.h lines=1\n  gone.h lines=0 missing\n");
    EXPECT_EQ(listener.StartCounts()[tree.Path("common.h")], 1);
    EXPECT_EQ(job.allNodes.size(), 4u);
    job.allNodes.Clear();
}

TEST(FileScannerTest, ARealSourceFollowsItsConditionals) {
    // expat's parser picks its configuration header by platform macros.
    const std::string lib =
        platform::GetFullPath(std::string(TM_FIXTURES_DIR) + "/expat-2.2.0/expat/lib") + "/";
    // The fixture is a third-party source tree that may be absent from a checkout, so its absence
    // skips the test and does not fail it.
    if (access((lib + "xmlparse.c").c_str(), R_OK) != 0) {
        GTEST_SKIP() << "fixture missing: " << lib << "xmlparse.c";
    }
    struct CCase {
        const char* name;
        bool macros;
        std::vector<std::string> defines;
        const char* expected;
    };
    // A "!" marks a header that was not found. No include directories are configured, so the
    // system headers are unresolved on any machine and the expectation does not depend on what is
    // installed.
    const char* const kStandard = "stddef.h! string.h! assert.h! limits.h! ";
    const char* const kTail = "ascii.h expat.h internal.h xmltok.h xmlrole.h";
    const CCase cases[] = {
        {"plain mode follows every include",
         false,
         {},
         "sys/time.h! sys/types.h! unistd.h! winconfig.h macconfig.h amigaconfig.h "
         "watcomconfig.h expat_config.h! "},
        {"macro mode on Windows", true, {"WIN32", "HAVE_MEMMOVE"}, "winconfig.h "},
        {"macro mode elsewhere", true, {"HAVE_MEMMOVE"}, "sys/time.h! sys/types.h! unistd.h! "},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSearchJob job;
        job.parseMacros = c.macros;
        CFileScanner scanner(&job);
        CPreprocessorSettings settings;
        settings.defines = c.defines;
        scanner.Configure(settings);
        EXPECT_EQ(scanner.ScanRoot(lib + "xmlparse.c", &job.allNodes, nullptr), 0);
        const CIncludeNode* root = scanner.GetCurrentNode();
        ASSERT_NE(root, nullptr);
        // The count is the same in each case, since lines in excluded groups are counted although
        // their includes are not followed.
        EXPECT_EQ(root->lines, 6467);
        std::string children;
        for (const CIncludeNode* child : root->children) {
            // A header found in the library folder is shown by its name alone. An unresolved one
            // carries the name as written, which does not start with that folder, and is shown
            // unchanged.
            const bool inLib = child->path.compare(0, lib.size(), lib) == 0;
            children += (inLib ? child->path.substr(lib.size()) : child->path) +
                        (child->notFound ? "! " : " ");
        }
        EXPECT_EQ(children, kStandard + std::string(c.expected) + kTail + " ");
        job.allNodes.Clear();
    }
}

// The root's children in macro mode after scanning main (and hdr.h beside it), with the
// result when nonzero.
// a.c holding main, hdr.h holding header, and the empty headers in1.h to inN.h.
void WriteMainAndHeader(CTempTree& tree, const std::string& main, const std::string& header,
                        int empties) {
    // hdr.h is written even when its text is empty, so a main file may include it in any case
    // without getting an unresolved node.
    tree.Write("a.c", main);
    tree.Write("hdr.h", header);
    for (int i = 1; i <= empties; ++i) {
        tree.Write("in" + std::to_string(i) + ".h", "");
    }
}

std::string IncludedWithMacros(const std::string& main, const std::string& header,
                               const CPreprocessorSettings& settings = {}) {
    CTempTree tree;
    WriteMainAndHeader(tree, main, header, 6);
    CSearchJob job;
    job.parseMacros = 1;
    CFileScanner scanner(&job);
    scanner.Configure(settings);
    const int result = scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr);
    std::string included;
    // No stop event was passed, so the root node exists even when the scan returned an error, and
    // the includes recorded before the error are still listed.
    for (const CIncludeNode* child : scanner.GetCurrentNode()->children) {
        if (!included.empty()) {
            included += ' ';
        }
        // Every include in the cases must name a file that exists in the tree. An unresolved node
        // holds only the written name, which is shorter than the tree's root, and substr would
        // throw std::out_of_range.
        included += child->path.substr(tree.Root().size() + 1);
    }
    if (result != 0) {
        // The leading space is there even when nothing was included, so a file that starts with a
        // stray #else gives " -> 1000".
        included += " -> " + std::to_string(result);
    }
    job.allNodes.Clear();
    return included;
}

TEST(FileScannerTest, ConditionalDirectivesDecideWhichIncludesAreFollowed) {
    struct CCase {
        const char* name;
        const char* main;
        const char* header;
        const char* expected;
    };
    // These cases pin the scanner's own rules, some of which differ from a compiler's: the first
    // definition stays, 10 / 0 counts as 10, and evaluation stops at '?', so "1 ? 0 : 1" is 1.
    // Conditionals span files, so an #if 0 left open in hdr.h hides in1.h in the includer until
    // the next #endif. In the last case #IFDEF is no directive: in2.h is followed, and the #endif
    // after it is unbalanced and gives 1000.
    const CCase cases[] = {
        {"a value makes #if true; a bare #define only defines",
         "#define A 1\n#if A\n#include \"in1.h\"\n#endif\n#define B\n#if B\n#include \"in2.h\"\n"
         "#endif\n#ifdef B\n#include \"in3.h\"\n#endif\n",
         "", "in1.h in3.h"},
        {"an undefined name is a valid 0",
         "#if UNDEFINED\n#include \"in1.h\"\n#endif\n#if !UNDEFINED\n#include \"in2.h\"\n#endif\n",
         "", "in2.h"},
        {"the first definition stays",
         "#define X 1\n#define X 2\n#if X == 1\n#include \"in1.h\"\n#endif\n", "", "in1.h"},
        {"a macro without a value makes && invalid",
         "#define A 1\n#define B\n#if defined(A) && B\n#include \"in1.h\"\n#endif\n", "", ""},
        {"only the true elif group",
         "#if 0\n#include \"in1.h\"\n#elif 1\n#include \"in2.h\"\n#else\n#include \"in3.h\"\n"
         "#endif\n",
         "", "in2.h"},
        {"an elif value other than 1 is true",
         "#if 0\n#include \"in1.h\"\n#elif 2\n#include \"in2.h\"\n#else\n#include \"in3.h\"\n"
         "#endif\n",
         "", "in2.h"},
        {"elif defined", "#define X\n#if 0\n#elif defined(X)\n#include \"in1.h\"\n#endif\n", "",
         "in1.h"},
        {"groups inside excluded text stay excluded",
         "#if 0\n#if 0\n#elif 1\n#include \"in1.h\"\n#endif\n#include \"in2.h\"\n#endif\n"
         "#include \"in3.h\"\n",
         "", "in3.h"},
        {"a taken group excludes the rest",
         "#if 1\n#include \"in1.h\"\n#elif 1\n#include \"in2.h\"\n#else\n#include \"in3.h\"\n"
         "#endif\n",
         "", "in1.h"},
        {"the expression stops at '?'", "#if 1 ? 0 : 1\n#include \"in1.h\"\n#endif\n", "", "in1.h"},
        {"division by zero keeps the left value", "#if 10 / 0\n#include \"in1.h\"\n#endif\n", "",
         "in1.h"},
        {"octal and hexadecimal",
         "#if 010 == 8\n#include \"in1.h\"\n#endif\n#if 0x10 == 16\n#include \"in2.h\"\n#endif\n",
         "", "in1.h in2.h"},
        {"a float is false", "#if 1.5\n#include \"in1.h\"\n#endif\n", "", ""},
        {"a stray endif ends the file", "#include \"in1.h\"\n#endif\n#include \"in2.h\"\n", "",
         "in1.h -> 1000"},
        {"a stray else ends the file", "#else\n#include \"in1.h\"\n", "", " -> 1000"},
        {"the expression goes on at a line that begins with an operator",
         "#define A 1\n#if A\n- 1\n#include \"in1.h\"\n#endif\n#include \"in2.h\"\n", "", "in2.h"},
        {"undef removes a name",
         "#define U 1\n#undef U\n#ifdef U\n#include \"in1.h\"\n#endif\n#ifndef U\n"
         "#include \"in2.h\"\n#endif\n",
         "", "in2.h"},
        {"definitions in excluded text are ignored",
         "#if 0\n#define Q 1\n#endif\n#ifdef Q\n#include \"in1.h\"\n#endif\n", "", ""},
        {"ifdef without a name still opens a conditional",
         "#ifdef\n#include \"in1.h\"\n#endif\n#ifndef 3\n#include \"in2.h\"\n#endif\n"
         "#include \"in3.h\"\n",
         "", "in2.h in3.h"},
        {"a header's conditional is closed by its includer",
         "#include \"hdr.h\"\n#include \"in1.h\"\n#endif\n#include \"in2.h\"\n", "#if 0\n",
         "hdr.h in2.h"},
        {"a header's definitions stay in force after it",
         "#include \"hdr.h\"\n#if FROM_HEADER\n#include \"in1.h\"\n#endif\n",
         "#define FROM_HEADER 1\n", "hdr.h in1.h"},
        {"names are case-sensitive",
         "#define lower 1\n#ifdef LOWER\n#include \"in1.h\"\n#endif\n#IFDEF lower\n"
         "#include \"in2.h\"\n#endif\n",
         "", "in2.h -> 1000"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IncludedWithMacros(c.main, c.header), c.expected);
    }
}

// The graph of a.c (lines included) with the directives read from their runs' summaries or
// token by token; hdr.h holds header and in1.h..in3.h are empty.
std::string GraphWithSummaries(const std::string& main, const std::string& header,
                               bool useSummaries) {
    CTempTree tree;
    WriteMainAndHeader(tree, main, header, 3);
    CSearchJob job;
    job.parseMacros = 1;
    CFileScanner scanner(&job);
    // Both settings must give the same text. The setting changes only how directives are read,
    // which makes the token-by-token run the reference for the summaries.
    scanner.SetUseSummaries(useSummaries);
    std::string dump;
    // Twice, so that the second top-level file replays what the first one reduced.
    for (int round = 0; round < 2; ++round) {
        // Configuring again empties the macro table, so the second round starts under the same
        // conditions as the first and differs only in finding the file already reduced.
        scanner.Configure({});
        const int result = scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr);
        dump += DumpGraph(scanner.GetCurrentNode(), tree.Root() + "/");
        if (result != 0) {
            dump += "-> " + std::to_string(result) + "\n";
        }
    }
    job.allNodes.Clear();
    return dump;
}

TEST(FileScannerTest, DirectivesTakenFromSummariesActAsReadTokenByToken) {
    struct CCase {
        const char* name;
        const char* main;
        const char* header;
        const char* expected;  // the children of a.c, one per line
    };
    // Several cases rest on a value being read past the usual end of a definition. "#define A 1"
    // followed by a line "+ 1" makes A 2, and "#define C B" followed by "* 2" makes C 10 when B is
    // 5. A function-like F(B, y) takes the value of its first parameter's name, here 5. When that
    // name has no value, as with E, the macro is defined but makes an #if invalid.
    const CCase cases[] = {
        {"values without macros",
         "#define A 1\n#define B (2*3)\n#define C\n#if A && B == 6\n"
         "#include \"in1.h\"\n#endif\n#ifdef C\n#include \"in2.h\"\n#endif\n#if C\n"
         "#include \"in3.h\"\n#endif\n",
         "", "in1.h in2.h"},
        {"a value that reads a macro",
         "#define A 2\n#define B A\n#if B == 2\n#include \"in1.h\"\n"
         "#endif\n",
         "", "in1.h"},
        {"a value that is one name",
         "#define B 5\n#define A B\n#if A == 5\n#include \"in1.h\"\n"
         "#endif\n#define C (x)\n#define D UNDEFINED (x)\n#if !D\n#include \"in2.h\"\n#endif\n"
         "#define E\n#define F E \"s\"\n#if F || 1\n#include \"in3.h\"\n#endif\n",
         "", "in1.h in2.h"},
        {"function-like definitions read their first parameter",
         "#define B 5\n#define F(B, y) y\n#define G(B) (B)\n#define H (B) + 1\n"
         "#if F == 5 && G == 5 && H == 6\n#include \"in1.h\"\n#endif\n#define E\n"
         "#define P(E, x)\n#define Q(E) x\n#if P || Q\n#else\n#include \"in2.h\"\n#endif\n"
         "#ifdef P\n#include \"in3.h\"\n#endif\n",
         "", "in1.h in2.h in3.h"},
        {"a name and an operator",
         "#define B 5\n#define A B + 1 == 6\n#if A\n#include \"in1.h\"\n"
         "#endif\n#define C B\n* 2\n#if C == 10\n#include \"in2.h\"\n#endif\n",
         "", "in1.h in2.h"},
        {"the first definition stays, across files",
         "#include \"hdr.h\"\n#define A 1\n#if A == 2\n#include \"in1.h\"\n#endif\n",
         "#define A 2\n", "hdr.h in1.h"},
        {"a value going on into the next line",
         "#define A 1\n+ 1\n#if A == 2\n#include \"in1.h\"\n"
         "#endif\n",
         "", "in1.h"},
        {"a value on the next line is none",
         "#define A\n1\n#if A\n#include \"in1.h\"\n#endif\n"
         "#ifdef A\n#include \"in2.h\"\n#endif\n",
         "", "in2.h"},
        {"a definition at the end of a header",
         "#include \"hdr.h\"\n#if A == 3\n#include \"in1.h\"\n#endif\n", "#define A 3",
         "hdr.h in1.h"},
        {"a definition that ends its file in a comment",
         "#include \"hdr.h\"\n#if A\n"
         "#include \"in1.h\"\n#endif\n",
         "#define A 1 /* open", "hdr.h in1.h"},
        {"definitions and undefinitions in an excluded group",
         "#define B 1\n#if 0\n#define A 1\n#undef B\n#include \"in1.h\"\n#pragma x\n#endif\n"
         "#ifdef A\n#include \"in2.h\"\n#endif\n#if B\n#include \"in3.h\"\n#endif\n",
         "", "in3.h"},
        {"an undefinition",
         "#define A 1\n#undef A\n#ifdef A\n#include \"in1.h\"\n#endif\n"
         "#undef\n#define B 1\n#if B\n#include \"in2.h\"\n#endif\n",
         "", "in2.h"},
        {"an undefinition whose name is on the next line",
         "#define A 1\n#undef\nA\n#ifdef A\n"
         "#include \"in1.h\"\n#endif\n",
         "", ""},
        {"a '#' alone before a line beginning with define",
         "#\ndefine A 1\n#if A\n"
         "#include \"in1.h\"\n#endif\n",
         "", "in1.h"},
        {"a name that is not an identifier",
         "#define 3 4\n#define (A) 1\n#if A\n"
         "#include \"in1.h\"\n#endif\n",
         "", ""},
        {"conditionals on a name",
         "#define A\n#ifdef A\n#include \"in1.h\"\n#else\n"
         "#include \"in2.h\"\n#endif\n#ifndef A\n#include \"in3.h\"\n#endif\n",
         "", "in1.h"},
        {"a conditional's name on the next line",
         "#define A 1\n#ifdef\nA\n#include \"in1.h\"\n"
         "#endif\n#ifndef\nA\nint x;\n#include \"in2.h\"\n#endif\n",
         "", "in1.h"},
        {"conditionals nested in an excluded group",
         "#if 0\n#ifdef A\n#else\n#include \"in1.h\"\n"
         "#endif\n#else\n#include \"in2.h\"\n#endif\n",
         "", "in2.h"},
        {"a stray else ends the file where its tokens end", "#define A 1\n#else\n#define B 2\n", "",
         ""},
        {"an endif closes a conditional opened in the includer",
         "#ifdef A\n#include \"in1.h\"\n#else\n#include \"hdr.h\"\n#include \"in2.h\"\n",
         "#endif\n#include \"in3.h\"\n", "hdr.h in2.h"},
        {"other directives are passed over",
         "#pragma once\n#error x\n#line 7\n#include \"in1.h\"\n", "", "in1.h"},
        {"an error after a definition keeps the line count", "#define A 1\n#endif\n#define B 2\n",
         "", ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string summarized = GraphWithSummaries(c.main, c.header, true);
        // The whole text is compared, so both rounds, the line counts and the error codes must
        // agree as well as the children.
        EXPECT_EQ(summarized, GraphWithSummaries(c.main, c.header, false));
        // The two ways of reading could agree on a wrong graph, so the children are also compared
        // with a list written by hand. For "in1.h in2.h" this builds "  in1.h lines=  in2.h
        // lines=".
        std::string expected;
        std::istringstream names(c.expected);
        for (std::string name; names >> name;) {
            expected += "  " + name + " lines=";
        }
        std::string children;
        // Only the first round is examined. Its root line opens the text and has no line feed
        // before it, so the first "\na.c" found is where the second round begins.
        std::istringstream lines(summarized.substr(0, summarized.find("\na.c")));
        for (std::string line; std::getline(lines, line);) {
            // Two spaces mark a child of the root and four mark anything deeper. The root line and
            // an error line such as "-> 1000" start with no spaces and are passed over, which is
            // why a case ending in an error can expect an empty list.
            if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0) {
                // Cutting after '=' drops the line count and any repeat mark, which the full
                // comparison above has already covered.
                children += line.substr(0, line.find('=') + 1);
            }
        }
        EXPECT_EQ(children, expected);
    }
}

TEST(FileScannerTest, DefinitionsActAsCompilerDefinitionsPerTopLevelFile) {
    const std::string main =
        "#ifdef PRE\n#include \"in1.h\"\n#endif\n"
        "#if PRE\n#include \"in2.h\"\n#endif\n"
        "#define WINVER 0x0400\n#if WINVER >= 0x0500\n#include \"in3.h\"\n#endif\n"
        "#if SUM == 5 && SPACED == 4\n#include \"in4.h\"\n#endif\n"
        "#ifdef EMPTY\n#include \"in5.h\"\n#endif\n";
    CPreprocessorSettings settings;
    // PRE is given twice and the first stays, so it is 1 and brings in both in1.h and in2.h.
    // WINVER keeps 0x0500 against the file's own 0x0400, SUM is evaluated to 5, and the spaces
    // around SPACED and its 4 are dropped. "EMPTY=" defines a name without a value, which is
    // enough for #ifdef.
    settings.defines = {"PRE", "WINVER=0x0500", "SUM=2+3", " SPACED = 4 ", "EMPTY=", "PRE=0"};
    EXPECT_EQ(IncludedWithMacros(main, "", settings), "in1.h in2.h in3.h in4.h in5.h");
    // Configure replaces the whole table, so nothing of the first file's set remains.
    EXPECT_EQ(IncludedWithMacros(main, "", {}), "");
}

TEST(FileScannerTest, EvaluatesExpressions) {
    struct CCase {
        const char* text;
        int32_t value;
        bool valid;
    };
    // The entries cover the kinds of operand: a macro with a value, one that is defined without a
    // value, and the smallest 32-bit integer, for which negation and division by -1 overflow.
    const CMacroTable macros = {{"A", {1, true}}, {"B", {0, false}}, {"M", {INT32_MIN, true}}};
    // Arithmetic wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 65536 * 65536 gives 0.
    // Digits are read as far as they fit the base, so 09 is 0 and 1e5 is 1. Precedence follows C:
    // in "6 & 3 | 8 ^ 1" the parts are 2 and 9, which join to 11.
    const CCase cases[] = {
        {"1 + 2 * 3", 7, true},
        {"(1 + 2) * 3", 9, true},
        {"3 - 1 - 1", 1, true},
        {"7 / 2", 3, true},
        {"-7 / 2", -3, true},
        {"-7 % 3", -1, true},
        {"10 / 0", 10, true},
        {"10 % 0", 10, true},
        {"M / -1", INT32_MIN, true},
        {"M % -1", 0, true},
        {"2147483647 + 1", INT32_MIN, true},
        {"65536 * 65536", 0, true},
        {"-M", INT32_MIN, true},
        {"4294967297", 1, true},
        {"0xFFFFFFFF", -1, true},
        {"0x1F", 31, true},
        {"017", 15, true},
        {"09", 0, true},
        {"1e5", 1, true},
        {"10UL", 10, true},
        {"1.5", 0, false},
        {"1 ? 0 : 1", 1, true},
        {"1 << 2", 1, true},
        {"A", 1, true},
        {"B", 0, false},
        {"UNDEFINED", 0, true},
        {"!UNDEFINED", 1, true},
        {"defined A", 1, true},
        {"defined(Z)", 0, true},
        {"defined(A", 1, false},
        {"defined 3", 0, false},
        {"defined(A) && B", 0, false},
        {"~0", -1, true},
        {"!5", 0, true},
        {"- - 3", 3, true},
        {"+4", 4, true},
        {"1 || 0 && 0", 1, true},
        {"2 > 1 == 1", 1, true},
        {"6 & 3 | 8 ^ 1", 11, true},
        {"1 != 2 && 3 <= 3 && 4 >= 5 == 0 && 1 < 2", 1, true},
        {"(1 + 2", 3, true},
        {"1 2", 1, true},
        {"1 = 2", 0, false},
        {"1 + 2 = 5", 3, true},
        {"\"text\"", 0, false},
        {"'a'", 0, false},
        {"", 0, false},
        {"()", 0, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.text);
        const ExprValue result = EvaluateText(c.text, macros);
        // The value is compared for invalid results too, since the two are independent:
        // "defined(A" without its closing parenthesis gives 1 but is invalid.
        EXPECT_EQ(result.value, c.value);
        EXPECT_EQ(result.valid, c.valid);
    }
}

TEST(FileScannerTest, ExpressionNestingIsBoundedOnTheWorkerStack) {
    const CMacroTable macros;
    RunOnWorkerStack([&] {
        // Evaluation must give up and return an invalid result. One call level for each of the
        // 200,000 parentheses would overflow the stack and end the whole test program, not just
        // fail this check.
        EXPECT_FALSE(EvaluateText(std::string(200000, '('), macros).valid);
        EXPECT_FALSE(EvaluateText(std::string(200000, '!') + "1", macros).valid);
        std::string shallow = std::string(20, '(') + "1" + std::string(20, ')');
        // The limit must leave room for ordinary nesting, so 20 levels still have to evaluate.
        EXPECT_EQ(EvaluateText(shallow, macros).value, 1);
    });
}

// Stops the search when a chosen file is started, as a user pressing Stop at that moment.
class CStopAtListener : public CRecordingListener {
public:
    // The event is held by reference and must outlive the listener.
    CStopAtListener(CStopEvent& stopEvent, std::string suffix)
        : m_stopEvent(stopEvent), m_suffix(std::move(suffix)) {}
    void OnFileStarted(CIncludeNode* node) override {
        // The base class is called first, so the file that triggers the stop is still recorded as
        // started.
        CRecordingListener::OnFileStarted(node);
        // The length is checked before the subtraction, which is unsigned. For a path shorter than
        // the suffix it would wrap to a huge position, and compare would throw std::out_of_range.
        if (node->path.size() >= m_suffix.size() &&
            node->path.compare(node->path.size() - m_suffix.size(), m_suffix.size(), m_suffix) ==
                0) {
            m_stopEvent.Set();
        }
    }

private:
    CStopEvent& m_stopEvent;
    std::string m_suffix;
};

TEST(FileScannerTest, StopFinishesTheFileBeingReadAndBeginsNothingNew) {
    struct CCase {
        bool macros;
        const char* expected;
    };
    // The stop is set as x.h starts, yet x.h and its includer a.c are both read to their ends,
    // giving 3 and 4 lines. Nodes with lines=0 in macro mode were linked but never read.
    const CCase cases[] = {
        {false, "a.c lines=4\n  x.h lines=3\n"},
        // Macro mode creates and links an include's node before the stop check.
        {true, "a.c lines=4\n  x.h lines=3\n    z.h lines=0\n  y.h lines=0\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.macros ? "macro mode" : "plain mode");
        CTempTree tree;
        tree.Write("a.c", "#include \"x.h\"\n#include \"y.h\"\nint a;\n");
        tree.Write("x.h", "#include \"z.h\"\nint x;\n");
        tree.Write("y.h", "");
        tree.Write("z.h", "");
        CStopEvent stopEvent;
        CStopAtListener listener(stopEvent, "/x.h");
        CSearchJob job;
        job.listener = &listener;
        job.parseMacros = c.macros;
        CFileScanner scanner(&job);
        // A stop is not an error, so the result is 0 although some includes were not followed.
        // Callers have to ask the event itself whether the graph is complete.
        EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, &stopEvent), 0);
        EXPECT_EQ(DumpGraph(scanner.GetCurrentNode(), tree.Root() + "/"), c.expected);
        // A stop that is already set skips the top-level file entirely.
        EXPECT_EQ(scanner.ScanRoot(tree.Path("y.h"), &job.allNodes, &stopEvent), 0);
        EXPECT_EQ(scanner.GetCurrentNode(), nullptr);
        job.allNodes.Clear();
    }
}

// Removes a file when it is started, after its include was resolved and before it opens.
class CRemoveAtListener : public CRecordingListener {
public:
    explicit CRemoveAtListener(std::string path) : m_path(std::move(path)) {}
    // The base class is not called here, so this listener records no start counts, and the test
    // using it must not ask for them.
    void OnFileStarted(CIncludeNode* node) override {
        if (node->path == m_path) {
            std::remove(m_path.c_str());
        }
    }

private:
    std::string m_path;
};

TEST(FileScannerTest, AHeaderThatVanishesBeforeOpeningEndsItsChain) {
    for (int macros = 0; macros <= 1; ++macros) {
        SCOPED_TRACE(macros);
        CTempTree tree;
        tree.Write("a.c", "#include \"gone.h\"\n#include \"x.h\"\n");
        tree.Write("gone.h", "int g;\n");
        tree.Write("x.h", "");
        CRemoveAtListener listener(tree.Path("gone.h"));
        CSearchJob job;
        job.listener = &listener;
        job.parseMacros = macros;
        CFileScanner scanner(&job);
        EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 102);
        // gone.h has no missing mark, because it existed when its include was resolved; only its
        // line count of 0 shows that it was not read. The error ends a.c at its first line, so x.h
        // is never reached.
        EXPECT_EQ(DumpGraph(scanner.GetCurrentNode(), tree.Root() + "/"),
                  "a.c lines=1\n  gone.h lines=0\n");
        job.allNodes.Clear();
    }
}

TEST(FileScannerTest, BadInputNeverCrashesOrHangs) {
    std::string binary;
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated. Unsigned
        // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        binary += static_cast<char>(seed >> 24);
    }
    static const char kNul[] = "#include \"x\0y.h\"\n\0\0#if\0 1\n#include \"x.h\"\n";
    // The length is passed explicitly because the text contains NUL bytes. Built from the pointer
    // alone, the string would end after the 11 characters before the first NUL. The minus one
    // drops only the terminator added by the compiler.
    const std::string nul(kNul, sizeof(kNul) - 1);
    struct CCase {
        const char* name;
        std::string content;
    };
    const CCase cases[] = {
        {"binary", binary},
        {"NUL bytes", nul},
        {"unterminated comment", "#include \"x.h\"\n/* never closed\n#include \"x.h\"\n"},
        {"unterminated string", "#include \"x.h\n#include <x.h\n#if \"open\n#endif\n"},
        {"unterminated character", "#error don't\n#include \"x.h\"\n#if 'a\n#endif\n"},
        {"1 MB line", std::string(1 << 20, 'a') + "\n#include \"x.h\"\n"},
        {"long identifier", "#define " + std::string(2000, 'b') + " 1\n#ifdef " +
                                std::string(2000, 'b') + "\n#endif\n"},
        {"long include name", "#include \"" + std::string(600, 'n') + ".h\"\n"},
        {"long number",
         "#if 0x" + std::string(600, 'F') + " + " + std::string(600, '9') + "\n#endif\n"},
        {"deep parentheses", "#if " + std::string(100000, '(') + "1\n#endif\n"},
        {"deep unary operators", "#if " + std::string(100000, '~') + "1\n#endif\n"},
        {"many open conditionals",
         [] {
             std::string text;
             // This opens 40,000 conditionals and closes none. The first #ifdef X is false, so all
             // that follows is nested in excluded text. Conditionals still open at the end of the
             // file are no error, as the expected result of 0 shows.
             for (int i = 0; i < 20000; ++i) {
                 text += "#if 1\n#ifdef X\n";
             }
             return text;
         }()},
        {"carriage returns", "#include \"x.h\"\r\n#if 1\r\n#include \"x.h\"\r\n#endif\r\n"},
        {"directive at the end without a line feed", "#include"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        tree.Write("a.c", c.content);
        tree.Write("x.h", "");
        for (int macros = 0; macros <= 1; ++macros) {
            CSearchJob job;
            job.parseMacros = macros;
            RunOnWorkerStack([&] {
                // The scanner is made inside the body, so its construction, scan and destruction
                // all run on the small stack, and it is gone before the nodes are cleared.
                CFileScanner scanner(&job);
                EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 0);
                ASSERT_NE(scanner.GetCurrentNode(), nullptr);
                // A file that was opened counts at least one line even when it is empty, so 0 here
                // would mean that it was never read.
                EXPECT_GT(scanner.GetCurrentNode()->lines, 0);
            });
            job.allNodes.Clear();
        }
    }
}

// A chain of headers, each including the next: deep enough that any recursion per level,
// any open file per level or any quadratic lookup would show. The chain lives in memory, so
// the test measures the scanner, not the making of 100,000 files.
class FileScannerDepthTest : public ::testing::Test {
protected:
    static constexpr int kDepth = 100000;

    static std::string Header(int i) {
        std::string name = "/chain/h";
        name += std::to_string(i);
        name += ".h";
        return name;
    }

    // googletest calls this once for the whole suite, so both depth tests share one disk and the
    // 100,000 files are built only once.
    static void SetUpTestSuite() {
        s_disk = new platform::CMemoryDisk();
        // Every header also names a missing header after its nested include, so that the
        // unwinding chain looks beside every includer 100,000 times.
        s_disk->AddFile("/chain/a.c", "#include \"h0.h\"\n");
        // The last header, h99999.h, has no nested include and only names missing.h. It therefore
        // counts 2 lines and has one child, where the others count 3 lines and have two.
        for (int i = 0; i < kDepth; ++i) {
            const std::string next =
                i + 1 < kDepth ? "#include \"h" + std::to_string(i + 1) + ".h\"\n" : "";
            s_disk->AddFile(Header(i), next + "#include \"missing.h\"\n");
        }
    }
    static void TearDownTestSuite() {
        delete s_disk;
        s_disk = nullptr;
    }

    static void ScanChain(bool macros) {
        CSearchJob job;
        job.parseMacros = macros ? 1 : 0;
        // The starting values matter: if the thread does not start, -1 and null remain and the
        // checks below fail, and the null check returns before the graph is walked.
        int result = -1;
        CIncludeNode* root = nullptr;
        // The disk is shared by the tests of the suite, so the counts of an earlier scan would
        // otherwise be added to this one.
        s_disk->ResetCounts();
        RunOnWorkerStack([&] {
            // Each scan gets a new cache over the shared disk. A cache kept from an earlier scan
            // could answer from memory, and the read and lookup counts below would no longer show
            // what this scan needed.
            platform::CCachedDisk disk(*s_disk);
            CFileScanner scanner(&job, &disk);
            result = scanner.ScanRoot("/chain/a.c", &job.allNodes, nullptr);
            root = scanner.GetCurrentNode();
        });
        EXPECT_EQ(result, 0);
        ASSERT_NE(root, nullptr);
        // The 100,000 headers, a.c and the one shared node for missing.h make 100,002.
        EXPECT_EQ(job.allNodes.size(), static_cast<size_t>(kDepth) + 2);
        // missing.h is first named by the deepest header, when every other node already exists, so
        // it is the last one added.
        const CIncludeNode* missing = job.allNodes.back();
        EXPECT_EQ(missing->path, "missing.h");
        EXPECT_TRUE(missing->notFound);
        const CIncludeNode* node = root;
        ASSERT_EQ(node->children.size(), 1u);
        // The chain is walked with a loop, since this runs on the test's own stack and a recursive
        // walk would need 100,000 levels.
        for (int i = 0; i < kDepth; ++i) {
            node = node->children.front();
            // These checks are assertions so that a break in the chain is reported once, at its
            // level, and not again for every level below it.
            ASSERT_EQ(node->path, Header(i));
            const bool last = i + 1 == kDepth;
            ASSERT_EQ(node->lines, last ? 2 : 3) << "level " << i;
            ASSERT_EQ(node->children.size(), last ? 1u : 2u) << "level " << i;
            // Comparing pointers shows that every level links the same node and not merely one of
            // the same name.
            ASSERT_EQ(node->children.back(), missing) << "level " << i;
        }
        // One read per file, and the missing header's one candidate is asked about once
        // although 100,000 includes name it.
        EXPECT_EQ(s_disk->TotalReads(), static_cast<size_t>(kDepth) + 1);
        EXPECT_EQ(s_disk->StatCount("/chain/missing.h"), 1u);
        EXPECT_TRUE(job.unreadable.empty());
        job.allNodes.Clear();
    }

    // The disk is created and deleted by the suite's set-up and tear-down and is valid only
    // between the two.
    static platform::CMemoryDisk* s_disk;
};

platform::CMemoryDisk* FileScannerDepthTest::s_disk = nullptr;

TEST_F(FileScannerDepthTest, PlainModeScansAHundredThousandNestedHeaders) {
    ScanChain(false);
}

// There is a single top-level file, so macro mode reads each header once as well and the same
// counts apply to both modes.
TEST_F(FileScannerDepthTest, MacroModeScansAHundredThousandNestedHeaders) {
    ScanChain(true);
}

}  // namespace
