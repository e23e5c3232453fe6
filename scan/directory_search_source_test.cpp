/*
 * Checks CDirectorySearchSource against a temporary tree of real files: which paths it gives, in
 * what order and with what settings. A test calls Setup with semicolon-separated directories,
 * masks and include entries, then Begin, whose stop event and scanner may be null, then
 * GetNextFile until it returns false. The fixture builds the tree afresh for each test, and its
 * Run helper drives that loop and hands back paths relative to the tree. The link tests look at
 * the expanded directory list instead, and the last two tests cover include directories taken from
 * environment variables.
 */
#include "scan/directory_search_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/stop_event.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "scan/scan_fixture_testutil.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class DirectorySearchSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // a/readme has no extension and a/m.h shares its stem with a/m.c, so masks on the
        // extension have something to leave out. a/a1 and a/a2 give the recursion two branches,
        // the first with a further level below it.
        for (const char* file : {"a/m.c", "a/n.c", "a/m.h", "a/readme", "a/a1/one.c",
                                 "a/a1/a11/deep.c", "a/a2/two.h", "b/b.c", "b/b.h"}) {
            m_tree.Write(file, "int x;\n");
        }
        m_tree.MakeDirectory("empty");
    }

    std::string P(const std::string& relative) const { return m_tree.Path(relative); }

    // Runs the source to its end the way the engine does and returns the paths it gave,
    // relative to the tree.
    Strings Run(CDirectorySearchSource& source, CStopEvent* stop = nullptr) {
        source.Begin(stop, nullptr);
        Strings paths;
        std::string path;
        // The cap of 1000 paths stops a source that does not end, so the check after the loop
        // fails instead of the test hanging.
        while (source.GetNextFile(path) && paths.size() < 1000) {
            paths.push_back(Relative(path));
        }
        EXPECT_FALSE(source.GetNextFile(path)) << "the end of a run stays the end";
        return paths;
    }

    std::string Relative(const std::string& path) const {
        const std::string prefix = m_tree.Root() + "/";
        // A path outside the tree comes back unchanged, so it shows up whole in a failed
        // comparison.
        return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    }

    CTempTree m_tree;
};

