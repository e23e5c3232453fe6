/*
 * Checks the project reader end to end: each test writes project files into a temporary tree,
 * loads them and compares what comes out with literal text or values. Load and Dump do most of
 * this, turning a loaded project into one string that shows configurations, files, include
 * directories, definitions and forced includes per configuration. The fixture replaces the global
 * list of standard include directories with fixed entries, so the expected text is the same on
 * every machine. The tests at the end load a whole solution, first through the workspace and then
 * through the file search that takes its files from it.
 */
#include "workspace/vcxproj_project.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_workspace.h"
#include "workspace/workspace_search_source.h"

namespace {

// The separator depends on what out holds, not on the position in the list, so empty entries at
// the front leave no trace: an empty string followed by "a" gives "a", while "a" followed by an
// empty string gives "a;".
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& entry : list) {
        out += (out.empty() ? "" : ";") + entry;
    }
    return out;
}

// The project as the search sees it: each configuration with the name it is offered as, then
// each file in each configuration, with what it resolves to. Paths below root show as "~".
std::string Dump(const CProject& project, const std::string& root) {
    // Takes its text by value and replaces one occurrence of root per pass until none is left, so
    // several paths in one joined list are all shortened. root must not be empty: an empty string
    // is found at position 0 every time and the loop would not end.
    const auto shorten = [&](std::string text) {
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root)) {
            text.replace(at, root.size(), 1, '~');
        }
        return text;
    };
    std::string out;
    for (const auto& configuration : project.configurations) {
        // The two names differ only when a solution maps the project: "config Checked|Any CPU =
        // Debug|Win32" is offered under the solution's name but evaluated as the project's
        // Debug|Win32.
        out += "config " + configuration->shortName + " = " + configuration->name + "\n";
    }
    for (const auto& file : project.files) {
        out += "file " + shorten(file->path) + "\n";
        for (const auto& configuration : project.configurations) {
            out += "  " + configuration->shortName + ": ";
            // A file is listed once for the project, so a configuration that does not build it
            // still gets a line. A false condition on the item and ExcludedFromBuild both show as
            // "excluded" here.
            if (!file->IsBuiltIn(*configuration)) {
                out += "excluded\n";
                continue;
            }
            // Must be a fresh object for each file and configuration: resolving adds definitions
            // after those already held and appends forced includes, so a reused one would carry
            // the previous file's settings along.
            CPreprocessorSettings settings;
            file->GetPreprocessorSettings(*configuration, settings);
            out += "I=" + shorten(Joined(settings.includeDirs)) +
                   " D=" + shorten(Joined(settings.defines));
            // Left out when empty, so expected texts without " FI=" also assert that nothing is
            // force-included.
            if (!settings.forcedIncludes.empty()) {
                out += " FI=" + shorten(Joined(settings.forcedIncludes));
            }
            out += "\n";
        }
    }
    return out;
}

// The two entries differ on purpose: Debug|Win32 has Configuration and Platform children, while
// Release|x64 has only its Include, from which both properties then have to come. The block is
// seven lines long, and the line numbers in the warning test depend on that.
const char kConfigurations[] =
    "  <ItemGroup Label=\"ProjectConfigurations\">\n"
    "    <ProjectConfiguration Include=\"Debug|Win32\">\n"
    "      <Configuration>Debug</Configuration>\n"
    "      <Platform>Win32</Platform>\n"
    "    </ProjectConfiguration>\n"
    "    <ProjectConfiguration Include=\"Release|x64\"/>\n"
    "  </ItemGroup>\n";

std::string Project(const std::string& body, bool withConfigurations = true) {
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<Project DefaultTargets=\"Build\" ToolsVersion=\"15.0\" "
           "xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n" +
           std::string(withConfigurations ? kConfigurations : "") + body + "</Project>\n";
}

// Gives each test its own temporary tree and fixed standard include directories. GoogleTest builds
// a new fixture object per test, so files written by one test are not there for the next, but
// cases looped over inside one test share the tree.
class VcxProjectTest : public ::testing::Test {
protected:
    // The list is global to the process, so the old value is kept for TearDown. Two distinct
    // entries let the expected texts show both their place and their order among the other
    // directories.
    void SetUp() override {
        m_savedStandard = g_standardIncludeDirs;
        g_standardIncludeDirs = {"/std/vc", "/std/sdk"};
    }
    // GoogleTest also runs this after a fatal assertion has left the test body early, so the
    // global list is restored in that case too.
    void TearDown() override { g_standardIncludeDirs = m_savedStandard; }

