/*
 * Checks the compiler-exact scan against written file lists and, where gcc can be run, against the
 * files gcc itself opens. RunRuleCases writes a case into a fresh temporary directory, ScanCase
 * scans it through CFileScanner on a thread with a small stack, and FilesRead flattens the node
 * graph into one sorted string that is compared with the expected one and with the output of
 * GccFilesRead. Tests that look at return values, graph shape, listener events or work limits set
 * up a job and a scanner themselves. RunSnapshot turns a whole run into text, so that runs with
 * and without reuse of includes can be compared. Nodes live in the job's allNodes, so whatever a
 * test needs from them is read before that store is cleared.
 */
#include "scan/exact_scanner.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/text_testutil.h"
#include "platform/thread.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "scan/read_limits_testutil.h"
#include "scan/scan_fixture_testutil.h"

namespace {

// 1 MiB, so that recursion per nesting level shows as a crash: spread over the 100000 levels some
// tests build, it leaves about 10 bytes a level, less than any call frame needs.
constexpr size_t kWorkerStack = 1u << 20;

// Joins before it returns, so the body may capture the caller's locals by reference and the caller
// may read the results without a lock.
void RunOnWorkerStack(const std::function<void()>& body) {
    platform::CThread thread;
    // A failed start returns from this helper only, without running the body. The caller goes on
    // with the values it had set before, which is why results start at -1 where they are checked
    // later.
    ASSERT_EQ(thread.Start(kWorkerStack, body), 0);
    thread.Join();
}

// gcc-style options the tests write, turned into the invocation the mode reads.
std::shared_ptr<CCompilerInvocation> InvocationFor(const std::vector<std::string>& args,
                                                   const std::string& root, bool cxx) {
    auto inv = std::make_shared<CCompilerInvocation>();
    // Relative directories such as the inc of -Iinc are meant from here. GccFilesRead changes to
    // the same directory, so both sides search the same places.
    inv->workingDirectory = root;
    inv->language = cxx ? ESourceLanguage::Cxx : ESourceLanguage::C;
    bool splitQuote = false;
    // Options are told apart by how they begin, so the order of the tests matters: -I- has to come
    // before the general -I, which would otherwise take it as a directory named "-". The
    // lower-case -iquote, -isystem, -idirafter and -imacros cannot be mistaken for -I.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is what is joined to the option, so -iquoteq gives the directory q and
        // -idirafterafter gives after. A value written as a separate argument is not picked up
        // here.
        auto value = [&](const std::string& option) { return a.substr(option.size()); };
        if (a == "-I-") {
            // The -I directories seen so far go behind the present quote directories in their
            // order, and later ones start a new list. With -Ia -I- -Ib, a ends up in quoteDirs and
            // b alone in includeDirs.
            inv->quoteDirs.insert(inv->quoteDirs.end(), inv->includeDirs.begin(),
                                  inv->includeDirs.end());
            inv->includeDirs.clear();
            inv->quoteSkipsSourceDir = true;
            splitQuote = true;
        } else if (a.rfind("-iquote", 0) == 0) {
            inv->quoteDirs.push_back(value("-iquote"));
        } else if (a.rfind("-isystem", 0) == 0) {
            inv->systemDirs.push_back(value("-isystem"));
        } else if (a.rfind("-idirafter", 0) == 0) {
            inv->afterDirs.push_back(value("-idirafter"));
        } else if (a.rfind("-imacros", 0) == 0) {
            // Unlike the directory options, this one takes its file from the next argument, so one
            // must follow. The index moves past it, or the file name would be tried as an option
            // in the next round.
            inv->imacrosFiles.push_back(args[++i]);
        } else if (a == "-include") {
            inv->includeFiles.push_back(args[++i]);
        } else if (a.rfind("-I", 0) == 0) {
            inv->includeDirs.push_back(value("-I"));
        } else if (a.rfind("-D", 0) == 0) {
            // Definitions and undefinitions share one list because their order counts: -DX -UX -UY
            // -DY=0 must leave X undefined and Y defined as 0. The flag in front is true for an
            // undefinition.
            inv->macroOperations.push_back({false, value("-D")});
        } else if (a.rfind("-U", 0) == 0) {
            inv->macroOperations.push_back({true, value("-U")});
        }
    }
    (void)splitQuote;
    // An argument that matched none of the tests above has left no trace in the invocation. A new
    // kind of option in a case therefore needs a branch here first, though gcc would be given it
    // as written.
    return inv;
}

// The found files reached from root, relative to prefix, sorted; unresolved names as
// "?name".
std::string FilesRead(const CIncludeNode* root, const std::string& prefix) {
    std::set<std::string> files;
    // A list of pending nodes instead of recursion, so the depth of the graph costs heap and not
    // the worker's small stack.
    std::vector<const CIncludeNode*> pending{root};
    std::set<const CIncludeNode*> reached;
    while (!pending.empty()) {
        const CIncludeNode* node = pending.back();
        pending.pop_back();
        // A file included twice is linked twice to the same node, and a file that includes itself
        // closes a cycle. Following a node only the first time keeps the walk finite.
        if (!reached.insert(node).second) {
            continue;
        }
        std::string path = node->path;
        // Unresolved names are kept as written in the source and so normally lack the prefix; they
        // stay whole.
        if (path.compare(0, prefix.size(), prefix) == 0) {
            path.erase(0, prefix.size());
        }
        // The set drops duplicates and sorts by character code. Since '?' comes before the
        // letters, unresolved names lead the list, as in "?z.h m.c sub/x.h sub/y.h".
        files.insert(node->notFound ? "?" + path : path);
        for (const CIncludeNode* child : node->children) {
            pending.push_back(child);
        }
    }
    std::string out;
    for (const std::string& f : files) {
        // A single blank separates the names, and RunRuleCases splits the string at blanks again,
        // so the files of a rule case must not have blanks in their names.
        out += out.empty() ? "" : " ";
        out += f;
    }
    return out;
}

// Inside single quotes the shell changes nothing, so only the single quote itself needs care: the
// string is closed, an escaped quote added, and the string opened again. a'b becomes 'a'\''b', and
// the double quotes in -DLUA_USER_H="ltests.h" reach gcc unchanged.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// The static makes gcc start once per process for this question, however many cases ask. Where it
// cannot be run, RunRuleCases still checks the expected lists and leaves out only the comparison.
bool HaveGcc() {
    static const bool have = std::system("gcc --version >/dev/null 2>&1") == 0;
    return have;
}

// The files gcc opens for main (its -H list, with main itself), relative to root, sorted.
// gcc runs without its own directories and macros, as the tests' invocations have none;
// -MG lets it go on past a missing header as the mode does.
std::string GccFilesRead(const std::string& root, const std::string& main,
                         const std::vector<std::string>& args) {
    // -H prints a line for each header gcc opens, on the error stream, while -M keeps the
    // preprocessed text from being printed. -w keeps warnings out of the stream that is parsed
    // below.
    std::string command = Concat("cd ", ShellQuote(root), " && gcc -M -MG -H -nostdinc -undef -w");
    for (const std::string& a : args) {
        command += Concat(" ", ShellQuote(a));
    }
    // The order of the redirections matters: the error stream is first joined to the pipe, then
    // standard output alone is thrown away. The other way round, both would go to /dev/null and
    // the list would be empty. main is not quoted, so it has to be a plain name.
    command += " " + main + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        // No list of files equals this text, so a failed start makes the comparison fail instead
        // of passing unnoticed.
        return "(gcc did not run)";
    }
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    // -H lists what is included but not the file given on the command line, which FilesRead does
    // contain; it is put in by hand.
    std::set<std::string> files{main};
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // A -H line is one dot per nesting level, a blank and the path. For ".. sub/y.h" the first
        // other character is at index 2, it is a blank, and the path starts at index 3. Lines that
        // do not begin with a dot, consist of dots only, or have something else after the dots are
        // messages and are passed over.
        const size_t dots = line.find_first_not_of('.');
        if (dots == 0 || dots == std::string::npos || line[dots] != ' ') {
            continue;
        }
        // Brings different spellings of one file, such as i/../a.h and a.h, to the same relative
        // path, so that they count once and match the node's path. If gcc gives an absolute path,
        // the join yields that path itself and not one below root.
        const std::filesystem::path path = std::filesystem::path(root) / line.substr(dots + 1);
        files.insert(std::filesystem::weakly_canonical(path).lexically_relative(root).string());
    }
    // Built exactly as FilesRead builds its list, sorted and with single blanks, because the two
    // are compared as strings.
    std::string out;
    for (const std::string& f : files) {
        out += out.empty() ? "" : " ";
        out += f;
    }
    return out;
}

