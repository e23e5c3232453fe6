/*
 * Runs the directory listing against a real temporary tree that is built anew for each fixture
 * test. The tests cover mask matching and order, the absolute paths in the entries, the splitting
 * of patterns and the failure results. The mask rule for names without a dot is also checked by
 * itself, with no files involved.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/temp_tree_testutil.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The names mix upper case, lower case, a leading dot, no dot at all and a first byte
        // above 127, so that byte order differs from alphabetical order.
        for (const char* name :
             {"b.c", "a.c", "A.H", "makefile", "Zeta.txt", ".hidden", "\xC3\xA9.c"}) {
            m_tree.Write(name, "x");
        }
        m_tree.MakeDirectory("sub");
        // A link to a directory must be listed as a directory, which is why "link/" appears in the
        // expected names.
        fs::create_directory_symlink(m_tree.Path("sub"), m_tree.Path("link"));
    }

    static Strings Names(const std::vector<platform::CDirectoryEntry>& entries) {
        Strings names;
        for (const auto& entry : entries) {
            // The slash puts the directory flag into the compared string, so one comparison checks
            // names, order and flags.
            names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
        }
        return names;
    }

    // Must stay declared before m_dir, whose initialiser calls Root() on it; members are
    // initialised in order of declaration.
    CTempTree m_tree;
    const std::string m_dir = m_tree.Root();
};

TEST_F(DirectoryTest, ListsMatchingEntriesInByteOrder) {
    struct Case {
        const char* mask;
        Strings expected;
    };
    // The name starting with byte 0xC3 comes last because std::string compares bytes as unsigned.
    // The last two masks match nothing, yet the listing itself must still succeed.
    const std::vector<Case> cases = {
        {"*.*",
         {"./", "../", ".hidden", "A.H", "Zeta.txt", "a.c", "b.c", "link/", "makefile", "sub/",
          "\xC3\xA9.c"}},
        {"*",
         {"./", "../", ".hidden", "A.H", "Zeta.txt", "a.c", "b.c", "link/", "makefile", "sub/",
          "\xC3\xA9.c"}},
        {"*.c", {"a.c", "b.c", "\xC3\xA9.c"}},
        {"*.h", {"A.H"}},
        {"?.c", {"a.c", "b.c"}},
        {"makefile.*", {"makefile"}},
        {"su?.*", {"sub/"}},
        {"*.cpp", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<platform::CDirectoryEntry> entries;
        ASSERT_TRUE(platform::ListDirectory(m_dir, c.mask, entries));
        EXPECT_EQ(Names(entries), c.expected);
    }
}

TEST_F(DirectoryTest, FullPathIsTheDirectoryMadeAbsolute) {
    const std::string cwd = platform::GetCurrentDirectory();
    const std::string relative = fs::relative(m_dir, cwd).string();
    // Four spellings of one directory: plain, with a dot component, with trailing backslashes, and
    // relative to the current directory. Each must give the same absolute path.
    for (const std::string& given : {m_dir, m_dir + "/./", m_dir + "\\\\", relative}) {
        SCOPED_TRACE(given);
        std::vector<platform::CDirectoryEntry> entries;
        ASSERT_TRUE(platform::ListDirectory(given, "a.c", entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].fullPath, m_dir + "/a.c");
    }
}

TEST_F(DirectoryTest, FindFilesSplitsThePatternAtTheLastSeparator) {
    m_tree.Write("sub/inner.h", "x");
    struct Case {
        std::string pattern;
        bool found;
        Strings paths;
    };
    // The path through the link keeps "link" in the result, as links are not resolved. The pattern
    // ending in a slash has an empty mask, so the directory is read but nothing matches and the
    // result is false.
    const std::vector<Case> cases = {
        {m_dir + "\\*.c", true, {m_dir + "/a.c", m_dir + "/b.c", m_dir + "/\xC3\xA9.c"}},
        {m_dir + "/sub\\*.h", true, {m_dir + "/sub/inner.h"}},
        {m_dir + "/link/*.h", true, {m_dir + "/link/inner.h"}},
        {m_dir + "/*.none", false, {}},
        {m_dir + "/", false, {}},
        {m_dir + "/missing/*.*", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Starts with three blank entries, so a call that fails to clear the vector shows up in
        // the comparison.
        std::vector<platform::CDirectoryEntry> entries(3);
        EXPECT_EQ(platform::FindFiles(c.pattern, entries), c.found);
        Strings paths;
        for (const auto& entry : entries) {
            paths.push_back(entry.fullPath);
        }
        EXPECT_EQ(paths, c.paths);
    }
}

TEST_F(DirectoryTest, UnreadableDirectoryFails) {
    std::vector<platform::CDirectoryEntry> entries(2);
    EXPECT_FALSE(platform::ListDirectory(m_dir + "/missing", "*", entries));
    EXPECT_TRUE(entries.empty());
    // A regular file cannot be opened as a directory.
    EXPECT_FALSE(platform::ListDirectory(m_dir + "/a.c", "*", entries));
}

TEST(MatchFileMaskTest, DotStarAlsoMatchesNamesWithoutADot) {
    struct Case {
        const char* name;
        const char* mask;
        bool expected;
    };
    // "ab" fails against "a.*" because the shortened mask "a" must match the whole name, while "a"
    // passes. The empty name passes "*.*" through the shortened mask "*".
    const std::vector<Case> cases = {
        {"makefile", "*.*", true},   {"makefile", "make*.*", true},
        {"makefile", "x*.*", false}, {"a.b", "*.*", true},
        {"a.b", "a.*", true},        {"ab", "a.*", false},
        {"a", "a.*", true},          {"a.", "a.*", true},
        {"Main.CPP", "*.cpp", true}, {"makefile", "*.c", false},
        {"", "*.*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(platform::MatchFileMask(c.name, c.mask), c.expected);
    }
}

}  // namespace