    // Loads p/p.vcxproj written with text; the load must succeed.
    std::string Load(const std::string& text, CVcxProject& project) {
        // The path is the same on every call, so a later call overwrites the project of the
        // earlier one while other files in the tree stay.
        const std::string path = m_tree.Write("p/p.vcxproj", text);
        // EXPECT rather than ASSERT, because the fatal assertions return without a value and
        // cannot be used in a function that returns a string. After a failed load the dump is
        // still made and compared.
        EXPECT_EQ(project.Load(path), 0);
        return Dump(project, m_tree.Root());
    }
    // For tests that need only the dump. The project is new on each call, so no configurations,
    // files or warnings pass from one load to the next.
    std::string Load(const std::string& text) {
        CVcxProject project;
        return Load(text, project);
    }

    CTempTree m_tree;
    std::vector<std::string> m_savedStandard;
};

// Each case is a project body and its complete dump. In the second case, for Debug|Win32,
// "ALL;%(PreprocessorDefinitions)" over an empty list gives ALL, and the group for the dbg flavour
// then makes it _DEBUG;ALL. For Release|x64 that group is skipped and the item's own
// "%(PreprocessorDefinitions);WIDE" gives ALL;WIDE. The condition there compares with 'RELEASE'
// and must hold for Release, so comparison ignores case.
TEST_F(VcxProjectTest, EvaluatesConfigurationsPropertiesAndItemMetadata) {
    // body is a std::string while the other two are literals; it goes through Project before
    // loading, so it holds only what stands between the configurations and the closing tag.
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    // In the property case A is one, B becomes one-two, A is then set to three, and C reads both
    // as one-two+three: B keeps the value it had when it was set. In the IncludePath case x64
    // names only $(WindowsSDK_IncludePath), yet both standard directories appear in its place, and
    // the default that names both macros gives them just once. IgnoreStandardIncludePath on b.c
    // removes those two and keeps first, last and wide.
    const std::vector<Case> cases = {
        {"configurations in document order, sources only from ClCompile",
         "<ItemGroup><ClCompile Include=\"a.c\"/><ClInclude Include=\"a.h\"/>"
         "<None Include=\"x.txt\"/><ResourceCompile Include=\"r.rc\"/>"
         "<ClCompile Include=\"src\\b.cpp;..\\c.cpp\"/></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: I=/std/vc;/std/sdk D=\n  Release|x64: I=/std/vc;/std/sdk "
         "D=\n"
         "file ~/p/src/b.cpp\n  Debug|Win32: I=/std/vc;/std/sdk D=\n"
         "  Release|x64: I=/std/vc;/std/sdk D=\n"
         "file ~/c.cpp\n  Debug|Win32: I=/std/vc;/std/sdk D=\n  Release|x64: I=/std/vc;/std/sdk "
         "D=\n"},
        {"conditions on groups, definitions and inherited metadata",
         "<PropertyGroup Condition=\"'$(Configuration)|$(Platform)'=='Debug|Win32'\">"
         "<Flavour>dbg</Flavour></PropertyGroup>"
         "<PropertyGroup Condition=\"'$(Configuration)' == 'RELEASE'\"><Flavour>rel</Flavour>"
         "</PropertyGroup>"
         "<ItemDefinitionGroup><ClCompile>"
         "<PreprocessorDefinitions>ALL;%(PreprocessorDefinitions)</PreprocessorDefinitions>"
         "<AdditionalIncludeDirectories>inc\\$(Flavour)</AdditionalIncludeDirectories>"
         "</ClCompile></ItemDefinitionGroup>"
         "<ItemDefinitionGroup Condition=\"'$(Flavour)'=='dbg'\"><ClCompile>"
         "<PreprocessorDefinitions>_DEBUG;%(PreprocessorDefinitions)</PreprocessorDefinitions>"
         "</ClCompile></ItemDefinitionGroup>"
         "<ItemGroup><ClCompile Include=\"a.c\">"
         "<PreprocessorDefinitions Condition=\"'$(Platform)'=='x64'\">"
         "%(PreprocessorDefinitions);WIDE</PreprocessorDefinitions>"
         "<AdditionalIncludeDirectories>own;%(AdditionalIncludeDirectories)"
         "</AdditionalIncludeDirectories>"
         "</ClCompile><ClCompile Include=\"b.c\"/></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: I=own;inc\\dbg;/std/vc;/std/sdk D=_DEBUG;ALL\n"
         "  Release|x64: I=own;inc\\rel;/std/vc;/std/sdk D=ALL;WIDE\n"
         "file ~/p/b.c\n  Debug|Win32: I=inc\\dbg;/std/vc;/std/sdk D=_DEBUG;ALL\n"
         "  Release|x64: I=inc\\rel;/std/vc;/std/sdk D=ALL\n"},
        {"properties in document order, each seeing the ones before it",
         "<PropertyGroup><A>one</A><B>$(A)-two</B><A>three</A>"
         "<C Condition=\"'$(A)' == 'three'\">$(B)+$(A)</C></PropertyGroup>"
         "<ItemDefinitionGroup><ClCompile><PreprocessorDefinitions>V=$(C)"
         "</PreprocessorDefinitions></ClCompile></ItemDefinitionGroup>"
         "<ItemGroup><ClCompile Include=\"a.c\"/></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: I=/std/vc;/std/sdk D=V=one-two+three\n"
         "  Release|x64: I=/std/vc;/std/sdk D=V=one-two+three\n"},
        {"IncludePath after the additional directories, standard ones in its place",
         "<PropertyGroup><IncludePath>first;$(IncludePath);last</IncludePath></PropertyGroup>"
         "<PropertyGroup Condition=\"'$(Platform)'=='x64'\">"
         "<IncludePath>$(WindowsSDK_IncludePath);wide</IncludePath></PropertyGroup>"
         "<ItemDefinitionGroup><ClCompile>"
         "<AdditionalIncludeDirectories>add</AdditionalIncludeDirectories>"
         "</ClCompile></ItemDefinitionGroup>"
         "<ItemGroup><ClCompile Include=\"a.c\"/><ClCompile Include=\"b.c\">"
         "<IgnoreStandardIncludePath>true</IgnoreStandardIncludePath></ClCompile></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: I=add;first;/std/vc;/std/sdk;last D=\n"
         "  Release|x64: I=add;/std/vc;/std/sdk;wide D=\n"
         "file ~/p/b.c\n  Debug|Win32: I=add;first;last D=\n  Release|x64: I=add;wide D=\n"},
        {"exclusions and conditioned items per configuration",
         "<ItemGroup>"
         "<ClCompile Include=\"a.c\"><ExcludedFromBuild "
         "Condition=\"'$(Configuration)'=='Debug'\">true</ExcludedFromBuild></ClCompile>"
         "<ClCompile Include=\"b.c\" Condition=\"'$(Platform)'=='x64'\"/>"
         "<ClCompile Include=\"c.c\" ExcludedFromBuild=\"TRUE\"/>"
         "</ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: excluded\n  Release|x64: I=/std/vc;/std/sdk D=\n"
         "file ~/p/b.c\n  Debug|Win32: excluded\n  Release|x64: I=/std/vc;/std/sdk D=\n"
         "file ~/p/c.c\n  Debug|Win32: excluded\n  Release|x64: excluded\n"},
        {"forced includes and a per-file definition list that does not inherit",
         "<ItemDefinitionGroup><ClCompile>"
         "<ForcedIncludeFiles>pch.h;\"$(ProjectDir)force.h\"</ForcedIncludeFiles>"
         "<PreprocessorDefinitions>P</PreprocessorDefinitions>"
         "</ClCompile></ItemDefinitionGroup>"
         "<ItemGroup><ClCompile Include=\"a.c\">"
         "<PreprocessorDefinitions>ONLY</PreprocessorDefinitions>"
         "<ForcedIncludeFiles>%(ForcedIncludeFiles);extra.h</ForcedIncludeFiles>"
         "</ClCompile></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n"
         "  Debug|Win32: I=/std/vc;/std/sdk D=ONLY FI=pch.h;~/p/force.h;extra.h\n"
         "  Release|x64: I=/std/vc;/std/sdk D=ONLY FI=pch.h;~/p/force.h;extra.h\n"},
        {"Choose takes the first When that holds, else Otherwise",
         "<Choose><When Condition=\"'$(Platform)'=='x64'\"><PropertyGroup><W>64</W>"
         "</PropertyGroup></When><Otherwise><PropertyGroup><W>32</W></PropertyGroup>"
         "</Otherwise></Choose>"
         "<ItemGroup><ClCompile Include=\"a.c\"><PreprocessorDefinitions>BITS=$(W)"
         "</PreprocessorDefinitions></ClCompile></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/a.c\n  Debug|Win32: I=/std/vc;/std/sdk D=BITS=32\n"
         "  Release|x64: I=/std/vc;/std/sdk D=BITS=64\n"},
        {"well-known item metadata; wildcards in the last component; Update",
         "<ItemGroup><ClCompile Include=\"src\\one.c;gen\\*.c\">"
         "<PreprocessorDefinitions>MODULE=%(Filename);EXT=%(Extension);"
         "REL=%(RelativeDir);ID=%(Identity)</PreprocessorDefinitions></ClCompile>"
         "<ClCompile Update=\"gen\\b.c\" PreprocessorDefinitions=\"UPDATED;%(Filename)\"/>"
         "</ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/src/one.c\n"
         "  Debug|Win32: I=/std/vc;/std/sdk D=MODULE=one;EXT=.c;REL=src\\;ID=src\\one.c\n"
         "  Release|x64: I=/std/vc;/std/sdk D=MODULE=one;EXT=.c;REL=src\\;ID=src\\one.c\n"
         "file ~/p/gen/a.c\n"
         "  Debug|Win32: I=/std/vc;/std/sdk D=MODULE=a;EXT=.c;REL=~/p/gen/;ID=~/p/gen/a.c\n"
         "  Release|x64: I=/std/vc;/std/sdk D=MODULE=a;EXT=.c;REL=~/p/gen/;ID=~/p/gen/a.c\n"
         "file ~/p/gen/b.c\n"
         "  Debug|Win32: I=/std/vc;/std/sdk D=UPDATED;b\n"
         "  Release|x64: I=/std/vc;/std/sdk D=UPDATED;b\n"},
        {"Remove takes back an item; entities are expanded",
         "<ItemGroup><ClCompile Include=\"a.c;b.c\"/><ClCompile Remove=\"a.c\"/>"
         "<ClCompile Include=\"c&amp;d.c\"/></ItemGroup>",
         "config Debug|Win32 = Debug|Win32\n"
         "config Release|x64 = Release|x64\n"
         "file ~/p/b.c\n  Debug|Win32: I=/std/vc;/std/sdk D=\n  Release|x64: I=/std/vc;/std/sdk "
         "D=\n"
         "file ~/p/c&d.c\n  Debug|Win32: I=/std/vc;/std/sdk D=\n"
         "  Release|x64: I=/std/vc;/std/sdk D=\n"},
    };
    m_tree.Write("p/gen/b.c", "");
    m_tree.Write("p/gen/a.c", "");
    m_tree.Write("p/gen/a.h", "");
    for (const Case& c : cases) {
        // Every case fails on the same line below, so the trace is what tells which one it was.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(Project(c.body)), c.expected);
    }
}