// Both pointers are borrowed. Text put together at run time must stay alive in the test until the
// case has run, as texts does for the expressions and main for the large source. A NUL would end
// the text, so the test with NUL bytes keeps its content in a std::string of its own.
struct CFile {
    const char* path;
    const char* text;
};

// The member order is the order of the braces in the tables below, so a new member belongs at the
// end and needs a default, or the existing cases would stop matching.
struct CRuleCase {
    const char* rule;
    std::vector<CFile> files;  // the first is the top-level file
    std::vector<std::string> args;
    const char* expected;  // FilesRead of the top-level file
    // Cases that leave this out are compared. False leaves the expected list as the only check,
    // which suits cases where gcc -M does not read files the way a compile does.
    bool compareWithGcc = true;
};

// Holds plain copies and no node pointers, so it can be returned after the store is cleared. The
// initial result of -1 is none of the values ScanRoot is documented to return, and so stands for a
// scan that did not run.
struct CScanOutcome {
    int result = -1;
    std::string files;
    int errors = 0;
};

CScanOutcome ScanCase(const CTempTree& tree, const CRuleCase& c) {
    const std::string main = c.files.front().path;
    // For "m.c" the last two characters are ".c" and the case runs as C; "m.cpp" ends in "pp" and
    // runs as C++. The length test comes first, since the subtraction would wrap around for
    // shorter names.
    const bool cxx = main.size() > 2 && main.substr(main.size() - 2) != ".c";
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CPreprocessorSettings settings;
    settings.invocation = InvocationFor(c.args, tree.Root(), cxx);
    CScanOutcome outcome;
    // The body fills outcome and job by reference. The scanner is created and destroyed on the
    // worker, inside the lifetime of the job it points to.
    RunOnWorkerStack([&] {
        CFileScanner scanner(&job);
        scanner.Configure(settings);
        outcome.result = scanner.ScanRoot(tree.Path(main), &job.allNodes, nullptr);
        if (scanner.GetCurrentNode() != nullptr) {
            outcome.files = FilesRead(scanner.GetCurrentNode(), tree.Root() + "/");
        }
    });
    outcome.errors = job.errorDirectives;
    // What is wanted from the graph is already text in outcome, so the nodes can go.
    job.allNodes.Clear();
    return outcome;
}

// A tree for each case keeps a header written for one rule from resolving an include that another
// case expects to be missing. Only the file list is judged; return values are checked by the tests
// that are about them.
void RunRuleCases(const std::vector<CRuleCase>& cases) {
    for (const CRuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        CTempTree tree;
        for (const CFile& f : c.files) {
            tree.Write(f.path, f.text);
        }
        const CScanOutcome outcome = ScanCase(tree, c);
        EXPECT_EQ(outcome.files, c.expected);
        if (c.compareWithGcc && HaveGcc()) {
            std::string found;
            // Takes the unresolved names out of the scan's list, because gcc's -H list names only
            // files it opened: "?z.h m.c sub/x.h sub/y.h" is compared as "m.c sub/x.h sub/y.h".
            // The order stays sorted. The vector made by the lambda is bound to the loop's range
            // and lives until the loop ends.
            for (const std::string& f : [&] {
                     std::vector<std::string> parts;
                     std::istringstream words(outcome.files);
                     std::string w;
                     while (words >> w) {
                         if (w[0] != '?') {
                             parts.push_back(w);
                         }
                     }
                     return parts;
                 }()) {
                found += found.empty() ? "" : " ";
                found += f;
            }
            EXPECT_EQ(found, GccFilesRead(tree.Root(), c.files.front().path, c.args))
                << "vs gcc -M";
        }
    }
}

