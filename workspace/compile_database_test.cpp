/*
 * Checks that a compilation database is parsed into entries and that loading one gives every file
 * the settings its own command asks for. The parser tests hand JSON text straight to
 * ParseCompileDatabase, while the loading tests write a database into a temporary tree and read
 * the result back through the project's files. A recording runner stands in for the compiler, so
 * the directories and macros it reports are the same on every machine. The program name is still
 * looked up on the real PATH before the runner is called, which is why two of the tests skip
 * without a cc.
 */
#include "workspace/compile_database.h"

#include <gtest/gtest.h>

#include "platform/temp_tree_testutil.h"
#include "scan/compiler_invocation.h"
#include "workspace/compiler_builtins_testutil.h"

namespace {

struct CBadDatabaseCase {
    const char* name;
    const char* json;
    // Only the start of the message is compared, so the parser's own detail may follow, as it does
    // after "not valid JSON: ".
    const char* error;
};

// Entries are counted from 1: the 7 in the third row is the second element, hence "entry 2". Once
// an entry's file is known the message quotes it too, so only the row without a file expects a
// bare number.
const CBadDatabaseCase kBadDatabases[] = {
    {"not JSON", "[{\"file\": ", "not valid JSON: "},
    {"not an array", "{\"file\": \"a.c\"}",
     "not a compilation database: the top level is not an array"},
    {"an entry that is not an object",
     "[{\"directory\": \"/\", \"file\": \"a.c\", "
     "\"command\": \"cc a.c\"}, 7]",
     "entry 2 is not an object"},
    {"an entry without a file", "[{\"directory\": \"/\", \"command\": \"cc\"}]",
     "entry 1 has no \"file\""},
    {"an entry without a directory", "[{\"file\": \"a.c\", \"command\": \"cc a.c\"}]",
     "entry 1 (\"a.c\") has no \"directory\""},
    {"an entry without a command", "[{\"directory\": \"/\", \"file\": \"a.c\"}]",
     "entry 1 (\"a.c\") has neither \"arguments\" nor \"command\""},
    {"an argument that is not a string",
     "[{\"directory\": \"/\", \"file\": \"a.c\", \"arguments\": [\"cc\", 1]}]",
     "entry 1 (\"a.c\") has an argument that is not a string"},
};

TEST(CompileDatabaseTest, NamesTheEntryThatIsWrong) {
    for (const CBadDatabaseCase& badCase : kBadDatabases) {
        // All rows share one loop body, so the trace is what tells which row failed.
        SCOPED_TRACE(badCase.name);
        std::vector<CCompileDatabaseEntry> entries;
        std::string error;
        EXPECT_FALSE(ParseCompileDatabase(badCase.json, entries, error));
        // A message shorter than the expected start is taken whole by substr and then compares
        // unequal.
        EXPECT_EQ(error.substr(0, std::string(badCase.error).size()), badCase.error);
    }
}

// Both forms must end in the same kind of argument list. The array needs only its JSON escapes
// undone, while the command string must also be split as a shell would: '-DX="a b"' stays one
// argument, losing the single quotes but keeping the double quotes and the blank.
TEST(CompileDatabaseTest, ReadsArgumentsArraysAndCommandStrings) {
    std::vector<CCompileDatabaseEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseCompileDatabase(
        R"([{"directory": "/b", "file": "a.c", "arguments": ["cc", "-DX=\"a b\"", "a.c"]},
            {"directory": "/b", "file": "b.c", "command": "cc '-DX=\"a b\"' b.c",
             "output": "b.o"}])",
        entries, error))
        << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"cc", "-DX=\"a b\"", "a.c"}));
    EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"cc", "-DX=\"a b\"", "b.c"}));
    EXPECT_EQ(entries[1].file, "b.c");
}

// The " | " between items shows where each one ends, so an item that holds a blank is not mistaken
// for two. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) {
        out += (out.empty() ? "" : " | ") + item;
    }
    return out;
}

// The settings of every file in order, as the search gets them.
std::string DumpSettings(const CCompileDatabase& database, const std::string& root) {
    std::string out;
    const CProject& project = *database.projects.at(0);
    for (const auto& file : project.files) {
        CPreprocessorSettings settings;
        file->GetPreprocessorSettings(*project.configurations.at(0), settings, true);
        std::string text =
            "file " + file->path + "\nI: " + Joined(settings.includeDirs) +
            "\nD: " + Joined(settings.defines) + "\nforced: " + Joined(settings.forcedIncludes) +
            "\nbase: " + settings.baseDir + "\nsystem: " + Joined(settings.invocation->systemDirs) +
            "\nstdc-predef: " + (settings.invocation->readStdcPredef ? "1" : "0") + "\n";
        // The temporary folder differs from run to run, so each occurrence becomes '@' to make the
        // expected text fixed. The root must not be empty, as find would then match at 0 forever.
        for (size_t at; (at = text.find(root)) != std::string::npos;) {
            text.replace(at, root.size(), 1, '@');
        }
        out += text;
    }
    return out;
}