// Macros come from several sources: the project's path, the environment (TM_VCX_SDK), the defaults
// and the project's own properties. Loaded without a solution, SolutionDir and SolutionName fall
// back to the project's folder and name, ~/p/ and p. An unknown macro expands to nothing, so
// "$(NoSuchMacro)none" leaves none.
TEST_F(VcxProjectTest, ExpandsVisualStudioMacros) {
    ::setenv("TM_VCX_SDK", "/opt/sdk", 1);
    // IntDir is written without a trailing backslash, and x64\obj\lib is expected to gain one.
    // InputName and InputDir stand in the project-wide definitions but belong to the source file,
    // so for src\a.c they give a and ~/p/src/, and the forced include becomes ~/p/src/a.h.
    const std::string body =
        "<PropertyGroup Label=\"Globals\"><RootNamespace>lib</RootNamespace></PropertyGroup>"
        "<PropertyGroup Condition=\"'$(Platform)'=='x64'\">"
        "<IntDir>$(Platform)\\obj\\$(RootNamespace)</IntDir></PropertyGroup>"
        "<ItemDefinitionGroup><ClCompile><AdditionalIncludeDirectories>"
        "$(ProjectDir)inc;$(SolutionDir)shared;$(IntDir);$(OutDir);$(TM_VCX_SDK)\\include;"
        "$(NoSuchMacro)none"
        "</AdditionalIncludeDirectories><PreprocessorDefinitions>"
        "NAME=$(ProjectName);FILE=$(ProjectFileName);CFG=$(ConfigurationName)|$(PlatformName);"
        "SLN=$(SolutionName);IN=$(InputName);PATH=$(ProjectPath)"
        "</PreprocessorDefinitions><ForcedIncludeFiles>$(InputDir)$(InputName).h"
        "</ForcedIncludeFiles></ClCompile></ItemDefinitionGroup>"
        "<ItemGroup><ClCompile Include=\"src\\a.c\"/></ItemGroup>";
    // A failed EXPECT does not leave the test, so the environment variable is still removed below
    // and cannot reach later tests.
    EXPECT_EQ(Load(Project(body)),
              "config Debug|Win32 = Debug|Win32\n"
              "config Release|x64 = Release|x64\n"
              "file ~/p/src/a.c\n"
              "  Debug|Win32: I=~/p/inc;~/p/shared;Debug\\;~/p/Debug\\;/opt/sdk\\include;none;"
              "/std/vc;/std/sdk D=NAME=p;FILE=p.vcxproj;CFG=Debug|Win32;SLN=p;IN=a;"
              "PATH=~/p/p.vcxproj FI=~/p/src/a.h\n"
              "  Release|x64: I=~/p/inc;~/p/shared;x64\\obj\\lib\\;~/p/x64\\Release\\;"
              "/opt/sdk\\include;none;/std/vc;/std/sdk D=NAME=p;FILE=p.vcxproj;"
              "CFG=Release|x64;SLN=p;IN=a;PATH=~/p/p.vcxproj FI=~/p/src/a.h\n");
    ::unsetenv("TM_VCX_SDK");
}

