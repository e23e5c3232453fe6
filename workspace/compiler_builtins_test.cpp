/*
 * Tests how the facts cache parses a compiler's answer, which program it picks and when it asks
 * again. Most tests pass a hand-made command to Get and then look at the calls kept by the
 * recording runner, the warnings and the returned facts. The runner replaces only the execution;
 * the lookup of the program is real, so tests that need a cc skip when there is none. The last
 * test runs the installed compiler through the real runner.
 */
#include "workspace/compiler_builtins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/temp_tree_testutil.h"
#include "workspace/compiler_builtins_testutil.h"

namespace {

// Fills in just what Get reads from a command. The working directory is "/", so a bare name or an
// absolute path resolves the same wherever the tests run.
CCompileCommand Command(std::string compiler, ESourceLanguage language,
                        std::vector<std::string> factOptions = {}) {
    CCompileCommand command;
    command.compiler = std::move(compiler);
    // Not `= "/"`: GCC 12 at -O3 takes that copy for an overlapping one and warns.
    command.invocation.workingDirectory.assign(1, '/');
    command.invocation.language = language;
    command.factOptions = std::move(factOptions);
    return command;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// The canned error text also holds a framework folder, a path with ".." steps and a line after the
// dependency rule. The expected lists show the first dropped, the second reduced and the third
// ignored.
TEST(CompilerBuiltinsTest, ParsesTheSearchListMacrosAndWhatIsReadFirst) {
    CCompilerBuiltins facts;
    CCompilerBuiltinsCache::ParseAnswer("#define A 1\nnot a define\n#define B\n",
                                        CRecordingRunner::kGccErrors, facts);
    EXPECT_EQ(facts.predefines, "#define A 1\n#define B\n");
    EXPECT_EQ(Joined(facts.systemDirs),
              "/usr/lib/gcc/x86_64-linux-gnu/12/include /usr/include/c++/12");
    EXPECT_EQ(Joined(facts.implicitIncludes), "/usr/include/stdc-predef.h");
}

TEST(CompilerBuiltinsTest, AsksOncePerCompilerLanguageAndFactOptions) {
    if (CCompilerBuiltinsCache::ResolveProgram("cc", "/").empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    CRecordingRunner runner;
    CCompilerBuiltinsCache cache(&runner, {});
    std::vector<std::string> warnings;
    const CCompilerBuiltins* first = cache.Get(Command("cc", ESourceLanguage::C), warnings);
    // The same address proves that the second call was served from the cache.
    EXPECT_EQ(cache.Get(Command("cc", ESourceLanguage::C), warnings), first);
    cache.Get(Command("cc", ESourceLanguage::Cxx), warnings);
    cache.Get(Command("cc", ESourceLanguage::C, {"-std=c89"}), warnings);
    // Four calls but three queries: C, C++, and C with -std=c89.
    EXPECT_EQ(cache.QueryCount(), 3);
    EXPECT_TRUE(warnings.empty()) << Joined(warnings);
    ASSERT_TRUE(first->known);
    EXPECT_EQ(first->predefines, "#define __GNUC__ 12\n#define __STDC__ 1\n");
    ASSERT_EQ(runner.calls.size(), 3u);
    // The path of cc differs between machines, so it is cut off the front, leaving the blank that
    // followed it.
    EXPECT_EQ(Joined(runner.calls[2]).substr(runner.calls[2][0].size()),
              " -std=c89 -E -dM -v -MD -MF /dev/stderr -MT tm-query -x c /dev/null");
    // The language is the last argument but one, as /dev/null closes the list.
    EXPECT_EQ(runner.calls[1][runner.calls[1].size() - 2], "c++");
}

TEST(CompilerBuiltinsTest, AsksACompilerOutsideTheSystemFoldersOnlyWhenAPatternAllowsIt) {
    const std::string cc = CCompilerBuiltinsCache::ResolveProgram("cc", "/");
    if (cc.empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    CTempTree tree;
    const std::string compiler = tree.Write("toolchain/bin/evil-gcc", "#!/bin/sh\n");
    // Without the execute bit the lookup would find nothing, and the warning would be about a
    // missing compiler instead of a missing pattern.
    ASSERT_EQ(chmod(compiler.c_str(), 0755), 0);
    {
        CRecordingRunner runner;
        CCompilerBuiltinsCache cache(&runner, {});
        std::vector<std::string> warnings;
        cache.Get(Command(compiler, ESourceLanguage::C), warnings);
        // The extra option forces a second query, while the choice of program is remembered; hence
        // two calls but a single warning.
        cache.Get(Command(compiler, ESourceLanguage::C, {"-O2"}), warnings);
        ASSERT_EQ(runner.calls.size(), 2u);
        EXPECT_EQ(runner.calls[0][0], cc) << "the system's cc answers instead";
        ASSERT_EQ(warnings.size(), 1u) << "one warning per compiler";
        EXPECT_NE(warnings[0].find(compiler), std::string::npos);
        EXPECT_NE(warnings[0].find("--query-driver"), std::string::npos);
    }
    {
        // A new cache is needed, as the first one has already settled on cc for this compiler.
        CRecordingRunner runner;
        // Here the first '*' stands for "toolchain" and the second for "evil".
        CCompilerBuiltinsCache cache(&runner, {tree.Root() + "/*/bin/*-gcc"});
        std::vector<std::string> warnings;
        cache.Get(Command(compiler, ESourceLanguage::C), warnings);
        ASSERT_EQ(runner.calls.size(), 1u);
        EXPECT_EQ(runner.calls[0][0], compiler);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(CompilerBuiltinsTest, AFailedQueryGivesUnknownFactsAndAWarning) {
    if (CCompilerBuiltinsCache::ResolveProgram("cc", "/").empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    CRecordingRunner runner;
    // The runner still fills in both streams, so the empty facts below show that the output of a
    // failed run is not used.
    runner.succeed = false;
    CCompilerBuiltinsCache cache(&runner, {});
    std::vector<std::string> warnings;
    const CCompilerBuiltins* facts = cache.Get(Command("cc", ESourceLanguage::C), warnings);
    EXPECT_FALSE(facts->known);
    EXPECT_TRUE(facts->systemDirs.empty());
    ASSERT_EQ(warnings.size(), 1u);
    // The warning goes on with the first line of the error text, here "Using built-in specs.", so
    // only its beginning is looked for.
    EXPECT_NE(warnings[0].find("cannot ask"), std::string::npos);
}

// No cc is needed here, because a cl-style driver gets no fallback and the runner is never
// reached.
TEST(CompilerBuiltinsTest, ClStyleCompilersAreNotAsked) {
    CRecordingRunner runner;
    CCompilerBuiltinsCache cache(&runner, {});
    CCompileCommand command = Command("cl.exe", ESourceLanguage::Cxx);
    command.msvcDriver = true;
    std::vector<std::string> warnings;
    EXPECT_FALSE(cache.Get(command, warnings)->known);
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(CompilerBuiltinsTest, TheRealSystemCompilerAnswers) {
    const std::string cc = CCompilerBuiltinsCache::ResolveProgram("cc", "/");
    if (cc.empty()) {
        GTEST_SKIP() << "no cc on PATH";
    }
    // Declared before the cache, which only borrows it, so that it is destroyed after the cache.
    std::unique_ptr<CProgramRunner> runner = MakeSystemProgramRunner();
    CCompilerBuiltinsCache cache(runner.get(), {});
    std::vector<std::string> warnings;
    const CCompilerBuiltins* facts = cache.Get(Command("cc", ESourceLanguage::C), warnings);
    ASSERT_TRUE(facts->known) << Joined(warnings);
    // The newline in the searched text makes sure that the value is exactly 1.
    EXPECT_NE(facts->predefines.find("#define __STDC__ 1\n"), std::string::npos);
    EXPECT_FALSE(facts->systemDirs.empty());
    // gcc does not read stdc-predef.h in a freestanding compilation, so this second query must
    // report no implicit file.
    const CCompilerBuiltins* freestanding =
        cache.Get(Command("cc", ESourceLanguage::C, {"-ffreestanding"}), warnings);
    EXPECT_TRUE(freestanding->implicitIncludes.empty());
}

}  // namespace
