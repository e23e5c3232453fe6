// Searches real projects kept for tests as Windows would build them: the compiler's own
// macros choose the Windows branches, and includes written in other letter case than the
// disk's resolve. Each test skips, saying what is missing, without the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "workspace/registry_env_testutil.h"
#include "workspace/workspace_loading.h"
#include "workspace/workspace_model.h"
#include "workspace/workspace_search_source.h"

namespace {

const std::string kFixtures = TM_FIXTURES_DIR;

struct CSearchOptions {
    bool compilerMacros = true;
    bool ignoreCase = true;
};

// The include names that stay unresolved in a macro-mode search of every source file of the
// workspace in its first configuration.
std::set<std::string> UnfoundNames(const std::string& file, CSearchOptions options) {
    std::set<std::string> names;
    std::vector<std::string> messages;
    std::unique_ptr<CWorkspace> workspace =
        LoadWorkspaceFile(file, messages, {}, options.ignoreCase);
    EXPECT_NE(workspace, nullptr) << file;
    if (!workspace) {
        return names;
    }
    CSearchJob job;
    job.parseMacros = 1;
    CFileScanner scanner(&job);
    scanner.SetIgnoreCase(options.ignoreCase);
    CWorkspaceSearchSource source;
    source.Init(workspace.get(), "", "");
    source.SetCompilerMacros(options.compilerMacros);
    source.SetIgnoreCase(options.ignoreCase);
    source.Begin(nullptr, &scanner);
    std::string path;
    while (source.GetNextFile(path)) {
        (void)scanner.ScanRoot(path, &job.allNodes, nullptr);
    }
    for (CIncludeNode* node : job.allNodes) {
        if (node->notFound) {
            names.insert(node->path);
        }
    }
    return names;
}

class WindowsBuildFixturesTest : public CRegistryEnvironmentTest {
protected:
    // The fixture file, or empty after a skip that names it.
    std::string Fixture(const std::string& relative) {
        const std::string path = kFixtures + "/" + relative;
        if (!std::filesystem::is_regular_file(path)) {
            return std::string();
        }
        return path;
    }
};

// lz4's utility chooses its headers by _WIN32 and _MSC_VER: a Windows build reads
// <intrin.h> and <sys/utime.h>, never <unistd.h>.
TEST_F(WindowsBuildFixturesTest, TheCompilersMacrosFollowTheWindowsBranch) {
    const std::string solution = Fixture("lz4-d9c01a3d/build/VS2022/lz4.sln");
    if (solution.empty()) {
        GTEST_SKIP() << "no lz4 solution under " << kFixtures;
    }
    const std::set<std::string> windows = UnfoundNames(solution, {});
    const std::set<std::string> plain = UnfoundNames(solution, {.compilerMacros = false});
    for (const char* header : {"intrin.h", "sys/utime.h"}) {
        SCOPED_TRACE(header);
        EXPECT_TRUE(windows.count(header)) << "a Windows build reads it";
        EXPECT_FALSE(plain.count(header));
    }
    for (const char* header : {"unistd.h", "utime.h"}) {
        SCOPED_TRACE(header);
        EXPECT_FALSE(windows.count(header)) << "a Windows build never reads it";
        EXPECT_TRUE(plain.count(header));
    }
}

// VisualPng's sources include "pngfile.h"; the file is PngFile.h.
TEST_F(WindowsBuildFixturesTest, IncludesInOtherLetterCaseResolve) {
    const std::string workspace = Fixture(
        "libpng-1.2.50_zlib-1.2.3/libpng/contrib/visupng/"
        "VisualPng.dsw");
    if (workspace.empty()) {
        GTEST_SKIP() << "no VisualPng workspace under " << kFixtures;
    }
    EXPECT_FALSE(UnfoundNames(workspace, {}).count("pngfile.h"));
    EXPECT_TRUE(UnfoundNames(workspace, {.ignoreCase = false}).count("pngfile.h"));
}

}  // namespace