// Sheet records the import order. common.props imports deep.props before setting its own value, so
// Sheet becomes "deep;" and then "deep;common;". A sheet must count as imported from the moment it
// is entered, or common.props and deep.props would import each other without end. The second
// import of common.props in the project is passed over too, otherwise "common;" would appear
// twice. The empty piece between "common;" and ";WIDE=" is dropped from the list.
TEST_F(VcxProjectTest, ImportsPropertySheetsOnceAndDirectoryBuildPropsFromAbove) {
    // Lies one folder above the project and is not imported by name, so ROOT=top appears only if
    // the reader walks up from p to find it.
    m_tree.Write("Directory.Build.props",
                 "<Project><PropertyGroup><Root>top</Root></PropertyGroup></Project>");
    // Relative imports start from the folder of the sheet that holds them: more\deep.props is
    // looked up in p/sheets, and ..\common.props inside deep.props leads back there.
    // $(MSBuildThisFileDirectory) likewise has to be the sheet's folder and not the project's.
    m_tree.Write("p/sheets/common.props",
                 "<Project><Import Project=\"more\\deep.props\"/>"
                 "<Import Project=\"$(MSBuildThisFileDirectory)..\\p.vcxproj.user\"/>"
                 "<PropertyGroup><Sheet>$(Sheet)common;</Sheet></PropertyGroup>"
                 "<ItemDefinitionGroup><ClCompile><PreprocessorDefinitions>"
                 "FROM_SHEET;%(PreprocessorDefinitions)</PreprocessorDefinitions></ClCompile>"
                 "</ItemDefinitionGroup></Project>");
    // deep.props imports common.props again: already imported, so passed over.
    m_tree.Write("p/sheets/more/deep.props",
                 "<Project><Import Project=\"..\\common.props\"/>"
                 "<PropertyGroup><Sheet>$(Sheet)deep;</Sheet></PropertyGroup></Project>");
    // Toolset imports, an absent sheet and a user sheet behind a false exists() all have to be
    // passed over without failing the load. The item puts the inherited list last, so FROM_SHEET
    // ends the definitions. That it appears for both configurations shows that the once-only rule
    // starts afresh for each of them.
    const std::string body =
        "<Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.Default.props\"/>"
        "<ImportGroup Label=\"PropertySheets\">"
        "<Import Project=\"sheets\\common.props\"/>"
        "<Import Project=\"sheets\\absent.props\"/>"
        "<Import Project=\"$(UserRootDir)\\Microsoft.Cpp.$(Platform).user.props\" "
        "Condition=\"exists('$(UserRootDir)\\Microsoft.Cpp.$(Platform).user.props')\"/>"
        "<Import Project=\"sheets\\common.props\"/>"
        "</ImportGroup>"
        "<ImportGroup Condition=\"'$(Platform)'=='x64'\">"
        "<Import Project=\"$(ProjectDir)sheets\\wide.props\"/></ImportGroup>"
        "<Import Project=\"$(VCTargetsPath)\\Microsoft.Cpp.targets\"/>"
        "<ItemGroup><ClCompile Include=\"a.c\"><PreprocessorDefinitions>"
        "ROOT=$(Root);SHEET=$(Sheet);WIDE=$(Wide);%(PreprocessorDefinitions)"
        "</PreprocessorDefinitions></ClCompile></ItemGroup>";
    // Imported for x64 only: WIDE=yes is expected there, while Win32 expands the unset property to
    // nothing and gives "WIDE=".
    m_tree.Write("p/sheets/wide.props",
                 "<Project><PropertyGroup><Wide>yes</Wide></PropertyGroup></Project>");
    m_tree.Write("p/p.vcxproj.user",
                 "<Project><PropertyGroup><User>u</User></PropertyGroup>"
                 "</Project>");
    EXPECT_EQ(Load(Project(body)),
              "config Debug|Win32 = Debug|Win32\n"
              "config Release|x64 = Release|x64\n"
              "file ~/p/a.c\n"
              "  Debug|Win32: I=/std/vc;/std/sdk D=ROOT=top;SHEET=deep;common;WIDE=;FROM_SHEET\n"
              "  Release|x64: I=/std/vc;/std/sdk D=ROOT=top;SHEET=deep;common;WIDE=yes;"
              "FROM_SHEET\n");
}

