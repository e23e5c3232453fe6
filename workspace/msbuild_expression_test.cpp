/*
 * Checks expansion and conditions against a small set of properties and one file in a temporary
 * folder. Tables pair an input with its result, and SCOPED_TRACE names the input when a check
 * fails. Inputs that must fail are tested for their message and for what is left in the output. A
 * test adjusts the fixture's properties or scope first and then calls the two public functions,
 * directly or through Expand.
 */
#include "workspace/msbuild_expression.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/temp_tree_testutil.h"

namespace {

// m_scope points to m_properties, so a property changed inside a test is seen by its next
// expansion. gtest builds a new fixture for each test, so no such change reaches another one.
class MsBuildExpressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_properties.SetGlobal("Configuration", "Debug");
        m_properties.SetGlobal("Platform", "Win32");
        m_properties.Set("Empty", "");
        m_properties.Set("Toolset", "v143");
        // The outer blanks give Trim something to remove, and the mixed case does the same for
        // ToLower.
        m_properties.Set("Name", "  Mixed Case Name ");
        // The trailing '/' lets $(Folder)sub/present.props form a full path and gives
        // HasTrailingSlash a true case.
        m_properties.Set("Folder", m_tree.Root() + "/");
        m_properties.Keep("VC_IncludePath");
        m_scope.properties = &m_properties;
        m_scope.baseDir = m_tree.Root() + "/";
        // With the environment on, $(Unset) would depend on the machine that runs the tests.
        m_scope.useEnvironment = false;
        m_tree.Write("sub/present.props", "<Project/>");
    }

    // EXPECT_TRUE does not end the test, so out is returned after a failure too and the caller
    // still compares it.
    std::string Expand(const std::string& text) {
        std::string out;
        std::string error;
        EXPECT_TRUE(ExpandMsBuildText(text, m_scope, out, error)) << text << ": " << error;
        return out;
    }

    CTempTree m_tree;
    CMsBuildProperties m_properties;
    CMsBuildScope m_scope;
};

