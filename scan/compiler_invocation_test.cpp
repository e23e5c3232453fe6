/*
 * Checks by value how attribute names are normalised, what the Gcc12 set answers in each language,
 * and which fields an invocation made from directory settings fills. Each test builds its own
 * objects, so none depends on another having run.
 */
#include "scan/compiler_invocation.h"

#include <gtest/gtest.h>

#include "scan/search_job.h"

namespace {

// The last two rows hold the limits of stripping: "____" has nothing between its pairs and "__x"
// lacks the closing one, so both come back unchanged.
TEST(CompilerInvocationTest, NormalisesAttributeNames) {
    const struct {
        const char* input;
        const char* expected;
    } rows[] = {
        {"noreturn", "noreturn"},
        {"__noreturn__", "noreturn"},
        {"__gnu__::__unused__", "gnu::unused"},
        {"gnu::__cold__", "gnu::cold"},
        {"____", "____"},
        {"__x", "__x"},
    };
    for (const auto& row : rows) {
        // Adds the row's input to a failure message; without it a failure in the loop wouldn't say
        // which row it came from.
        SCOPED_TRACE(row.input);
        EXPECT_EQ(CFeatureQueries::Normalise(row.input), row.expected);
    }
}

TEST(CompilerInvocationTest, DefaultTableAnswersPerLanguage) {
    auto c = CFeatureQueries::Gcc12(ESourceLanguage::C);
    auto cxx = CFeatureQueries::Gcc12(ESourceLanguage::Cxx);
    EXPECT_FALSE(c->tables[CFeatureQueries::HAS_FEATURE].defined);
    EXPECT_FALSE(cxx->tables[CFeatureQueries::HAS_EXTENSION].defined);
    EXPECT_TRUE(c->tables[CFeatureQueries::HAS_CPP_ATTRIBUTE].defined);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_ATTRIBUTE, "noreturn"), 1);
    // Together with the line above this pins the merge of the two attribute lists: C has no
    // standard value for noreturn and keeps the GNU 1, while in C++ the date replaces it.
    EXPECT_EQ(cxx->Answer(CFeatureQueries::HAS_CPP_ATTRIBUTE, "noreturn"), 200809);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_C_ATTRIBUTE, "nodiscard"), 202003);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_C_ATTRIBUTE, "cold"), 0);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_C_ATTRIBUTE, "gnu::cold"), 1);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_ATTRIBUTE, "clang::fallthrough"), 0);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_BUILTIN, "__builtin_types_compatible_p"), 1);
    EXPECT_EQ(cxx->Answer(CFeatureQueries::HAS_BUILTIN, "__builtin_types_compatible_p"), 0);
    EXPECT_EQ(cxx->Answer(CFeatureQueries::HAS_BUILTIN, "__is_same"), 1);
    EXPECT_EQ(c->Answer(CFeatureQueries::HAS_BUILTIN, "__builtin_assume"), 0);
}

TEST(CompilerInvocationTest, DirectorySettingsBecomeCommandLine) {
    CPreprocessorSettings settings;
    settings.includeDirs = {"inc", "/abs"};
    settings.defines = {"A", "B=2"};
    settings.forcedIncludes = {"pre.h"};
    settings.baseDir = "/proj";
    auto invocation = InvocationFromSettings(settings, ESourceLanguage::Cxx);
    EXPECT_EQ(invocation->workingDirectory, "/proj");
    EXPECT_EQ(invocation->includeDirs, settings.includeDirs);
    EXPECT_TRUE(invocation->quoteDirs.empty());
    EXPECT_TRUE(invocation->systemDirs.empty());
    // Stops the test on a wrong size, because the checks below index element 1 and would read past
    // the end of a shorter vector.
    ASSERT_EQ(invocation->macroOperations.size(), 2u);
    EXPECT_EQ(invocation->macroOperations[1].text, "B=2");
    EXPECT_FALSE(invocation->macroOperations[1].undefine);
    EXPECT_EQ(invocation->includeFiles, settings.forcedIncludes);
    EXPECT_FALSE(invocation->readStdcPredef);
    EXPECT_EQ(invocation->language, ESourceLanguage::Cxx);
    EXPECT_EQ(invocation->features, nullptr);
}

}  // namespace