// A condition that cannot be evaluated drops only the element that carries it. A therefore keeps
// the value "set", and a.c does not appear in the dump at all, because no configuration holds it;
// a file that some configuration holds would be shown as excluded in the others.
TEST_F(VcxProjectTest, ConditionsThatCannotBeEvaluatedAreFalseAndWarnedOnce) {
    const std::string text = Project(
        "<PropertyGroup>\n"
        "  <A>set</A>\n"
        "  <A Condition=\"'$(Configuration)' == \">broken</A>\n"
        "</PropertyGroup>\n"
        "<ItemGroup>\n"
        "  <ClCompile Include=\"a.c\" Condition=\"@(ClInclude) != ''\"/>\n"
        "  <ClCompile Include=\"b.c\"><PreprocessorDefinitions>A=$(A)</PreprocessorDefinitions>"
        "</ClCompile>\n"
        "</ItemGroup>\n");
    // Declared here rather than inside Load, because the warnings have to be read after the dump
    // is made.
    CVcxProject project;
    EXPECT_EQ(Load(text, project),
              "config Debug|Win32 = Debug|Win32\n"
              "config Release|x64 = Release|x64\n"
              "file ~/p/b.c\n  Debug|Win32: I=/std/vc;/std/sdk D=A=set\n"
              "  Release|x64: I=/std/vc;/std/sdk D=A=set\n");
    // Each problem once, though every configuration met it; the lines count the header's.
    ASSERT_EQ(project.warnings.size(), 2u);
    const std::string path = m_tree.Path("p/p.vcxproj");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
    // this text". The rest of the message is left open, and the streamed warning shows it in full
    // on failure.
    EXPECT_EQ(project.warnings[0].rfind(
                  path + "(12): cannot evaluate the condition \"'$(Configuration)' == \"", 0),
              0u)
        << project.warnings[0];
    EXPECT_EQ(project.warnings[1].rfind(path + "(15): cannot evaluate the condition", 0), 0u)
        << project.warnings[1];
}

