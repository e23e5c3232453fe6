/*
 * Checks the macros a Visual C++ compiler predefines at two levels. The first tests call
 * CompilerMacros and the small parsing helpers directly on tables of input. The later ones write a
 * .dsp or .vcproj into a temporary tree, load it with the matching project reader and resolve one
 * file in one configuration, so the options pass through parsing, the defaults and the file's
 * overrides. Macros are compared as one blank-separated string, so their order and the absence of
 * the others are checked too.
 */
#include "workspace/compiler_macros.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "workspace/dev_studio_workspace.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_project.h"
#include "workspace/workspace_testutil.h"

namespace {

// The blank goes in front of an item once text holds something, so {"A", "B"} gives "A B" and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

// Calls CompilerMacros without any project, so a failure here lies in the macro rules and not in a
// reader.
TEST(CompilerMacrosTest, FactsAndSwitchesGiveTheMacros) {
    CCompilerFacts vc6;
    vc6.msVersion = 1200;
    vc6.machine = ETargetMachine::kX86;
    // Only the run-time library gets a default. The type information and exception fields stay
    // unset, and the "C++ by extension" row shows that unset gives neither _CPPRTTI nor
    // _CPPUNWIND.
    vc6.defaults.SetRuntime(false, false, false);
    // The copies take the run-time defaults along, so SetRuntime has to come before them.
    CCompilerFacts x64 = vc6;
    x64.msVersion = 1930;
    x64.machine = ETargetMachine::kX64;
    CCompilerFacts arm = x64;
    arm.machine = ETargetMachine::kArm64;
    // Left as constructed: version 0 and an unknown machine, which is why its row expects _WIN32
    // alone.
    CCompilerFacts unknown;

    // Sets no field, so facts.defaults decide in the rows that use it.
    CCompilerSwitches none;
    CCompilerSwitches debugDll;
    debugDll.SetRuntime(true, true, true);
    CCompilerSwitches staticMt;
    staticMt.SetRuntime(true, false, false);
    CCompilerSwitches cppFeatures;
    cppFeatures.rtti = true;
    cppFeatures.exceptions = true;
    // Copied after both features are set. asCpp and asC therefore differ only in compileAs, and
    // the two rows that use them show the language alone switching the C++ macros.
    CCompilerSwitches asCpp = cppFeatures;
    asCpp.compileAs = ECompileAs::kCpp;
    CCompilerSwitches asC = cppFeatures;
    asC.compileAs = ECompileAs::kC;

    struct Case {
        const char* name;
        // References to the locals above, which must outlive the table and must not be changed
        // once it is built.
        const CCompilerFacts& facts;
        const CCompilerSwitches& switches;
        const char* file;
        const char* expected;
    };
    // The expected order is platform, machine, _MSC_VER, run-time library, then the C++ macros. A
    // forced language beats the extension: a.c with kCpp gets __cplusplus, and a.cpp with kC loses
    // it together with _CPPRTTI and _CPPUNWIND, although both switches are on. In "/p.cpp/readme"
    // the only dot is in the folder, so the file counts as C.
    const Case cases[] = {
        {"Developer Studio C file", vc6, none, "/p/a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"debug DLL run-time", vc6, debugDll, "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 _MT=1 _DLL=1 _DEBUG=1"},
        {"static multithreaded", vc6, staticMt, "a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1200 _MT=1"},
        {"C++ by extension", vc6, none, "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L"},
        {"C++ extensions in any case", vc6, cppFeatures, "/p/B.CXX",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L _CPPRTTI=1 _CPPUNWIND=1"},
        {".cc", vc6, none, "x.cc", "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L"},
        {"RTTI and exceptions mean nothing to C", vc6, cppFeatures, "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"compiled as C++", vc6, asCpp, "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L _CPPRTTI=1 _CPPUNWIND=1"},
        {"compiled as C", vc6, asC, "a.cpp", "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"a dot in a folder is no extension", vc6, none, "/p.cpp/readme",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"x64", x64, none, "a.c", "_WIN32=1 _WIN64=1 _M_X64=100 _M_AMD64=100 _MSC_VER=1930"},
        {"ARM64", arm, none, "a.c", "_WIN32=1 _WIN64=1 _M_ARM64=1 _MSC_VER=1930"},
        {"nothing known", unknown, none, "a.c", "_WIN32=1"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Joined(CompilerMacros(c.facts, c.switches, c.file)), c.expected);
    }
}

// Covers the helpers that turn a project file's own spelling into a version, a machine or a macro
// name.
TEST(CompilerMacrosTest, VersionsAndPlatforms) {
    struct VersionCase {
        const char* text;
        int vsNet;
        int toolset;
    };
    // Every text goes to both functions, so a row also checks that one format's spelling means
    // nothing to the other: "7.10" is 1310 as a version and 0 as a toolset. Letter case and an
    // "_xp" suffix are accepted ("V142", "v141_xp"), but a further digit is not: "v1431" gives 0
    // and is not read as v143.
    const VersionCase versions[] = {
        {"7.00", 1300, 0}, {"7.10", 1310, 0}, {"8.00", 1400, 0},    {"9.00", 1500, 0},
        {"6.00", 0, 0},    {"", 0, 0},        {"v100", 0, 1600},    {"v110", 0, 1700},
        {"v120", 0, 1800}, {"v140", 0, 1900}, {"v141", 0, 1910},    {"v142", 0, 1920},
        {"v143", 0, 1930}, {"V142", 0, 1920}, {"v141_xp", 0, 1910}, {"v1431", 0, 0},
        {"v90", 0, 0},
    };
    for (const VersionCase& c : versions) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MsVersionOfVsNetVersion(c.text), c.vsNet);
        EXPECT_EQ(MsVersionOfPlatformToolset(c.text), c.toolset);
    }
    EXPECT_EQ(MachineOfPlatform("Win32"), ETargetMachine::kX86);
    EXPECT_EQ(MachineOfPlatform("x64"), ETargetMachine::kX64);
    EXPECT_EQ(MachineOfPlatform("X64"), ETargetMachine::kX64);
    EXPECT_EQ(MachineOfPlatform("ARM64"), ETargetMachine::kArm64);
    EXPECT_EQ(MachineOfPlatform("Pocket PC 2003 (ARMV4)"), ETargetMachine::kUnknown);
    // The name ends at "=" or "(", and blanks around it go: " NAME = 2 " gives "NAME" and "F(x)=x"
    // gives "F".
    EXPECT_EQ(DefinitionName(" NAME = 2 "), "NAME");
    EXPECT_EQ(DefinitionName("F(x)=x"), "F");
    EXPECT_EQ(DefinitionName("BARE"), "BARE");
}

// Gives the project tests a temporary tree and an empty list of standard directories.
class CompilerMacrosProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The constructor calls LoadDevStudioStandardIncludeDirs, so it has to run before the list
        // is cleared; in the other order, directories it loads could stay in the global list.
        CDevStudioWorkspace warmUp;
        g_standardIncludeDirs.clear();
    }

    // The definitions of the first file of the only project in the named configuration,
    // with the compiler's macros.
    static std::string Definitions(const CProject& project, const std::string& shortName,
                                   size_t file = 0) {
        const CConfiguration* configuration = project.FindConfiguration(shortName);
        // A missing configuration or file becomes a text that matches no expected value, so the
        // test reports a mismatch instead of dereferencing null or indexing past the end.
        if (configuration == nullptr || file >= project.files.size()) {
            return "<none>";
        }
        CPreprocessorSettings settings;
        // The last argument asks for the compiler's macros; without it only the project's own
        // definitions come back.
        project.files[file]->GetPreprocessorSettings(*configuration, settings, true);
        return Joined(settings.defines);
    }

    // gtest builds a new fixture object for each test, so tests do not share a tree. Cases within
    // a test reuse one file name, so each must load its project before the next one writes.
    CTempTree m_dir;
};

// The project's lines in one configuration "App - Win32 Cfg", the file's in its own block.
std::string DspText(const std::string& projectLine, const std::string& fileLine,
                    const std::string& source) {
    // The order matters to the reader. The project's block must precede "# Begin Target", because
    // a "# Name" line takes the settings gathered so far and is dropped when there are none. For
    // the same reason projectLine must be an ADD CPP or SUBTRACT CPP line.
    std::string text =
        "# Begin Project\n"
        "!IF  \"$(CFG)\" == \"App - Win32 Cfg\"\n" +
        projectLine +
        "\n!ENDIF\n"
        "# Begin Target\n"
        "# Name \"App - Win32 Cfg\"\n"
        "# Begin Source File\n"
        "SOURCE=.\\" +
        source + "\n";
    // Without a line of its own the file gets no condition block, so only the project's settings
    // apply to it.
    if (!fileLine.empty()) {
        text += "!IF  \"$(CFG)\" == \"App - Win32 Cfg\"\n" + fileLine + "\n!ENDIF\n";
    }
    return text + "# End Source File\n# End Target\n# End Project\n";
}

// Runs compiler option lines through the whole .dsp path, from parsing to the resolved list.
TEST_F(CompilerMacrosProjectTest, DevStudioOptionsDecideTheMacros) {
    struct Case {
        const char* name;
        const char* projectLine;
        const char* fileLine;
        const char* source;
        const char* expected;
    };
    // A run-time option sets three switches at once, so a file's /MLd over the project's /MD
    // leaves only _DEBUG, not _MT or _DLL. A subtracted /GX turns exceptions off and leaves /GR
    // alone. /u clears the compiler's macros, while /D values are gathered apart and appended at
    // the end, so KEEP survives.
    const Case cases[] = {
        {"defaults", "# ADD CPP /nologo /W3", "", "a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"debug DLL run-time and C++ features", "# ADD CPP /nologo /MDd /GR /GX /D \"WIN32\"", "",
         "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 _MT=1 _DLL=1 _DEBUG=1 __cplusplus=199711L "
         "_CPPRTTI=1 _CPPUNWIND=1 WIN32"},
        {"release static multithreaded", "# ADD CPP /MT /EHsc", "", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 _MT=1 __cplusplus=199711L _CPPUNWIND=1"},
        {"a file's run-time library wins", "# ADD CPP /MD", "# ADD CPP /MLd", "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 _DEBUG=1"},
        {"a file subtracts exceptions", "# ADD CPP /GX /GR", "# SUBTRACT CPP /GX", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L _CPPRTTI=1"},
        {"/TP makes a C file C++", "# ADD CPP /TP", "", "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200 __cplusplus=199711L"},
        {"a project definition replaces the compiler's", "# ADD CPP /D \"_MSC_VER=1100\"", "",
         "a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1100"},
        {"/U takes one away", "# ADD CPP /U \"_WIN32\" /U \"_MSC_VER\"", "", "a.c", "_M_IX86=600"},
        {"a file's /U", "# ADD CPP /MT", "# ADD CPP /U \"_MT\"", "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1200"},
        {"/u takes all away", "# ADD CPP /u /D \"KEEP\"", "", "a.cpp", "KEEP"},
    };
    for (const Case& c : cases) {
        // Both line endings must give the same result, so a carriage return may not end up in an
        // option or a name.
        for (bool crLf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crLf ? ", CR LF" : ", LF"));
            std::string text = DspText(c.projectLine, c.fileLine, c.source);
            const std::string path = m_dir.Write("app.dsp", crLf ? WithCrLf(text) : text);
            // A new project for each pass, since Load appends to the configurations and files
            // already there.
            CDevStudioProject project;
            ASSERT_EQ(project.Load(path), 0);
            // "Win32 Cfg" is what remains of "App - Win32 Cfg". It begins with "Win32 " and has no
            // parenthesis, so the machine is x86 and _M_IX86 is expected.
            EXPECT_EQ(Definitions(project, "Win32 Cfg"), c.expected);
        }
    }
}

// Checks how the configuration's name picks the machine, and that the compiler's macros are added
// only on request.
TEST_F(CompilerMacrosProjectTest, DevStudioPlatformsAndTheSwitchOff) {
    const std::string text =
        "# Begin Project\n"
        "!IF  \"$(CFG)\" == \"App - Win32 (WCE ARM) Debug\"\n# ADD CPP /D \"CE\"\n"
        "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n# ADD CPP /D \"PC\"\n!ENDIF\n"
        "# Begin Target\n# Name \"App - Win32 (WCE ARM) Debug\"\n# Name \"App - Win32 Debug\"\n"
        "# Begin Source File\nSOURCE=.\\a.c\n# End Source File\n# End Target\n# End Project\n";
    for (bool crLf : {false, true}) {
        SCOPED_TRACE(crLf ? "CR LF" : "LF");
        const std::string path = m_dir.Write("app.dsp", crLf ? WithCrLf(text) : text);
        CDevStudioProject project;
        ASSERT_EQ(project.Load(path), 0);
        // The parenthesis marks a cross-compiler, so the machine stays unknown and _M_IX86 is
        // missing, while _MSC_VER is still 1200.
        EXPECT_EQ(Definitions(project, "Win32 (WCE ARM) Debug"), "_WIN32=1 _MSC_VER=1200 CE");
        EXPECT_EQ(Definitions(project, "Win32 Debug"), "_WIN32=1 _M_IX86=600 _MSC_VER=1200 PC");
        // The same file and configuration with the last argument left out: only the project's own
        // PC remains.
        CPreprocessorSettings without;
        project.files[0]->GetPreprocessorSettings(*project.FindConfiguration("Win32 Debug"),
                                                  without);
        EXPECT_EQ(Joined(without.defines), "PC");
    }
}

// The pieces are inserted as they are, without escaping, so callers must pass well-formed
// elements.
std::string VcprojText(const std::string& version, const std::string& configurations,
                       const std::string& files) {
    return "<?xml version=\"1.0\"?>\n<VisualStudioProject ProjectType=\"Visual C++\" Version=\"" +
           version + "\" Name=\"App\">\n<Configurations>\n" + configurations +
           "</Configurations>\n<Files>\n" + files + "</Files>\n</VisualStudioProject>\n";
}

// The .vcproj counterpart: the Version attribute, the platform after the bar in the
// configuration's name and the tool's attributes together decide the macros.
TEST_F(CompilerMacrosProjectTest, VsNetVersionPlatformAndToolDecideTheMacros) {
    struct Case {
        const char* name;
        const char* version;
        const char* configurationName;
        const char* tool;      // attributes of the project's compiler tool
        const char* fileTool;  // of the file's, or empty
        const char* source;
        const char* expected;
    };
    // The defaults change with the version: 7.10 starts with exceptions only, 8.00 adds _MT and
    // type information. In the rows RuntimeLibrary 0 gives _MT, 1 adds _DEBUG to it, 2 adds _DLL,
    // 3 adds both, and 5 gives _DEBUG alone. Version 6.50 yields no _MSC_VER but still _MT. A
    // project's own _MSC_VER=1200 stands at its place in the project's list, after WIN32, and the
    // compiler's value is gone.
    const Case cases[] = {
        {"2003 defaults", "7.10", "Debug|Win32", "", "", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1310 __cplusplus=199711L _CPPUNWIND=1"},
        {"2002", "7.00", "Debug|Win32", "", "", "a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1300"},
        {"2005 defaults", "8.00", "Release|Win32", "", "", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1400 _MT=1 __cplusplus=199711L _CPPRTTI=1 _CPPUNWIND=1"},
        {"2008 x64 debug DLL", "9.00", "Debug|x64", "RuntimeLibrary=\"3\"", "", "a.c",
         "_WIN32=1 _WIN64=1 _M_X64=100 _M_AMD64=100 _MSC_VER=1500 _MT=1 _DLL=1 _DEBUG=1"},
        {"options off", "8.00", "Release|Win32",
         "RuntimeTypeInfo=\"false\" ExceptionHandling=\"0\" RuntimeLibrary=\"2\"", "", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1400 _MT=1 _DLL=1 __cplusplus=199711L"},
        {"2003 options on", "7.10", "Release|Win32",
         "RuntimeTypeInfo=\"TRUE\" ExceptionHandling=\"FALSE\" RuntimeLibrary=\"1\"", "", "a.cpp",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1310 _MT=1 _DEBUG=1 __cplusplus=199711L _CPPRTTI=1"},
        {"compiled as C++", "7.10", "Debug|Win32", "CompileAs=\"2\"", "", "a.c",
         "_WIN32=1 _M_IX86=600 _MSC_VER=1310 __cplusplus=199711L _CPPUNWIND=1"},
        {"a file compiled as C", "7.10", "Debug|Win32", "CompileAs=\"2\"", "CompileAs=\"1\"",
         "a.cpp", "_WIN32=1 _M_IX86=600 _MSC_VER=1310"},
        {"a file's run-time library", "8.00", "Debug|Win32", "RuntimeLibrary=\"0\"",
         "RuntimeLibrary=\"5\"", "a.c", "_WIN32=1 _M_IX86=600 _MSC_VER=1400 _DEBUG=1"},
        {"definitions and undefinitions", "7.10", "Debug|Win32",
         "PreprocessorDefinitions=\"WIN32;_MSC_VER=1200\" "
         "UndefinePreprocessorDefinitions=\"_M_IX86\"",
         "", "a.c", "_WIN32=1 WIN32 _MSC_VER=1200"},
        {"undefine all", "7.10", "Debug|Win32",
         "UndefineAllPreprocessorDefinitions=\"TRUE\" PreprocessorDefinitions=\"KEEP\"", "",
         "a.cpp", "KEEP"},
        {"unknown version and platform", "6.50", "Debug|Itanium", "", "", "a.c", "_WIN32=1 _MT=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string("<File RelativePath=\".\\") + c.source + "\">";
        if (*c.fileTool != '\0') {
            // The block carries the same name as the project's configuration, which ties the
            // file's tool to it.
            file += std::string("<FileConfiguration Name=\"") + c.configurationName +
                    "\"><Tool Name=\"VCCLCompilerTool\" " + c.fileTool + "/></FileConfiguration>";
        }
        file += "</File>\n";
        const std::string path = m_dir.Write(
            "app.vcproj",
            VcprojText(c.version,
                       std::string("<Configuration Name=\"") + c.configurationName +
                           "\"><Tool Name=\"VCCLCompilerTool\" " + c.tool + "/></Configuration>\n",
                       file));
        CVsNetProject project;
        ASSERT_EQ(project.Load(path), 0);
        EXPECT_EQ(Definitions(project, c.configurationName), c.expected);
    }
}

}  // namespace