// The first entry covers paths taken against its directory, a response file, and -D and -U acting
// on the compiler's own macros: __GNUC__ changes from 12 to 99 and __STDC__ disappears. Of the
// forced includes, pre.h exists in src and becomes absolute, while other.h does not exist and
// stays as written. The second entry must show none of this, only its own /sys ahead of the
// compiler's directories.
TEST(CompileDatabaseTest, GivesEveryEntryItsOwnSettingsInDatabaseOrder) {
    if (CCompilerBuiltinsCache::ResolveProgram("cc", "/").empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    CTempTree tree;
    tree.Write("src/pre.h", "");
    tree.Write("src/flags.rsp", "-Iinc -D FROM_RSP");
    tree.Write("build/compile_commands.json",
               "[{\"directory\": \"" + tree.Path("src") +
                   "\", \"file\": \"b.c\", \"command\": \"cc -DA=1 -D__GNUC__=99 -U__STDC__ "
                   "-include pre.h -include other.h @flags.rsp -c b.c\"},\n"
                   " {\"directory\": \"" +
                   tree.Path("src") +
                   "\", \"file\": \"/abs/a.cpp\", \"arguments\": [\"cc\", \"-isystem\", "
                   "\"/sys\", \"-ffreestanding\", \"a.cpp\"]}]");
    CRecordingRunner runner;
    CCompileDatabase database(&runner, {});
    // Load gets the folder here and has to find compile_commands.json in it; the next test passes
    // the file itself.
    ASSERT_EQ(database.Load(tree.Path("build")), 0) << database.Error();
    EXPECT_TRUE(database.warnings.empty()) << Joined(database.warnings);
    ASSERT_EQ(database.projects.size(), 1u);
    ASSERT_EQ(database.projects[0]->configurations.size(), 1u);
    EXPECT_EQ(database.projects[0]->configurations[0]->shortName, "All entries");
    EXPECT_EQ(DumpSettings(database, tree.Root()),
              "file @/src/b.c\n"
              "I: @/src/inc | /usr/lib/gcc/x86_64-linux-gnu/12/include | /usr/include/c++/12\n"
              "D: A=1 | __GNUC__=99 | FROM_RSP\n"
              "forced: @/src/pre.h | other.h\n"
              "base: @/src/\n"
              "system: /usr/lib/gcc/x86_64-linux-gnu/12/include | /usr/include/c++/12\n"
              "stdc-predef: 1\n"
              "file /abs/a.cpp\n"
              "I: /sys | /usr/lib/gcc/x86_64-linux-gnu/12/include | /usr/include/c++/12\n"
              "D: __GNUC__=12 | __STDC__=1\n"
              "forced: \n"
              "base: @/src/\n"
              "system: /sys | /usr/lib/gcc/x86_64-linux-gnu/12/include | /usr/include/c++/12\n"
              "stdc-predef: 1\n");
    EXPECT_EQ(database.CompilerQueries(), 2) << "C and C++ with -ffreestanding are asked apart";
}

TEST(CompileDatabaseTest, EntriesThatCompileAlikeShareOneInvocation) {
    if (CCompilerBuiltinsCache::ResolveProgram("cc", "/").empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    CTempTree tree;
    std::string json = "[";
    // The three commands differ only in the names of the source and the object file, which must
    // not count as a difference in settings.
    for (int i = 0; i < 3; ++i) {
        json += std::string(i ? "," : "") + "{\"directory\": \"/w\", \"file\": \"f" +
                std::to_string(i) + ".c\", \"command\": \"cc -Iinc -c f" + std::to_string(i) +
                ".c -o f" + std::to_string(i) + ".o\"}";
    }
    const std::string path = tree.Write("compile_commands.json", json + "]");
    CRecordingRunner runner;
    CCompileDatabase database(&runner, {});
    ASSERT_EQ(database.Load(path), 0) << database.Error();
    const CProject& project = *database.projects[0];
    ASSERT_EQ(project.files.size(), 3u);
    CPreprocessorSettings first;
    CPreprocessorSettings last;
    project.files[0]->GetPreprocessorSettings(*project.configurations[0], first);
    project.files[2]->GetPreprocessorSettings(*project.configurations[0], last);
    // Comparing the pointers, not the contents, proves that the invocation is shared and not
    // merely equal.
    EXPECT_EQ(first.invocation.get(), last.invocation.get());
    EXPECT_EQ(database.CompilerQueries(), 1);
}

TEST(CompileDatabaseTest, LoadFailuresSayWhichFileAndEntry) {
    CTempTree tree;
    // A null runner is enough, since none of these loads gets as far as needing a compiler's
    // answer.
    CCompileDatabase database(nullptr, {});
    // The expected codes tell the causes apart: 102 when no database can be read at the path, 1000
    // when the file was read but its content is refused.
    EXPECT_EQ(database.Load(tree.Path("missing.json")), 102);
    EXPECT_EQ(database.Error(), tree.Path("missing.json") + ": cannot be read");
    EXPECT_EQ(database.Load(tree.Root()), 102) << "a folder without a database";
    const std::string path = tree.Write("bad.json", "[{\"directory\": \"/\"}]");
    EXPECT_EQ(database.Load(path), 1000);
    // The object has already failed twice, so this also checks that the message belongs to the
    // latest load.
    EXPECT_EQ(database.Error(), path + ": entry 1 has no \"file\"");
    EXPECT_TRUE(database.projects.empty());
}

}  // namespace