// Separates a file that cannot be read (500) from one that was read but is no MSBuild project (0,
// with nothing in it). A caller therefore cannot take 0 to mean that there are configurations to
// offer.
TEST_F(VcxProjectTest, UnreadableFilesFailAndOtherXmlHasNoConfigurations) {
    CVcxProject missing;
    EXPECT_EQ(missing.Load(m_tree.Path("none.vcxproj")), 500);
    CVcxProject empty;
    EXPECT_EQ(empty.Load(m_tree.Write("empty.vcxproj", "")), 500);
    // A directory exists and on some platforms can even be opened for reading, so a test for
    // existence would not be enough to refuse it.
    m_tree.MakeDirectory("dir.vcxproj");
    CVcxProject directory;
    EXPECT_EQ(directory.Load(m_tree.Path("dir.vcxproj")), 500);
    CVcxProject other;
    // Well-formed XML whose root element is that of the older .vcproj format, as in the solution
    // test below.
    EXPECT_EQ(other.Load(m_tree.Write("other.vcxproj", "<VisualStudioProject/>")), 0);
    EXPECT_TRUE(other.configurations.empty());
    EXPECT_TRUE(other.files.empty());
}

// Covers the three levels a setting can come from: the toolset's default, the item definitions and
// the file's own metadata. Debug has no RuntimeLibrary and relies on UseDebugLibraries, Release
// sets MultiThreaded in its definitions, and a.c overrides that with MultiThreadedDebugDLL.
TEST_F(VcxProjectTest, GivesTheCompilerFactsOfEachConfigurationAndFile) {
    const std::string body =
        "<PropertyGroup Condition=\"'$(Configuration)'=='Debug'\"><PlatformToolset>v142"
        "</PlatformToolset><UseDebugLibraries>true</UseDebugLibraries></PropertyGroup>"
        "<PropertyGroup Condition=\"'$(Configuration)'=='Release'\"><PlatformToolset>v143"
        "</PlatformToolset></PropertyGroup>"
        "<ItemDefinitionGroup Condition=\"'$(Configuration)'=='Release'\"><ClCompile>"
        "<RuntimeLibrary>MultiThreaded</RuntimeLibrary><RuntimeTypeInfo>false</RuntimeTypeInfo>"
        "<ExceptionHandling>false</ExceptionHandling></ClCompile></ItemDefinitionGroup>"
        "<ItemGroup><ClCompile Include=\"a.c\"><CompileAs>CompileAsCpp</CompileAs>"
        "<RuntimeLibrary>MultiThreadedDebugDLL</RuntimeLibrary></ClCompile></ItemGroup>";
    CVcxProject project;
    (void)Load(Project(body), project);
    // Fatal, because the two references below index the vector.
    ASSERT_EQ(project.configurations.size(), 2u);
    const CConfiguration& debug = *project.configurations[0];
    const CConfiguration& release = *project.configurations[1];
    // The toolset name gives the lowest compiler version of its range: v142 becomes 1920 and v143
    // becomes 1930.
    EXPECT_EQ(debug.compiler.msVersion, 1920);
    EXPECT_EQ(debug.compiler.machine, ETargetMachine::kX86);
    EXPECT_EQ(release.compiler.msVersion, 1930);
    EXPECT_EQ(release.compiler.machine, ETargetMachine::kX64);
    // settings is held as the base type, while the values as MSBuild writes them exist only in the
    // derived class. The cast is unchecked and relies on the project having been loaded by
    // CVcxProject.
    const auto& releaseSettings = static_cast<const CVcxCompilerSettings&>(*release.settings);
    EXPECT_EQ(releaseSettings.platformToolset, "v143");
    EXPECT_EQ(releaseSettings.platform, "x64");
    EXPECT_EQ(releaseSettings.runtimeLibrary, "MultiThreaded");
    EXPECT_EQ(release.settings->switches.dllRuntime, false);
    EXPECT_EQ(release.settings->switches.debugRuntime, false);
    EXPECT_EQ(release.settings->switches.rtti, false);
    EXPECT_EQ(release.settings->switches.exceptions, false);
    // Without a RuntimeLibrary of its own, the toolset's default follows UseDebugLibraries.
    EXPECT_EQ(debug.settings->switches.dllRuntime, true);
    EXPECT_EQ(debug.settings->switches.debugRuntime, true);
    EXPECT_EQ(debug.settings->switches.rtti, true);
    ASSERT_EQ(project.files.size(), 1u);
    // File settings are looked up by the configuration's full name, the same form that IsBuiltIn
    // uses.
    const CCompilerSettings* own = project.files[0]->settingsMap->Find("Release|x64");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->switches.compileAs, ECompileAs::kCpp);
    // The file's own MultiThreadedDebugDLL wins over the definitions' MultiThreaded, while the
    // project-level switch checked above stays false: a file's metadata must not leak into the
    // configuration.
    EXPECT_EQ(own->switches.debugRuntime, true);
    EXPECT_EQ(own->switches.rtti, false);  // inherited from the definitions
}