TEST_F(DirectorySearchSourceTest, FilesComeDirectoryByDirectoryThenMaskByMask) {
    const std::string cwd = platform::GetCurrentDirectory();
    // Taken relative to the current directory, since the source has to resolve it against that to
    // give a full path.
    const std::string relativeB = fs::relative(P("b"), cwd).string();
    struct Case {
        const char* name;
        std::string directories;
        std::string masks;
        bool recurse;
        Strings expected;
    };
    // The order is by directory first and by mask second, so with two masks a/m.h comes before
    // b/b.c. In two_masks_match_twice b.c fits both "*.c" and "b.*" and is expected twice, as
    // results are not merged between masks.
    const std::vector<Case> cases = {
        {"two_directories", P("a") + ";" + P("b"), "*.c", false, {"a/m.c", "a/n.c", "b/b.c"}},
        {"masks_in_order",
         P("a") + ";" + P("b"),
         "*.c;*.h",
         false,
         {"a/m.c", "a/n.c", "a/m.h", "b/b.c", "b/b.h"}},
        {"trailing_separators",
         P("a") + "/;" + P("b") + "\\",
         "*.c",
         false,
         {"a/m.c", "a/n.c", "b/b.c"}},
        {"relative_directory_gives_full_paths", relativeB, "*.h", false, {"b/b.h"}},
        {"recursion", P("a"), "*.c", true, {"a/m.c", "a/n.c", "a/a1/one.c", "a/a1/a11/deep.c"}},
        {"masks_ignore_case", P("a"), "*.C", false, {"a/m.c", "a/n.c"}},
        {"two_masks_match_twice", P("b"), "*.c;b.*", false, {"b/b.c", "b/b.c", "b/b.h"}},
        {"dot_star_yields_everything", P("empty"), "*.*", false, {"empty/.", "empty/.."}},
        {"directories_are_not_filtered", P("a"), "a?", false, {"a/a1", "a/a2"}},
        {"missing_directory_skipped", P("missing") + ";" + P("b"), "*.h", false, {"b/b.h"}},
        {"nothing_matches", P("a"), "*.cpp", true, {}},
        {"no_directories", "", "*.c", true, {}},
        {"no_masks", P("a"), " ; ;", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDirectorySearchSource source;
        source.Setup(c.directories, c.masks, "", c.recurse);
        EXPECT_EQ(Run(source), c.expected);
    }
}

TEST_F(DirectorySearchSourceTest, RecursionListsBlocksDepthFirst) {
    CDirectorySearchSource source;
    source.Setup(P("a") + ";" + P("b"), "*.c", "", true);
    // Begin does the walk, so the list can be read without fetching a file. The given directories
    // come first, then the children of a, then those of a/a1.
    source.Begin(nullptr, nullptr);
    EXPECT_EQ(source.GetExpandedDirectories(),
              (Strings{P("a"), P("b"), P("a/a1"), P("a/a2"), P("a/a1/a11")}));

    // The same source is used again: the list must be built anew, without the five entries of the
    // run before.
    source.Setup(P("a"), "*.c", "", false);
    source.Begin(nullptr, nullptr);
    EXPECT_EQ(source.GetExpandedDirectories(), Strings{P("a")});
}

TEST_F(DirectorySearchSourceTest, LinkBackToAnAncestorIsNotWalked) {
    // "up" leads to the root of the walk and "self" to its own parent; followed, either would give
    // an endless path. Neither may appear in the list, while the real directories stay.
    fs::create_directory_symlink(P("a"), P("a/a2/up"));
    fs::create_directory_symlink(P("a/a1"), P("a/a1/a11/self"));
    CDirectorySearchSource source;
    source.Setup(P("a"), "*.c", "", true);
    source.Begin(nullptr, nullptr);
    EXPECT_EQ(source.GetExpandedDirectories(),
              (Strings{P("a"), P("a/a1"), P("a/a2"), P("a/a1/a11")}));
}

// Two links from each level to the next would give 2^levels paths: only the first link to a
// directory is followed, so the walk stays linear.
TEST_F(DirectorySearchSourceTest, LinksAcrossATreeDoNotMultiplyTheWalk) {
    constexpr int kLevels = 24;
    // Runs up to and including kLevels, making d0 to d24, because the links in d23 point to d24.
    for (int i = 0; i <= kLevels; ++i) {
        fs::create_directories(P("x/d" + std::to_string(i)));
    }
    for (int i = 0; i < kLevels; ++i) {
        std::string next = P("x/d" + std::to_string(i + 1));
        fs::create_directory_symlink(next, P("x/d" + std::to_string(i) + "/l"));
        fs::create_directory_symlink(next, P("x/d" + std::to_string(i) + "/r"));
    }
    CDirectorySearchSource source;
    source.Setup(P("x/d0"), "*.c", "", true);
    source.Begin(nullptr, nullptr);
    const Strings& expanded = source.GetExpandedDirectories();
    // 25 entries are d0 and one path for each of the 24 levels; following both links would give
    // over 16 million paths at the last level alone. This is an ASSERT because the lines below
    // index into the list.
    ASSERT_EQ(expanded.size(), static_cast<size_t>(kLevels) + 1);
    EXPECT_EQ(expanded[1], P("x/d0/l"));
    EXPECT_EQ(expanded[2], P("x/d0/l/l"));
}

TEST_F(DirectorySearchSourceTest, StopBeforeBeginCollectsNoSubdirectories) {
    CStopEvent stop;
    stop.Set();
    CDirectorySearchSource source;
    source.Setup(P("a") + ";" + P("b"), "*.c", "", true);
    Strings files = Run(source, &stop);
    EXPECT_EQ(source.GetExpandedDirectories(), (Strings{P("a"), P("b")}));
    // Ending the run is the engine's business; the given directories still enumerate.
    EXPECT_EQ(files, (Strings{"a/m.c", "a/n.c", "b/b.c"}));
}

TEST_F(DirectorySearchSourceTest, SetupStartsANewRun) {
    CDirectorySearchSource source;
    source.Setup(P("b"), "*.h", "", false);
    EXPECT_EQ(Run(source), Strings{"b/b.h"});
    source.Setup(P("b"), "*.c", "", false);
    EXPECT_EQ(Run(source), Strings{"b/b.c"});
}

TEST_F(DirectorySearchSourceTest, PercentEntriesReadTheEnvironment) {
    struct Case {
        const char* name;
        const char* value;  // null: the variable is unset
        std::string includeText;
        Strings expected;
    };
    // A variable's value is split at both ';' and ':', while the plain entry "C:\extra" keeps its
    // colon. Blanks around an entry go, as " rel" shows, but a trailing backslash stays.
    const std::vector<Case> cases = {
        {"set",
         "/vc/include;/vc/mfc:/usr/local/include",
         "%TM_DSS_INCLUDE;/extra; rel",
         {"/vc/include", "/vc/mfc", "/usr/local/include", "/extra", "rel"}},
        {"unset", nullptr, "%TM_DSS_INCLUDE;/extra", {"/extra"}},
        {"empty_value", "", "%TM_DSS_INCLUDE;/extra", {"/extra"}},
        {"trailing_percent_is_part_of_the_name",
         "/vc/include",
         "%TM_DSS_INCLUDE%;/extra",
         {"/extra"}},
        {"plain_entries_unchanged", nullptr, "C:\\extra;inc\\", {"C:\\extra", "inc\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment belongs to the whole process, so a case without a value must unset the
        // variable to be free of the previous case's.
        if (c.value != nullptr) {
            ASSERT_EQ(::setenv("TM_DSS_INCLUDE", c.value, 1), 0);
        } else {
            ASSERT_EQ(::unsetenv("TM_DSS_INCLUDE"), 0);
        }
        CDirectorySearchSource source;
        source.Setup(P("a"), "*.c", c.includeText, false);
        // Read straight after Setup, without Begin: the entries are expanded at that point.
        EXPECT_EQ(source.GetSettings().includeDirs, c.expected);
        EXPECT_TRUE(source.GetSettings().defines.empty());
    }
    ::unsetenv("TM_DSS_INCLUDE");
}

// The scanner is configured before each file is handed out: an angle include resolves
// through the include directory taken from the environment.
TEST_F(DirectorySearchSourceTest, ConfiguresTheScannerForEveryFile) {
    m_tree.Write("src/main.c", "#include <lib.h>\n");
    m_tree.Write("inc/lib.h", "int lib;\n");
    ASSERT_EQ(::setenv("TM_DSS_LIBS", P("inc").c_str(), 1), 0);
    CDirectorySearchSource source;
    // The variable is gone again before Begin, so Setup itself must have read and kept the
    // directory.
    source.Setup(P("src"), "*.c", "%TM_DSS_LIBS", false);
    ::unsetenv("TM_DSS_LIBS");

    CSearchJob job;
    CFileScanner scanner(&job);
    source.Begin(nullptr, &scanner);
    std::string path;
    ASSERT_TRUE(source.GetNextFile(path));
    EXPECT_EQ(path, P("src/main.c"));
    EXPECT_EQ(scanner.ScanRoot(path, &job.allNodes, nullptr), 0);
    ASSERT_NE(scanner.GetCurrentNode(), nullptr);
    // Both files hold one line break and count as two lines. The indented entry shows that lib.h
    // was reached as an include of main.c.
    EXPECT_EQ(DumpGraph(scanner.GetCurrentNode(), m_tree.Root() + "/"),
              "src/main.c lines=2\n  inc/lib.h lines=2\n");
    EXPECT_FALSE(source.GetNextFile(path));
    job.allNodes.Clear();
}

}  // namespace