TEST_F(MsBuildExpressionTest, ExpandsPropertiesFunctionsAndMetadata) {
    m_scope.metadata = [](std::string_view name) -> const std::string* {
        // Static, since the lookup returns a pointer that must stay valid after the lambda has
        // returned.
        static const std::string defines = "WIN32;_DEBUG";
        return EqualsNoCase(name, "PreprocessorDefinitions") ? &defines : nullptr;
    };
    struct Case {
        const char* input;
        const char* expected;
    };
    // In Replace('$(Platform)', 'x') the argument becomes Win32, which v143 does not contain, so
    // the value stays. IndexOf('4') is 2 because positions count from 0.
    const Case cases[] = {
        {"$(Configuration)|$(Platform)", "Debug|Win32"},
        {"$(configuration)", "Debug"},  // names ignore case
        {"a$(Unset)b", "ab"},
        {"$(VC_IncludePath);x", "$(VC_IncludePath);x"},
        {"$(Toolset.ToUpper())", "V143"},
        {"$(Toolset.Replace('v', 'tool '))", "tool 143"},
        {"$(Name.Trim())", "Mixed Case Name"},
        {"$(Name.Trim().ToLower())", "mixed case name"},
        {"$(Toolset.Contains('14'))", "True"},
        {"$(Toolset.StartsWith('V'))", "False"},  // string functions keep case
        {"$(Toolset.EndsWith('43'))", "True"},
        {"$(Toolset.IndexOf('4'))", "2"},
        {"$(Toolset.IndexOf('x'))", "-1"},
        {"$(Toolset.Substring(1))", "143"},
        {"$(Toolset.Length)", "4"},
        {"$(Toolset.Replace('$(Platform)', 'x'))", "v143"},
        {"%(PreprocessorDefinitions);NDEBUG", "WIN32;_DEBUG;NDEBUG"},
        {"%(ClCompile.PreprocessorDefinitions)", "WIN32;_DEBUG"},
        {"%(Unknown)x", "x"},
        {"no macros at all", "no macros at all"},
        {"100%", "100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Expand(c.input), c.expected);
    }
}

TEST_F(MsBuildExpressionTest, UnsetPropertiesFallBackToTheEnvironment) {
    ::setenv("TM_MSBUILD_TEST_ROOT", "/opt/root", 1);
    // Set in the project and in the environment, so the result shows which one wins; the other
    // name exists in the environment alone.
    m_properties.Set("Shadowed", "project");
    ::setenv("Shadowed", "environment", 1);
    m_scope.useEnvironment = true;
    EXPECT_EQ(Expand("$(TM_MSBUILD_TEST_ROOT)\\inc;$(Shadowed)"), "/opt/root\\inc;project");
    ::unsetenv("TM_MSBUILD_TEST_ROOT");
    ::unsetenv("Shadowed");
}

TEST_F(MsBuildExpressionTest, GlobalPropertiesCannotBeOverridden) {
    // Configuration came from SetGlobal and stays Debug; Toolset came from Set and changes to
    // v142.
    m_properties.Set("Configuration", "Release");
    m_properties.Set("Toolset", "v142");
    EXPECT_EQ(Expand("$(Configuration) $(Toolset)"), "Debug v142");
}

TEST_F(MsBuildExpressionTest, ExpansionThatFailsSaysWhyAndKeepsTheRest) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A failed part leaves a gap: @(ClCompile) vanishes and both semicolons stay, giving "a;;b".
    // Before the open "$(Toolset" the text is already expanded, and from there on it is kept as
    // written. Substring(9) starts past the 4 characters of v143.
    const Case cases[] = {
        {"a;@(ClCompile);b", "a;;b"},
        {"$([System.IO.Path]::Combine('a','b'))x", "x"},
        {"$(Toolset.Frobnicate())", ""},
        {"$(Toolset.Contains())", ""},
        {"$(Platform);$(Toolset;REST=1", "Win32;$(Toolset;REST=1"},
        {"$(Toolset.Substring(9))", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out;
        std::string error;
        EXPECT_FALSE(ExpandMsBuildText(c.input, m_scope, out, error));
        EXPECT_EQ(out, c.expected);
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(MsBuildExpressionTest, EvaluatesConditions) {
    struct Case {
        const char* condition;
        bool expected;
    };
    // 10 < 9 would hold as text, so its false shows that numbers are compared. In the Replace case
    // v143 becomes 143, which is then compared with 142. Exists('') is false for want of a path,
    // so its negation is true.
    const Case cases[] = {
        {"", true},
        {"'$(Configuration)|$(Platform)'=='Debug|Win32'", true},
        {"'$(Configuration)|$(Platform)'=='Release|Win32'", false},
        {"'$(Configuration)' == 'DEBUG'", true},  // comparisons ignore case
        {"'$(Configuration)' != 'Debug'", false},
        {"'$(Unset)' == ''", true},
        {"'$(Empty)'==''", true},
        {"'$(Toolset)' != ''", true},
        {"$(Configuration) == Debug", true},
        {"'$(Configuration)' == 'Debug' and '$(Platform)' == 'x64'", false},
        {"'$(Configuration)' == 'Debug' AND '$(Platform)' == 'Win32'", true},
        {"'$(Configuration)' == 'Release' or '$(Platform)' == 'Win32'", true},
        {"'a'=='b' or 'a'=='a' and 'b'=='c'", false},  // and binds tighter than or
        {"('a'=='b' or 'a'=='a') and 'b'=='b'", true},
        {"!('$(Configuration)' == 'Debug')", false},
        {"!!true", true},
        {"true", true},
        {"'false'", false},
        {"'$(Toolset.Contains(`14`))'", true},
        {"$(Toolset.StartsWith('v14'))", true},
        {"$(Toolset.ToLower().EndsWith('43'))", true},
        {"$(Toolset.IndexOf('1')) == 1", true},
        {"'$(Toolset.Replace(\"v\", \"\"))' >= '142'", true},
        {"'$(Toolset.ToUpper())' == 'V143'", true},
        {"'1.0' == '1'", true},  // numbers compare as numbers
        {"'0x10' == '16'", true},
        {"10 < 9", false},
        {"Exists('sub\\present.props')", true},
        {"exists('$(Folder)sub/present.props')", true},
        {"Exists('sub\\')", true},
        {"Exists('sub\\absent.props')", false},
        {"!Exists('')", true},
        {"HasTrailingSlash('$(Folder)')", true},
        {"HasTrailingSlash('x')", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // Starts as the opposite of the expected value, so a result left unwritten fails the
        // check.
        bool result = !c.expected;
        std::string error;
        EXPECT_TRUE(EvaluateMsBuildCondition(c.condition, m_scope, result, error)) << error;
        EXPECT_EQ(result, c.expected);
    }
}

TEST_F(MsBuildExpressionTest, ConditionsThatCannotBeEvaluatedAreFalseWithAReason) {
    // Different stages refuse these: Primary a missing operand or an open quote, Evaluate the
    // spare ')' and the word 'maybe', Relation the ordering of text, Combine the operand 'word',
    // and the expander @(ClCompile).
    const char* const cases[] = {
        "'$(Configuration)' == ",
        "'Debug",
        "('a' == 'a'",
        "'a' == 'a')",
        "'maybe'",
        "'a' < 'b'",
        "'a' == 'a' and 'word'",
        "Exists('a', 'b')",
        "Frobnicate('a')",
        "'@(ClCompile)' != ''",
        "'$(Toolset.Unknown())' == ''",
        "== 'a'",
    };
    for (const char* condition : cases) {
        SCOPED_TRACE(condition);
        // Starts as true, so the check below shows that a failure sets it to false.
        bool result = true;
        std::string error;
        EXPECT_FALSE(EvaluateMsBuildCondition(condition, m_scope, result, error));
        EXPECT_FALSE(result);
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(MsBuildExpressionTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
    // The 65th '(' takes the depth past kMaxDepth, so the parser gives up there and the recursion
    // stays shallow.
    const std::string condition = std::string(100000, '(') + "true" + std::string(100000, ')');
    bool result = true;
    std::string error;
    EXPECT_FALSE(EvaluateMsBuildCondition(condition, m_scope, result, error));
    // A row of '!' recurses in Not itself, without passing through Primary, so it needs its own
    // case.
    std::string nots(100000, '!');
    EXPECT_FALSE(EvaluateMsBuildCondition(nots + "true", m_scope, result, error));
    std::string text = "x";
    for (int i = 0; i < 200; ++i) {
        // Each round makes the earlier text an argument of a new call, so 200 rounds nest far
        // beyond the 64 levels allowed.
        text = "$(Toolset.Replace('" + text + "', 'y'))";
    }
    std::string out;
    EXPECT_FALSE(ExpandMsBuildText(text, m_scope, out, error));
}

}  // namespace