// Adds nothing to the fixture; the separate type gives the solution tests a suite name of their
// own while they share the tree, SetUp and TearDown.
class VcxSolutionTest : public VcxProjectTest {};

// Four projects in a fixed order: p is mapped to project configurations, old is in the older
// format, q has its extension in capitals and gone is not written by the tests. Neither old nor q
// has mapping lines. Ship has an ActiveCfg line but no Build.0 line, and p's files are still
// expected under it. The byte order mark is followed by an empty line, so the format line is the
// second one.
const char kSolution[] =
    "\xEF\xBB\xBF\r\n"
    "Microsoft Visual Studio Solution File, Format Version 12.00\r\n"
    "# Visual Studio Version 17\r\n"
    "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"p\", \"p\\p.vcxproj\", "
    "\"{11111111-1111-1111-1111-111111111111}\"\r\n"
    "EndProject\r\n"
    "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"old\", \"old\\old.vcproj\", "
    "\"{22222222-2222-2222-2222-222222222222}\"\r\n"
    "EndProject\r\n"
    "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"q\", \"q\\q.VCXPROJ\", "
    "\"{33333333-3333-3333-3333-333333333333}\"\r\n"
    "EndProject\r\n"
    "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"gone\", \"gone\\gone.vcxproj\", "
    "\"{44444444-4444-4444-4444-444444444444}\"\r\n"
    "EndProject\r\n"
    "Global\r\n"
    "\tGlobalSection(SolutionConfigurationPlatforms) = preSolution\r\n"
    "\t\tChecked|Any CPU = Checked|Any CPU\r\n"
    "\t\tShip|Any CPU = Ship|Any CPU\r\n"
    "\tEndGlobalSection\r\n"
    "\tGlobalSection(ProjectConfigurationPlatforms) = postSolution\r\n"
    "\t\t{11111111-1111-1111-1111-111111111111}.Checked|Any CPU.ActiveCfg = Debug|Win32\r\n"
    "\t\t{11111111-1111-1111-1111-111111111111}.Checked|Any CPU.Build.0 = Debug|Win32\r\n"
    "\t\t{11111111-1111-1111-1111-111111111111}.Ship|Any CPU.ActiveCfg = Release|x64\r\n"
    "\tEndGlobalSection\r\n"
    "EndGlobal\r\n";