// The cases turn one expansion rule each into a header that is read or not. For the GNU comma, N()
// becomes N_(0, 2, 1), since ## drops the comma before empty arguments, and the third parameter is
// 1; N(x) becomes N_(0, x, 2, 1) and the third is 2.
TEST(ExactScannerTest, MacrosDecideComputedIncludes) {
    // In the stringizing case XS expands its argument before S sees it, so N.h has become b.h when
    // # applies; N.h exists as well, to show up if # came too early. In the case where a and b
    // name each other, a becomes b and then a again, which is left alone as it is already being
    // expanded, and as a plain name counts as 0.
    RunRuleCases({
        {"object-like name",
         {{"m.c", "#define H \"a.h\"\n#include H\n"}, {"a.h", ""}},
         {},
         "a.h m.c"},
        {"stringized through a second macro",
         {{"m.c", "#define S(x) #x\n#define XS(x) S(x)\n#define N b\n#include XS(N.h)\n"},
          {"b.h", ""},
          {"N.h", ""}},
         {},
         "b.h m.c"},
        {"angle name pasted together",
         {{"m.c", "#define CAT(a, b) a##b\n#define H(x) <CAT(x, _impl).h>\n#include H(foo)\n"},
          {"inc/foo_impl.h", ""}},
         {"-Iinc"},
         "inc/foo_impl.h m.c"},
        {"name from the command line",
         {{"m.c", "#include LUA_USER_H\n"}, {"ltests.h", ""}},
         {"-DLUA_USER_H=\"ltests.h\""},
         "ltests.h m.c"},
        {"undefined again on the command line",
         {{"m.c", "#ifdef X\n#include \"a.h\"\n#endif\n#ifdef Y\n#include \"b.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""}},
         {"-DX", "-UX", "-UY", "-DY=0"},
         "b.h m.c"},
        {"a function-like macro's name alone is not called",
         {{"m.c",
           "#define f(x) x\n#if f\n#include \"a.h\"\n#endif\n#if f(1)\n#include \"b.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""}},
         {},
         "b.h m.c"},
        {"a macro is not expanded inside itself",
         {{"m.c", "#define a b\n#define b a\n#if a == 0\n#include \"x.h\"\n#endif\n"}, {"x.h", ""}},
         {},
         "m.c x.h"},
        {"defined produced by an expansion",
         {{"m.c",
           "#define HAVE(x) defined(HAVE_##x)\n#define HAVE_FOO\n#if HAVE(FOO) && !HAVE(BAR)\n"
           "#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
        {"variadic arguments counted with the GNU comma",
         {{"m.c",
           "#define N(...) N_(0, ##__VA_ARGS__, 2, 1)\n#define N_(a, b, c, ...) c\n"
           "#if N() == 1 && N(x) == 2\n#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
        {"__VA_OPT__ only with arguments",
         {{"m.c",
           "#define F(...) __VA_OPT__(1 +) 0\n#if F(x)\n#include \"yes.h\"\n#endif\n"
           "#if F()\n#include \"no.h\"\n#endif\n"},
          {"yes.h", ""},
          {"no.h", ""}},
         {},
         "m.c yes.h"},
        {"named variadic parameter",
         {{"m.c", "#define L(first, rest...) rest\n#if L(0, 1)\n#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
        {"pasting makes a macro name that expands",
         {{"m.c",
           "#define CAT(a, b) a##b\n#define ON_1 1\n#if CAT(ON_, 1)\n#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
        {"arguments expanded before substitution",
         {{"m.c",
           "#define ID(x) x\n#define TWO 2\n#if ID(ID(TWO)) == 2\n#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
    });
}

TEST(ExactScannerTest, ConditionsEvaluateAsTheCompiler) {
    // Follows an #if line. Both groups include a header, so a condition that is false and a
    // conditional that was not handled at all give different lists: the first reads no.h, the
    // second reads neither or both.
    const char* const kBoth = "#include \"yes.h\"\n#else\n#include \"no.h\"\n#endif\n";
    // taken is false both for a condition whose value is 0 and for one that is malformed: either
    // way the #else group is read.
    struct CExpression {
        const char* name;
        const char* condition;
        bool taken;
    };
    // Values are 64 bits wide. -1 < 0u is false because -1 turns into 18446744073709551615.
    // 18446744073709551617 is 2^64 + 1 and wraps to 1, and the number ending in 626 is 2^64 + 10
    // and wraps to 10. 'ab' is 97 * 256 + 98 = 24930, and 0x10 + 010 + 0b10 is 16 + 8 + 2 = 26.
    // The separator in 1'000 makes the condition malformed here because the top-level file is C;
    // the same line is true in the .cpp case further down.
    const CExpression expressions[] = {
        {"a negative number against an unsigned one", "-1 < 0u", false},
        {"the largest value is unsigned", "18446744073709551615 == -1", true},
        {"a number too large wraps",
         "18446744073709551617 == 1 && 18446744073709551626 == 10 && 0x10000000000000000 == 0",
         true},
        {"signed right shift keeps the sign", "(-1 >> 63) == -1", true},
        {"short circuit hides a division by zero", "1 || 1 / 0", true},
        {"the ternary's type is unsigned", "(0 ? 1u : -1) > 0", true},
        {"the unchosen branch may divide by zero", "1 ? 0 : 1 / 0", false},
        {"character constants are signed chars", "'A' == 65 && '\\377' < 0", true},
        {"multi-character constants", "'ab' == 24930", true},
        {"wide and unicode characters", "L'\\xffffffff' < 0 && U'\\xffffffff' > 0", true},
        {"hexadecimal, octal and binary", "0x10 + 010 + 0b10 == 26", true},
        {"suffixes", "1000ULL == 1000 && 5L == 5 && 7lu == 7", true},
        {"digit separators are C++", "1'000 == 1000", false},
        {"comma", "(0, 1)", true},
        {"nested ternaries", "0 ? 1 : 0 ? 2 : 3", true},
        {"wrapping arithmetic", "0x7fffffffffffffff + 1 < 0", true},
        {"unknown names are zero", "UNKNOWN == 0 && !UNKNOWN", true},
        {"a division by zero gives the left operand", "3 / 0 == 3", true},
        {"a string is an error", "\"text\"", false},
        {"a missing operand is an error", "1 +", false},
    };
    std::vector<CRuleCase> cases;
    // Owns the texts the cases point into, so it must outlive the call to RunRuleCases.
    std::vector<std::string> texts;
    texts.reserve(std::size(expressions));
    for (const CExpression& e : expressions) {
        texts.push_back(std::string("#if ") + e.condition + "\n" + kBoth);
    }
    // The pointers are taken in a second loop, when texts has its final size: a vector that grows
    // may move its strings, and short ones keep their characters inside the string object itself.
    for (size_t i = 0; i < std::size(expressions); ++i) {
        cases.push_back({expressions[i].name,
                         {{"m.c", texts[i].c_str()}, {"yes.h", ""}, {"no.h", ""}},
                         {},
                         expressions[i].taken ? "m.c yes.h" : "m.c no.h"});
    }
    RunRuleCases(cases);
}

TEST(ExactScannerTest, ConditionalGroupsAndLines) {
    RunRuleCases({
        {"elif chain takes the first true group",
         {{"m.c",
           "#if 0\n#include \"a.h\"\n#elif 1\n#include \"b.h\"\n#elif 1\n#include \"c.h\"\n"
           "#else\n#include \"d.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""},
          {"c.h", ""},
          {"d.h", ""}},
         {},
         "b.h m.c"},
        {"elifdef and elifndef",
         {{"m.c",
           "#define X\n#ifdef Y\n#include \"a.h\"\n#elifdef X\n#include \"b.h\"\n#endif\n"
           "#ifdef Y\n#elifndef Y\n#include \"c.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""},
          {"c.h", ""}},
         {},
         "b.h c.h m.c"},
        {"nested groups in a skipped group",
         {{"m.c",
           "#if 0\n#if 1\n#include \"a.h\"\n#else\n#include \"b.h\"\n#endif\n#else\n"
           "#include \"c.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""},
          {"c.h", ""}},
         {},
         "c.h m.c"},
        {"#line sets __LINE__",
         {{"m.c",
           "#line 100\n#if __LINE__ == 100\n#include \"a.h\"\n#endif\n"
           "#if __LINE__ == 104\n#include \"b.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""}},
         {},
         "a.h m.c"},
        {"directives hidden in comments, strings and splices",
         {{"m.c",
           "/* #include \"no1.h\" */\n// #include \"no2.h\"\nconst char* s = \"\\\n"
           "#include \\\"no3.h\\\"\";\n#inc\\\nlude \"a.h\"\n# /* c */ include \"b.h\"\n"
           "%:include \"c.h\"\n"},
          {"a.h", ""},
          {"b.h", ""},
          {"c.h", ""},
          {"no1.h", ""},
          {"no2.h", ""},
          {"no3.h", ""}},
         {},
         "a.h b.h c.h m.c"},
        {"splices with blanks before the line feed, and backslashes that splice nothing",
         {{"m.c",
           "const char* s = \"a\\\\b\\n\";\n#def\\  \nine X \\\n1\n"
           "#if __LINE__ == 5 && X\n#include \"a.h\"\n#endif\n"
           "#if '\\\\' == 92\n#include \"b.h\"\n#endif\n"},
          {"a.h", ""},
          {"b.h", ""}},
         {},
         "a.h b.h m.c"},
        {"raw strings hide directives in C++ only",
         {{"m.cpp", "const char* s = R\"(\n#include \"no.h\"\n)\";\n#include \"a.h\"\n"},
          {"a.h", ""},
          {"no.h", ""}},
         {},
         "a.h m.cpp"},
        {"digit separators in C++",
         {{"m.cpp", "#if 1'000 == 1000\n#include \"a.h\"\n#endif\n"}, {"a.h", ""}},
         {},
         "a.h m.cpp"},
        {"true in C++",
         {{"m.cpp", "#if true\n#include \"a.h\"\n#endif\n"}, {"a.h", ""}},
         {},
         "a.h m.cpp"},
    });
}

// The decoys decide these cases: the same name lies in several directories, and the list shows
// which one was picked. In the first case z.h lies beside m.c but not beside sub/x.h, the file
// that asks for it, so it stays unresolved.
TEST(ExactScannerTest, SearchChainsAsGcc) {
    // The -idirafter, -isystem and -I options are given in reverse on purpose of the check: the
    // kind of directory sets the search order, not its place on the command line. For w.h, d1
    // finds the next one in d2, while d2 has no directory after it, so never.h is not reached. A
    // path such as i1/x.h/keep makes x.h a directory, which the search must pass over to reach
    // i2/x.h.
    RunRuleCases({
        {"quoted: beside the includer, not beside the top-level file",
         {{"m.c", "#include \"sub/x.h\"\n"},
          {"sub/x.h", "#include \"y.h\"\n#include \"z.h\"\n"},
          {"sub/y.h", ""},
          {"y.h", ""},
          {"z.h", ""}},
         {},
         "?z.h m.c sub/x.h sub/y.h"},
        {"quoted: -iquote before -I; angle skips -iquote",
         {{"m.c", "#include \"a.h\"\n#include <b.h>\n"},
          {"q/a.h", ""},
          {"i/a.h", ""},
          {"q/b.h", ""},
          {"i/b.h", ""}},
         {"-iquoteq", "-Ii"},
         "i/b.h m.c q/a.h"},
        {"-I, then -isystem, then -idirafter",
         {{"m.c", "#include <a.h>\n#include <b.h>\n#include <c.h>\n"},
          {"i/a.h", ""},
          {"s/a.h", ""},
          {"s/b.h", ""},
          {"after/b.h", ""},
          {"after/c.h", ""}},
         {"-idirafterafter", "-isystems", "-Ii"},
         "after/c.h i/a.h m.c s/b.h"},
        {"#include_next goes on after the includer's directory",
         {{"m.c", "#include <x.h>\n"},
          {"d1/x.h", "#include_next <x.h>\n"},
          {"d2/x.h", "#include_next <x.h>\n"},
          {"d3/x.h", ""}},
         {"-Id1", "-Id2", "-Id3"},
         "d1/x.h d2/x.h d3/x.h m.c"},
        {"__has_include and __has_include_next",
         {{"m.c",
           "#if __has_include(\"a.h\") && !__has_include(<missing.h>)\n#include <w.h>\n#endif\n"},
          {"a.h", ""},
          {"d1/w.h", "#if __has_include_next(<w.h>)\n#include_next <w.h>\n#endif\n"},
          {"d2/w.h", "#if __has_include_next(<w.h>)\n#include \"never.h\"\n#endif\n"},
          {"never.h", ""}},
         {"-Id1", "-Id2"},
         "d1/w.h d2/w.h m.c"},
        {"__has_include with a computed name",
         {{"m.c", "#define H <a.h>\n#if __has_include(H)\n#include H\n#endif\n"}, {"i/a.h", ""}},
         {"-Ii"},
         "i/a.h m.c"},
        {"a directory is no candidate",
         {{"m.c", "#include <x.h>\n"}, {"i1/x.h/keep", ""}, {"i2/x.h", ""}},
         {"-Ii1", "-Ii2"},
         "i2/x.h m.c"},
    });
}

// SECOND is the probe for a second reading: a.h defines it in its last line and includes c.h only
// if it is already defined, so c.h is in the list exactly when a.h was read twice.
TEST(ExactScannerTest, FilesReadOnceOrAgain) {
    // In the guard cases the second #include has to open the file again. With an #else the file
    // still has something to say when A is defined, namely again.h; after #undef A the guard no
    // longer holds, and B now leads to b.h.
    RunRuleCases({
        {"#pragma once",
         {{"m.c", "#include \"a.h\"\n#include \"a.h\"\n"},
          {"a.h", "#pragma once\n#ifdef SECOND\n#include \"c.h\"\n#endif\n#define SECOND\n"},
          {"c.h", ""}},
         {},
         "a.h m.c"},
        // As a compile (and gcc -E) reads it; gcc -M alone passes over _Pragma in text.
        {"_Pragma(\"once\")",
         {{"m.c", "#include \"a.h\"\n#include \"a.h\"\n"},
          {"a.h", "_Pragma(\"once\")\n#ifdef SECOND\n#include \"c.h\"\n#endif\n#define SECOND\n"},
          {"c.h", ""}},
         {},
         "a.h m.c",
         false},
        {"without once a file is read again",
         {{"m.c", "#include \"a.h\"\n#include \"a.h\"\n"},
          {"a.h", "#ifdef SECOND\n#include \"c.h\"\n#endif\n#define SECOND\n"},
          {"c.h", ""}},
         {},
         "a.h c.h m.c"},
        {"a guard with an #else is no guard",
         {{"m.c", "#include \"a.h\"\n#include \"a.h\"\n"},
          {"a.h", "#ifndef A\n#define A\n#else\n#include \"again.h\"\n#endif\n"},
          {"again.h", ""}},
         {},
         "a.h again.h m.c"},
        {"a guard undefined between the includes",
         {{"m.c", "#include \"a.h\"\n#undef A\n#define B\n#include \"a.h\"\n"},
          {"a.h", "#if !defined(A)\n#define A\n#ifdef B\n#include \"b.h\"\n#endif\n#endif\n"},
          {"b.h", ""}},
         {},
         "a.h b.h m.c"},
        {"#import reads a file once",
         {{"m.c", "#import \"a.h\"\n#import \"a.h\"\n"},
          {"a.h", "#ifdef SECOND\n#include \"c.h\"\n#endif\n#define SECOND\n"},
          {"c.h", ""}},
         {},
         "a.h m.c",
         false},
        {"push_macro and pop_macro",
         {{"m.c",
           "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#pragma pop_macro(\"X\")\n"
           "#if X\n#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.c"},
    });
}

// Files read a few bytes at a time are preprocessed as whole files are: guards, once-only
// files, computed includes and line splices across the pieces.
TEST(ExactScannerTest, FilesReadInPiecesGiveWhatWholeFilesGive) {
    // Must outlive the cases below, as their CFile entries keep only pointers; the same holds for
    // main.
    std::string large;
    // In block k, N is k % 5 and is compared with k % 4. They agree in the first four of every
    // twenty blocks, so h0.h to h3.h are included 150 times each in 3000 blocks, while the rest of
    // the conditions are false.
    for (int block = 0; block < 3000; ++block) {
        const std::string n = std::to_string(block % 4);
        // A comment across a line end, a directive inside a string, both kinds of line end and a
        // spliced #if give the piece boundaries something to fall into: a scanner that lost its
        // state between two pieces would read no.h or miss a header.
        large += "/* block\n */ int v" + std::to_string(block) + " = f(\"#include <no.h>\");\r\n";
        large += "#if N == " + n + " \\\n  || 0\n#include HEADER(" + n + ")\n#endif\n";
        large += "#undef N\n#define N " + std::to_string((block + 1) % 5) + "\n";
    }
    const std::string main = "#define HEADER(n) <h##n.h>\n#define N 0\n" + large;
    const std::vector<CRuleCase> cases = {
        {"a guard read in pieces",
         {{"m.c", "#include \"a.h\"\n#include \"a.h\"\n"},
          {"a.h", "#ifndef A_H\n#define A_H\n#include \"b.h\"\n#endif\n"},
          {"b.h", ""}},
         {},
         "a.h b.h m.c",
         false},
        {"once-only and computed includes",
         {{"m.c", "#define NAME(x) #x\n#include NAME(a.h)\n#include \"a.h\"\n"},
          {"a.h", "#pragma once\n#ifdef SECOND\n#include \"c.h\"\n#endif\n#define SECOND\n"},
          {"c.h", ""}},
         {},
         "a.h m.c",
         false},
        {"a large source",
         {{"m.c", main.c_str()}, {"h0.h", ""}, {"h1.h", ""}, {"h2.h", ""}, {"h3.h", ""}},
         {"-I."},
         "h0.h h1.h h2.h h3.h m.c",
         false},
    };
    // With 1 there is a boundary between any two bytes, so also inside a line splice, a CR LF pair
    // and a comment mark. 7 and 4093 are odd and move along the repeated text, so they cut it in
    // changing places.
    for (size_t piece : {1, 7, 4093}) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        CReadLimitsScope limits(piece);
        RunRuleCases(cases);
    }
    // Run once more after the scope has ended, so the same lists must also come out without the
    // small pieces.
    RunRuleCases(cases);
}

// What __has_attribute and its relatives answer decides which headers a file reaches, so the
// answers are checked through #if as everywhere else. The last part leaves the tables of
// RunRuleCases, because it has to put its own answers into the invocation.
TEST(ExactScannerTest, CompilerFeatureQueries) {
    RunRuleCases({
        {"GCC 12 has no __has_feature",
         {{"m.c",
           "#if defined(__has_feature)\n#include \"clang.h\"\n#endif\n"
           "#ifdef __has_include\n#include \"inc.h\"\n#endif\n"},
          {"clang.h", ""},
          {"inc.h", ""}},
         {},
         "inc.h m.c"},
        {"attributes and built-ins",
         {{"m.c",
           "#if __has_attribute(__noreturn__) && __has_builtin(__builtin_expect) && "
           "!__has_attribute(clang::fallthrough) && __has_c_attribute(nodiscard) == 202003\n"
           "#include \"gnu.h\"\n#endif\n"},
          {"gnu.h", ""}},
         {},
         "gnu.h m.c"},
        {"C++ attribute dates",
         {{"m.cpp",
           "#if __has_cpp_attribute(nodiscard) == 201907 && __has_cpp_attribute(gnu::cold)\n"
           "#include \"a.h\"\n#endif\n"},
          {"a.h", ""}},
         {},
         "a.h m.cpp"},
    });

    // Given answers replace the built-in table.
    CTempTree tree;
    // 7 instead of a plain yes shows that the given number itself reaches the expression; a yes
    // turned into 1 would not include a.h.
    tree.Write("m.c", "#if __has_feature(modules) == 7\n#include \"a.h\"\n#endif\n");
    tree.Write("a.h", "");
    auto features = std::make_shared<CFeatureQueries>();
    // Both settings are needed: this one makes __has_feature a known query for the scan, the next
    // one gives the answer for one name. In the first case above, where no answers are given,
    // defined(__has_feature) is false.
    features->tables[CFeatureQueries::HAS_FEATURE].defined = true;
    features->tables[CFeatureQueries::HAS_FEATURE].answers["modules"] = 7;
    auto inv = InvocationFor({}, tree.Root(), false);
    inv->features = features;
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CPreprocessorSettings settings;
    settings.invocation = inv;
    CFileScanner scanner(&job);
    scanner.Configure(settings);
    ASSERT_EQ(scanner.ScanRoot(tree.Path("m.c"), &job.allNodes, nullptr), 0);
    EXPECT_EQ(FilesRead(scanner.GetCurrentNode(), tree.Root() + "/"), "a.h m.c");
    job.allNodes.Clear();
}

// An #error counts only in a group that is read, and then it ends the whole top-level file, not
// just the header it stands in.
TEST(ExactScannerTest, ErrorDirectiveStopsTheFile) {
    RunRuleCases({
        {"#error in a skipped group",
         {{"m.c", "#if 0\n#error no\n#endif\n#include \"a.h\"\n"}, {"a.h", ""}},
         {},
         "a.h m.c"},
    });
    CTempTree tree;
    tree.Write("m.c", "#include \"a.h\"\n#include \"b.h\"\n");
    // OK is defined nowhere, so the #error is reached after c.h. d.h, later in the same header,
    // and b.h, later in the top-level file, must both be missing from the graph although they
    // exist.
    tree.Write("a.h",
               "#include \"c.h\"\n#ifndef OK\n#error not configured\n#endif\n#include \"d.h\"\n");
    tree.Write("b.h", "");
    tree.Write("c.h", "");
    tree.Write("d.h", "");
    tree.Write("n.c", "#include \"b.h\"\n");
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CFileScanner scanner(&job);
    scanner.Configure(CPreprocessorSettings{});
    EXPECT_EQ(scanner.ScanRoot(tree.Path("m.c"), &job.allNodes, nullptr), 1000);
    // The line count is the number of line feeds plus one and covers the whole file: a.h has five
    // line feeds and shows 6, though reading stopped at its third line. The empty c.h shows 1.
    EXPECT_EQ(DumpGraph(scanner.GetCurrentNode(), tree.Root() + "/"),
              "m.c lines=3\n  a.h lines=6\n    c.h lines=1\n");
    // The same scanner goes on with the next top-level file as if nothing had happened, and the
    // job's count stays at 1, since n.c adds none.
    EXPECT_EQ(scanner.ScanRoot(tree.Path("n.c"), &job.allNodes, nullptr), 0);
    EXPECT_EQ(job.errorDirectives, 1);
    job.allNodes.Clear();
}

// Follows one graph in detail: what is read before the top-level file, links to a file already
// reached, and the node for a missing name that two top-level files share.
TEST(ExactScannerTest, GraphRecordsRepeatsPreludeAndSharedMissingNodes) {
    CTempTree tree;
    tree.Write("m.c", "#include \"a.h\"\n#include \"a.h\"\n#include \"gone.h\"\n");
    tree.Write("n.c", "#include <gone.h>\n#include \"gone.h\"\n");
    // The first read defines AGAIN and reaches c.h, the second reaches b.h. In the graph b.h
    // therefore comes after c.h, although its #include stands first in the file.
    tree.Write("a.h", "#ifdef AGAIN\n#include \"b.h\"\n#endif\n#define AGAIN\n#include \"c.h\"\n");
    tree.Write("b.h", "");
    tree.Write("c.h", "#pragma once\n");
    tree.Write("pre.h", "#include \"c.h\"\n");
    tree.Write("mac.h", "#define FROM_IMACROS\n");
    tree.Write("sys/stdc-predef.h", "");
    auto inv = InvocationFor({"-include", "pre.h", "-imacros", "mac.h", "-isystemsys"}, tree.Root(),
                             false);
    // Asks for stdc-predef.h, which is found in the system directory sys. In the graph it comes
    // after the -imacros file and before the -include files.
    inv->readStdcPredef = true;
    // A forced include that does not exist must become a missing node and leave the rest of the
    // scan running.
    inv->includeFiles.push_back("absent.h");
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CRecordingListener listener;
    job.listener = &listener;
    CPreprocessorSettings settings;
    settings.invocation = inv;
    CFileScanner scanner(&job);
    scanner.Configure(settings);
    ASSERT_EQ(scanner.ScanRoot(tree.Path("m.c"), &job.allNodes, nullptr), 0);
    const CIncludeNode* first = scanner.GetCurrentNode();
    // The second read of a.h adds b.h once; c.h is not read again.
    EXPECT_EQ(DumpGraph(first, tree.Root() + "/"),
              "m.c lines=4\n"
              "  mac.h lines=2\n"
              "  sys/stdc-predef.h lines=1\n"
              "  pre.h lines=2\n"
              "    c.h lines=2\n"
              "  absent.h lines=0 missing\n"
              "  a.h lines=6\n"
              "    c.h lines=2 (repeat)\n"
              "    b.h lines=1\n"
              "  a.h lines=6 (repeat)\n"
              "  gone.h lines=0 missing\n");
    ASSERT_EQ(scanner.ScanRoot(tree.Path("n.c"), &job.allNodes, nullptr), 0);
    const CIncludeNode* second = scanner.GetCurrentNode();
    // mac.h, stdc-predef.h, pre.h and absent.h come first, as for m.c, and then gone.h twice. The
    // angle and the quoted form give one node, since the name as written is the same without its
    // marks.
    ASSERT_EQ(second->children.size(), 6u);
    EXPECT_EQ(second->children[4], second->children[5]);
    // The last child of m.c was its own gone.h. Node equality across two top-level files holds for
    // missing names only; found files get new nodes, as checked next.
    EXPECT_EQ(second->children[4], first->children.back());
    // Each file's node is new per top-level file and started once for it.
    EXPECT_NE(second->children[0], first->children[0]);
    // a.h was read twice for m.c and is not included by n.c, so it counts 1: a second read starts
    // nothing. mac.h is read ahead of both top-level files and counts 2.
    EXPECT_EQ(listener.StartCounts()[tree.Path("a.h")], 1);
    EXPECT_EQ(listener.StartCounts()[tree.Path("mac.h")], 2);
    job.allNodes.Clear();
}

// The file is never written. The caller gets an error value and still a node with the path, so
// that the missing file can be shown among the results.
TEST(ExactScannerTest, UnreadableTopLevelFileIsNotFound) {
    CTempTree tree;
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CFileScanner scanner(&job);
    EXPECT_EQ(scanner.ScanRoot(tree.Path("none.c"), &job.allNodes, nullptr), 102);
    ASSERT_NE(scanner.GetCurrentNode(), nullptr);
    EXPECT_TRUE(scanner.GetCurrentNode()->notFound);
    EXPECT_EQ(scanner.GetCurrentNode()->path, tree.Path("none.c"));
    job.allNodes.Clear();
}

// Input that could make a preprocessor recurse, loop or read past its buffers.
TEST(ExactScannerTest, HostileInputEnds) {
    struct CCase {
        const char* name;
        // A std::string, because one case contains NUL bytes and is built with an explicit length;
        // as a plain literal it would end at the first NUL. Its 30 bytes stop right after #endif,
        // leaving out the last line feed.
        std::string content;
    };
    // The self-including file that branches goes down to level 12, which makes 2^13 - 1 = 8191
    // reads and stays under the default of 10000 rereads; the plain self-include has to end at the
    // nesting limit for such files. The cases with 100000 parentheses or signs aim at the
    // expression reader, the 5000 nested calls at argument expansion.
    const CCase cases[] = {
        {"a file including itself", "#include \"a.c\"\n"},
        {"a file including itself twice",
         "#if __INCLUDE_LEVEL__ < 12\n#include \"a.c\"\n#include \"a.c\"\n#endif\n"},
        {"deep parentheses", "#if " + std::string(100000, '(') + "1\n#endif\n"},
        {"deep parentheses closed", "#if " + std::string(100000, '(') + "1" +
                                        std::string(100000, ')') + "\n#include \"x.h\"\n#endif\n"},
        {"deep unary operators", "#if " + std::string(100000, '-') + "1\n#endif\n"},
        {"deeply nested macro arguments", "#define F(x) x\n#if " +
                                              [] {
                                                  std::string s;
                                                  for (int i = 0; i < 5000; ++i) {
                                                      s += "F(";
                                                  }
                                                  s += "1";
                                                  s += std::string(5000, ')');
                                                  return s;
                                              }() +
                                              "\n#endif\n"},
        {"exponential expansion",
         [] {
             // M0 is one token, and each further macro doubles the one before, so M39 stands for
             // 2^39 ones, about 550 thousand million. Only a bound on the tokens made lets this
             // end; the default is 2^20, a number M20 alone would already exceed.
             std::string s = "#define M0 1\n";
             for (int i = 1; i < 40; ++i) {
                 s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "+M" +
                      std::to_string(i - 1) + "\n";
             }
             return s + "#if M39\n#endif\n#include \"x.h\"\n";
         }()},
        {"unterminated argument list", "#define F(x) x\n#if F(1\n#endif\n#include F(\n"},
        {"stray directives", "#endif\n#else\n#elif 1\n#if\n#include\n#define\n#undef\n#line x\n"},
        {"unterminated comment", "/* open\n#include \"x.h\"\n"},
        {"lone quote in a directive", "#include \"x.h\n#if 'a\n#endif\n"},
        {"NUL bytes", std::string("#include \"x\0.h\"\n\0#if 1\0\n#endif\n", 30)},
        {"paste at the edges",
         "#define P(x) ## x ##\n#define Q(x, y) x ## ## y\n#if P(1) Q(,)\n#endif\n"},
        {"__VA_OPT__ unclosed", "#define V(...) __VA_OPT__(a\n#if V(1)\n#endif\n"},
        {"directive at the end without a line feed", "#if 1"},
        {"splice at the end", "#define X \\"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        tree.Write("a.c", c.content);
        tree.Write("x.h", "");
        CSearchJob job;
        job.parseMacros = PARSE_EXACT;
        // On the small stack, recursion per parenthesis or per include would end the process here.
        // An ASSERT in the lambda leaves only the lambda, so the store is still cleared
        // afterwards.
        RunOnWorkerStack([&] {
            CFileScanner scanner(&job);
            // Malformed directives, unknown names and work limits do not change the return value:
            // of these inputs none contains an #error, so 0 is expected throughout.
            EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 0);
            ASSERT_NE(scanner.GetCurrentNode(), nullptr);
            EXPECT_GT(scanner.GetCurrentNode()->lines, 0);
        });
        job.allNodes.Clear();
    }
}

// A top-level file that a work limit cuts short keeps what was found, but is named beside the
// results, so a cut-off file never looks like a whole one.
TEST(ExactScannerTest, AFileCutShortByAWorkLimitIsReported) {
    // The same doubling chain as in the test above, here to check what is reported and not just
    // that the scan ends.
    std::string exponential = "#define M0 1\n";
    for (int i = 1; i < 40; ++i) {
        exponential += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "+M" +
                       std::to_string(i - 1) + "\n";
    }
    // The rereading case includes itself twice on levels 0 to 15. Read in full that would be 2^17
    // - 1 = 131071 reads, well over the default of 10000 rereads, whereas a limit of 12 levels
    // would still fit.
    const struct {
        const char* name;
        std::string content;
        const char* reason;  // null: nothing reported
    } cases[] = {
        {"a whole file", "#include \"x.h\"\n", nullptr},
        {"exponential expansion", exponential + "#if M39\n#endif\n",
         "not read to the end: its macros expand to too many tokens"},
        {"rereads without end",
         "#if __INCLUDE_LEVEL__ < 16\n#include \"a.c\"\n#include \"a.c\"\n#endif\n",
         "not read to the end: its headers were read again too often"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        tree.Write("a.c", c.content);
        tree.Write("x.h", "");
        CSearchJob job;
        job.parseMacros = PARSE_EXACT;
        RunOnWorkerStack([&] {
            CFileScanner scanner(&job);
            // A scan that was cut short also returns 0, so the job's unreadable list is where a
            // caller learns of it.
            EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 0);
        });
        if (c.reason == nullptr) {
            EXPECT_TRUE(job.unreadable.empty());
        } else {
            // One entry for the top-level file, however many nested levels were open when the
            // limit was met. The size is asserted, since the next lines read the first element.
            ASSERT_EQ(job.unreadable.size(), 1u);
            EXPECT_EQ(job.unreadable[0].path, tree.Path("a.c"));
            EXPECT_EQ(job.unreadable[0].reason, c.reason);
        }
        job.allNodes.Clear();
    }
}

TEST(ExactScannerTest, DirectorySearchSettingsWithoutAnInvocation) {
    CTempTree tree;
    // Needs both forms of a definition: FEATURE has no value and is only asked for with defined,
    // LEVEL has to be replaced by 2.
    tree.Write("src/m.c", "#if defined(FEATURE) && LEVEL == 2\n#include <a.h>\n#endif\n");
    // R"(b.h)" is a raw string and no header name, so this #include must add nothing to the graph,
    // not even an unresolved name.
    tree.Write("src/m.cpp", "#if __cplusplus\n#include <a.h>\n#endif\n#include R\"(b.h)\"\n");
    tree.Write("inc/a.h", "");
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CPreprocessorSettings settings;
    settings.includeDirs = {"inc"};
    settings.defines = {"FEATURE", "LEVEL=2"};
    // The relative directory inc is looked up from here. The sources lie in src, so a search
    // starting beside them would not find inc/a.h.
    settings.baseDir = tree.Root();
    CFileScanner scanner(&job);
    scanner.Configure(settings);
    ASSERT_EQ(scanner.ScanRoot(tree.Path("src/m.c"), &job.allNodes, nullptr), 0);
    EXPECT_EQ(FilesRead(scanner.GetCurrentNode(), tree.Root() + "/"), "inc/a.h src/m.c");
    // No compiler facts: __cplusplus is not predefined.
    ASSERT_EQ(scanner.ScanRoot(tree.Path("src/m.cpp"), &job.allNodes, nullptr), 0);
    EXPECT_EQ(FilesRead(scanner.GetCurrentNode(), tree.Root() + "/"), "src/m.cpp");
    job.allNodes.Clear();
}

// Everything a run of top-level files leaves: every node in the order made (path, lines,
// missing, children by their place in that order), what the listener heard, the #error
// count and the files named as cut short.
std::string RunSnapshot(const CTempTree& tree, const std::vector<std::string>& roots,
                        const std::vector<std::string>& args, CExactLimits limits) {
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    CRecordingListener listener;
    job.listener = &listener;
    CPreprocessorSettings settings;
    settings.invocation = InvocationFor(args, tree.Root(), false);
    std::string out;
    RunOnWorkerStack([&] {
        // Created directly and not through CFileScanner, so that the limits can be passed in. The
        // null cache gives each run a cache of its own, and nothing read in one run can help the
        // next.
        CExactScanner scanner(&job, nullptr, limits);
        scanner.Configure(settings);
        // One scanner serves all top-level files in turn, because reuse works from one file to a
        // later one; a scanner per file would never have a record to use.
        for (const std::string& root : roots) {
            out += Concat("scan ", root, " = ",
                          scanner.ScanRoot(tree.Path(root), &job.allNodes, nullptr), "\n");
        }
    });
    const std::string prefix = tree.Root() + "/";
    // Text that does not begin with the tree's path stays whole. The runs being compared use the
    // same tree, so such text is the same in both.
    const auto relative = [&](std::string path) {
        return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    };
    // Addresses differ between runs, positions do not. The numbering has a loop of its own because
    // a node may link to one made after it, whose number must be known when the links are printed.
    std::map<const CIncludeNode*, size_t> index;
    for (const CIncludeNode* node : job.allNodes) {
        index.emplace(node, index.size());
    }
    for (const CIncludeNode* node : job.allNodes) {
        out += Concat(index[node], " ", relative(node->path), " lines=", node->lines,
                      node->notFound ? " missing" : "", " ->");
        for (const CIncludeNode* child : node->children) {
            out += Concat(" ", index[child]);
        }
        out += "\n";
    }
    for (const std::string& event : listener.Events()) {
        out += relative(event) + "\n";
    }
    out += Concat("errors=", job.errorDirectives, "\n");
    for (const CUnreadableEntry& entry : job.unreadable) {
        out += Concat("cut short: ", relative(entry.path), ": ", entry.reason, "\n");
    }
    job.allNodes.Clear();
    return out;
}

// Includes that a later top-level file makes in the state an earlier one made them in are
// done again from a record; the run must leave exactly what reading them leaves, including
// where the state differs in a way the record must notice.
TEST(ExactScannerTest, IncludesDoneAgainFromARecordGiveWhatReadingGives) {
    // Directives that change nothing but the count of directives replayed.
    std::string idle;
    // Ten directives as written. Together with the #include they bring b.c to 11, and the four in
    // w.h make 15, over the limit of 12 set for that case. a.c and w.h have only 5, so the record
    // is made by a file that stays within the limit.
    for (int i = 0; i < 5; ++i) {
        idle += "#if 0\n#endif\n";
    }
    const std::string manyDirectives = idle + "#include \"w.h\"\n";
    const std::string headerDirectives = "#ifndef W\n#define W\n#include \"leaf.h\"\n#endif\n";
    const struct {
        const char* name;
        std::vector<CFile> files;
        std::vector<std::string> roots;
        std::vector<std::string> args;
        CExactLimits limits;
    } cases[] = {
        {"macros before the include differ, or are the same",
         {{"a.c", "#include \"h.h\"\n"},
          {"b.c", "#define X\n#include \"h.h\"\n"},
          {"c.c", "#include \"h.h\"\n#include \"h.h\"\n"},
          {"d.c", "#define X\n#include \"h.h\"\n#include \"after.h\"\n"},
          {"h.h",
           "#ifndef H\n#define H\n#ifdef X\n#include \"x.h\"\n#else\n#include \"y.h\"\n#endif\n"
           "#include \"gone.h\"\n#include <gone.h>\n#endif\n"},
          {"x.h", "#define FROM_X\n"},
          {"y.h", ""},
          {"after.h", "#ifdef FROM_X\n#include \"y.h\"\n#endif\n"}},
         {"a.c", "b.c", "c.c", "d.c", "a.c", "b.c"},
         {},
         {}},
        {"a header without a guard read again by a later include",
         {{"a.c", "#include \"first.h\"\n#include \"again.h\"\n#include \"again.h\"\n"},
          {"b.c", "#include \"first.h\"\n#define MORE\n#include \"again.h\"\n"},
          {"first.h", "#include \"again.h\"\n"},
          {"again.h", "#include \"leaf.h\"\n#ifdef MORE\n#include \"more.h\"\n#endif\n"},
          {"leaf.h", ""},
          {"more.h", "#include \"leaf.h\"\n"}},
         {"a.c", "b.c", "a.c", "b.c"},
         {},
         {}},
        {"a header read again inside a recorded include",
         {{"a.c", "#include \"again.h\"\n#include \"wrap.h\"\n"},
          {"b.c", "#include \"again.h\"\n#include \"wrap.h\"\n#include \"wrap.h\"\n"},
          {"wrap.h", "#include \"again.h\"\n#include \"again.h\"\n"},
          {"again.h", "#include \"leaf.h\"\n"},
          {"leaf.h", ""}},
         {"a.c", "b.c", "a.c"},
         {},
         {}},
        {"the same macros and files, but not the same #pragma once files",
         {{"a.c", "#define ONCE\n#include \"p.h\"\n#undef ONCE\n#include \"r.h\"\n"},
          {"b.c", "#define ONCE\n#undef ONCE\n#include \"p.h\"\n#include \"r.h\"\n"},
          {"p.h",
           "#ifdef ONCE\n#pragma once\n#endif\n#ifdef SECOND\n#include \"second.h\"\n#endif\n"
           "#define SECOND\n"},
          {"r.h", "#include \"p.h\"\n"},
          {"second.h", ""}},
         {"a.c", "b.c", "a.c", "b.c"},
         {},
         {}},
        {"#pragma once and _Pragma(\"once\")",
         {{"a.c", "#include \"p.h\"\n#include \"r.h\"\n"},
          {"b.c", "#include \"r.h\"\n#include \"p.h\"\n"},
          {"p.h", "#pragma once\n#include \"q.h\"\n"},
          {"q.h", "_Pragma(\"once\")\n"},
          {"r.h", "#include \"p.h\"\n#include \"q.h\"\n"}},
         {"a.c", "b.c", "a.c", "b.c"},
         {},
         {}},
        {"a header that includes the top-level file",
         {{"a.c", "#ifndef IN_A\n#define IN_A\n#include \"h.h\"\n#endif\n"},
          {"b.c", "#ifndef IN_A\n#define IN_A\n#include \"h.h\"\n#endif\n"},
          {"h.h", "#include \"a.c\"\n"}},
         {"b.c", "a.c", "b.c", "a.c"},
         {},
         {}},
        {"__COUNTER__ read by the header",
         {{"a.c", "#include \"k.h\"\n"},
          {"b.c", "#if __COUNTER__\n#endif\n#include \"k.h\"\n"},
          {"k.h", "#if __COUNTER__ == 0\n#include \"zero.h\"\n#else\n#include \"one.h\"\n#endif\n"},
          {"zero.h", ""},
          {"one.h", ""}},
         {"a.c", "b.c", "a.c", "b.c"},
         {},
         {}},
        {"a header that pops a macro the top-level file pushed",
         {{"a.c",
           "#define M 1\n#pragma push_macro(\"M\")\n#undef M\n#include \"pop.h\"\n"
           "#ifdef M\n#include \"m.h\"\n#endif\n"},
          {"b.c", "#include \"pop.h\"\n#ifdef M\n#include \"m.h\"\n#endif\n"},
          // The same macros as a.c before the include, but nothing pushed.
          {"c.c",
           "#define M 1\n#undef M\n#include \"pop.h\"\n#ifdef M\n#include \"m.h\"\n#endif\n"},
          {"pop.h", "#pragma pop_macro(\"M\")\n#ifdef M\n#include \"m.h\"\n#endif\n"},
          {"m.h", ""}},
         {"b.c", "a.c", "c.c"},
         {},
         {}},
        {"#error in a header for some top-level files only",
         {{"a.c", "#include \"e.h\"\n#include \"after.h\"\n"},
          {"b.c", "#define BAD\n#include \"e.h\"\n#include \"after.h\"\n"},
          {"e.h", "#include \"x.h\"\n#ifdef BAD\n#error bad\n#endif\n#include \"y.h\"\n"},
          {"x.h", ""},
          {"y.h", ""},
          {"after.h", ""}},
         {"a.c", "b.c", "a.c", "b.c"},
         {},
         {}},
        {"-include files and stdc-predef.h before the top-level file",
         {{"a.c", "#include \"h.h\"\n"},
          {"b.c", "#include \"h.h\"\n"},
          {"pre.h", "#define PRE\n#include \"shared.h\"\n"},
          {"shared.h", ""},
          {"h.h", "#ifdef PRE\n#include \"shared.h\"\n#include \"gone.h\"\n#endif\n"}},
         {"a.c", "b.c", "a.c"},
         {"-include", "pre.h"},
         {}},
        {"a work limit reached only after an earlier top-level file's record",
         {{"a.c", "#include \"w.h\"\n"},
          // Reads of itself count as rereads but leave the state as it was.
          {"b.c",
           "#if __INCLUDE_LEVEL__ == 0\n#include \"b.c\"\n#include \"b.c\"\n#include \"w.h\"\n"
           "#endif\n"},
          {"w.h",
           "#include \"again.h\"\n#include \"again.h\"\n#include \"again.h\"\n"
           "#include \"tail.h\"\n"},
          // The third read reaches third.h.
          {"again.h",
           "#ifdef AGAIN2\n#include \"third.h\"\n#endif\n#ifdef AGAIN\n#define AGAIN2\n#endif\n"
           "#define AGAIN\n"},
          {"tail.h", ""},
          {"third.h", ""}},
         {"a.c", "b.c", "a.c"},
         {},
         [] {
             CExactLimits limits;
             // a.c rereads again.h twice and stays within 3. b.c first rereads itself twice, and
             // the two rereads inside w.h make 4. A record from a.c used without counting its
             // rereads would let b.c pass the limit unnoticed.
             limits.rereads = 3;
             return limits;
         }()},
        {"a directive limit reached only after an earlier top-level file's record",
         {{"a.c", "#include \"w.h\"\n"},
          {"b.c", manyDirectives.c_str()},
          {"w.h", headerDirectives.c_str()},
          {"leaf.h", ""}},
         {"a.c", "b.c", "a.c"},
         {},
         [] {
             CExactLimits limits;
             limits.directives = 12;
             return limits;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        for (const CFile& f : c.files) {
            tree.Write(f.path, f.text);
        }
        // Three rounds, as an include is recorded the second time it comes in a state and
        // answered from the record from the third.
        std::vector<std::string> roots;
        for (int round = 0; round < 3; ++round) {
            roots.insert(roots.end(), c.roots.begin(), c.roots.end());
        }
        CExactLimits reading = c.limits;
        // The work limits stay the same in both runs and only reuse is switched off, so a file cut
        // short by reading must be cut short at the same point when a record is used.
        reading.reuseIncludes = false;
        const std::string expected = RunSnapshot(tree, roots, c.args, reading);
        EXPECT_EQ(RunSnapshot(tree, roots, c.args, c.limits), expected);
    }
}

// The limit of 200 levels is for files that include themselves; a chain of distinct headers has to
// be followed to its end on the small stack.
TEST(ExactScannerTest, ScansAHundredThousandNestedHeaders) {
    constexpr int kDepth = 100000;
    CTempTree tree;
    tree.Write("a.c", "#include \"h0.h\"\n");
    for (int i = 0; i < kDepth; ++i) {
        // The last header includes nothing, which ends the chain at h99999.h.
        const std::string next = i + 1 < kDepth ? Concat("#include \"h", i + 1, ".h\"\n") : "";
        tree.Write(Concat("h", i, ".h"), "#if LEVEL_OK\n#endif\n" + next);
    }
    CSearchJob job;
    job.parseMacros = PARSE_EXACT;
    int result = -1;
    // Points into the job's store, so it stays usable after the scanner is gone at the end of the
    // worker's body, up to the Clear at the end.
    CIncludeNode* root = nullptr;
    RunOnWorkerStack([&] {
        CFileScanner scanner(&job);
        result = scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr);
        root = scanner.GetCurrentNode();
    });
    EXPECT_EQ(result, 0);
    ASSERT_NE(root, nullptr);
    // One node per header and one for a.c, 100001 in all; a header made into two nodes would show
    // here.
    EXPECT_EQ(job.allNodes.size(), static_cast<size_t>(kDepth) + 1);
    // Walks down in a loop. The first step goes from a.c to h0.h, so after 100000 steps node is
    // h99999.h. The assertion on the single child stops the walk at a break in the chain, before
    // front() is called on an empty list.
    const CIncludeNode* node = root;
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(node->children.size(), 1u) << "level " << i;
        node = node->children.front();
    }
    EXPECT_EQ(node->path, tree.Path(Concat("h", kDepth - 1, ".h")));
    EXPECT_TRUE(node->children.empty());
    job.allNodes.Clear();
}

}  // namespace