// The solution's names are only what is offered; evaluation uses the mapped configuration. Under
// Checked|Any CPU, $(Configuration) is Debug, from the ActiveCfg Debug|Win32. SolutionName and
// SolutionDir now come from all.sln, giving all and ~/ instead of the project's own name and
// folder.
TEST_F(VcxSolutionTest, OffersTheSolutionsConfigurationsMappedToEachProjects) {
    m_tree.Write("p/p.vcxproj",
                 Project("<ItemGroup><ClCompile Include=\"a.c\"><PreprocessorDefinitions>"
                         "$(Configuration);SOL=$(SolutionName);$(SolutionDir)"
                         "</PreprocessorDefinitions></ClCompile></ItemGroup>"));
    // Not mapped by the solution: offers its own configurations.
    m_tree.Write("q/q.VCXPROJ", Project("<ItemGroup><ProjectConfiguration Include=\"Only|ARM64\"/>"
                                        "<ClCompile Include=\"q.c\"/></ItemGroup>",
                                        false));
    // Checks that the older format receives the solution's folder as well: $(SolutionDir)inc
    // becomes ~/inc, and $(IntDir) is taken from IntermediateDirectory and gains a backslash. In
    // this format the standard directories are expected before the additional ones.
    m_tree.Write("old/old.vcproj",
                 "<VisualStudioProject Name=\"old\"><Configurations>"
                 "<Configuration Name=\"Debug|Win32\" IntermediateDirectory=\"$(SolutionDir)obj\">"
                 "<Tool Name=\"VCCLCompilerTool\" "
                 "AdditionalIncludeDirectories=\"$(SolutionDir)inc;$(IntDir)\"/>"
                 "</Configuration></Configurations><Files><File RelativePath=\"o.c\"/></Files>"
                 "</VisualStudioProject>");
    CVsNetWorkspace workspace;
    // An absent project does not fail the load: gone ends up in unreadableProjects, and the other
    // three keep the solution's order, which the indexes below rely on.
    ASSERT_EQ(workspace.Load(m_tree.Write("all.sln", kSolution)), 0);
    ASSERT_EQ(workspace.projects.size(), 3u);
    EXPECT_EQ(workspace.unreadableProjects,
              std::vector<std::string>({m_tree.Path("gone/gone.vcxproj")}));
    const std::string root = m_tree.Root();
    EXPECT_EQ(Dump(*workspace.projects[0], root),
              "config Checked|Any CPU = Debug|Win32\n"
              "config Ship|Any CPU = Release|x64\n"
              "file ~/p/a.c\n"
              "  Checked|Any CPU: I=/std/vc;/std/sdk D=Debug;SOL=all;~/\n"
              "  Ship|Any CPU: I=/std/vc;/std/sdk D=Release;SOL=all;~/\n");
    EXPECT_EQ(Dump(*workspace.projects[1], root),
              "config Debug|Win32 = Debug|Win32\n"
              "file ~/old/o.c\n"
              "  Debug|Win32: I=/std/vc;/std/sdk;~/inc;~/obj\\ D=\n");
    // The only configuration here is declared in an ItemGroup without a label, next to the
    // sources, so it has to be found by its item type and not by the group's label.
    EXPECT_EQ(Dump(*workspace.projects[2], root),
              "config Only|ARM64 = Only|ARM64\n"
              "file ~/q/q.c\n"
              "  Only|ARM64: I=/std/vc;/std/sdk D=\n");
}

// Here the choice made by IsBuiltIn reaches the search: Ship|Any CPU builds p as Release|x64,
// where debug_only.c is excluded, so the search must leave that file out and keep the rest in
// order.
TEST_F(VcxSolutionTest, TheSearchHandsOutOnlyTheFilesBuiltInTheConfiguration) {
    m_tree.Write("p/p.vcxproj",
                 Project("<ItemGroup><ClCompile Include=\"a.c\"/>"
                         "<ClCompile Include=\"debug_only.c\"><ExcludedFromBuild "
                         "Condition=\"'$(Configuration)'=='Release'\">true</ExcludedFromBuild>"
                         "</ClCompile><ClCompile Include=\"b.c\"/></ItemGroup>"));
    CVsNetWorkspace workspace;
    // Only p exists at this point, and the load must still give 0. The projects old and q are
    // written afterwards and are read by the second workspace, which is the one searched.
    ASSERT_EQ(workspace.Load(m_tree.Write("all.sln", kSolution)), 0);
    struct Case {
        const char* configuration;
        std::vector<std::string> files;
    };
    // The configurations are given by the solution's names. old and q have no configuration called
    // Checked or Ship, and their files are expected in both cases all the same.
    const Case cases[] = {
        {"Checked|Any CPU", {"p/a.c", "p/debug_only.c", "p/b.c", "old/o.c", "q/q.c"}},
        {"Ship|Any CPU", {"p/a.c", "p/b.c", "old/o.c", "q/q.c"}},
    };
    m_tree.Write("old/old.vcproj",
                 "<VisualStudioProject><Configurations><Configuration Name=\"Debug|Win32\">"
                 "<Tool Name=\"VCCLCompilerTool\"/></Configuration></Configurations>"
                 "<Files><File RelativePath=\"o.c\"/></Files></VisualStudioProject>");
    m_tree.Write("q/q.VCXPROJ", Project("<ItemGroup><ClCompile Include=\"q.c\"/></ItemGroup>"));
    CVsNetWorkspace reloaded;
    ASSERT_EQ(reloaded.Load(m_tree.Path("all.sln")), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        CWorkspaceSearchSource source;
        // The source is given a pointer to the workspace, which outlives it here. The calls go in
        // a fixed order: Init with workspace, file pattern and configuration, then Begin, then
        // GetNextFile until it returns false.
        source.Init(&reloaded, "*.c", c.configuration);
        source.Begin(nullptr, nullptr);
        std::vector<std::string> handed;
        std::string path;
        while (source.GetNextFile(path)) {
            // Cuts off the root and the slash after it. With a root of /tmp/t, 6 characters long,
            // /tmp/t/p/a.c is cut at position 7 and leaves p/a.c.
            handed.push_back(path.substr(m_tree.Root().size() + 1));
        }
        // Comparing the vectors checks the order too: projects as the solution lists them, and
        // files in document order within each.
        EXPECT_EQ(handed, c.files);
    }
}

}  // namespace
