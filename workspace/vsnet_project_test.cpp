/*
 * Checks how .vcproj and .sln text turns into configurations, files and preprocessor settings. The
 * helpers build project text from small XML pieces, the fixture writes it below a test folder and
 * loads it, and Dump flattens the loaded project into one string, so that a single comparison
 * covers configuration order, paths, include directories and definitions. The fixture puts one
 * marker into the global list of standard directories, which makes their presence visible in each
 * resolved list. Further tests cover lookup fallback, read failures, damaged or very deep input,
 * and solutions naming several projects.
 */
#include "workspace/vsnet_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "workspace/registry_env_testutil.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/vsnet_workspace.h"

namespace {

// Joins with ';' by testing whether out is still empty, so {"a", "b"} gives "a;b". A leading empty
// entry leaves no trace: {"", "x"} and {"x"} both give "x".
std::string JoinedList(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& entry : list) {
        out += (out.empty() ? "" : ";") + entry;
    }
    return out;
}

// Configurations in the reader's order, then every file with what it resolves to in each
// configuration. Paths below dir are shown as "<dir>/...".
std::string Dump(const CProject& project, const std::string& dir) {
    std::string out;
    for (const auto& configuration : project.configurations) {
        out += "config " + configuration->name + " short=" + configuration->shortName + "\n";
    }
    for (const auto& file : project.files) {
        std::string path = file->path;
        // Only a leading dir is replaced; an absolute path such as C:\abs\y.c and the empty path
        // of a file without one stay as they are.
        if (path.compare(0, dir.size(), dir) == 0) {
            path = "<dir>" + path.substr(dir.size());
        }
        out += "file " + path + " name=" + file->fileName + "\n";
        for (const auto& configuration : project.configurations) {
            // A new object for each configuration, so nothing resolved for the previous one can
            // show up in this one's lists.
            CPreprocessorSettings settings;
            file->GetPreprocessorSettings(*configuration, settings);
            out += "  " + configuration->name + ": I=" + JoinedList(settings.includeDirs) +
                   " D=" + JoinedList(settings.defines) + "\n";
        }
    }
    return out;
}

// The fragments go in unescaped, so a caller writes XML entities itself and can pass nested
// elements. The Platform element also carries a Name, but outside Configurations, where it must
// not count as a configuration.
std::string Vcproj(const std::string& configurations, const std::string& files) {
    return "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
           "<VisualStudioProject ProjectType=\"Visual C++\" Version=\"7.10\" Name=\"p\">\r\n"
           "\t<Platforms><Platform Name=\"Win32\"/></Platforms>\r\n"
           "\t<Configurations>\r\n" +
           configurations + "\t</Configurations>\r\n\t<Files>\r\n" + files +
           "\t</Files>\r\n</VisualStudioProject>\r\n";
}

// A configuration whose compiler tool carries toolAttributes.
std::string Config(const std::string& name, const std::string& toolAttributes) {
    // Line breaks inside the tags and a linker tool after the compiler tool make the reader pick
    // the tool by its name. With empty toolAttributes there is still a compiler tool, which is
    // what makes the configuration count.
    return "\t\t<Configuration\r\n\t\t\tName=\"" + name +
           "\"\r\n\t\t\tConfigurationType=\"1\">\r\n\t\t\t<Tool\r\n\t\t\t\tName="
           "\"VCCLCompilerTool\"\r\n"
           "\t\t\t\t" +
           toolAttributes + "/>\r\n\t\t\t<Tool Name=\"VCLinkerTool\"/>\r\n\t\t</Configuration>\r\n";
}

std::string FileConfig(const std::string& name, const std::string& toolAttributes) {
    // The settings take effect only where name equals a project configuration's name; the block
    // for Other|W in one case below changes no result.
    return "<FileConfiguration Name=\"" + name + "\"><Tool Name=\"VCCLCompilerTool\" " +
           toolAttributes + "/></FileConfiguration>";
}

class VsNetProjectTest : public CRegistryEnvironmentTest {
protected:
    void SetUp() override {
        CRegistryEnvironmentTest::SetUp();
        // Set after the base class's SetUp, so the list holds just this marker whatever was there
        // before. I=STD in an expected text then means the standard directories were applied.
        g_standardIncludeDirs = {"STD"};
    }
    // Each text goes to the same proj/p.vcproj and is loaded at once, so a test can run many texts
    // in turn. The macro tests rely on this file name, as in $(ProjectFileName) giving p.vcproj.
    int LoadProject(const std::string& text, CVsNetProject& project) {
        return project.Load(Write("proj/p.vcproj", text));
    }
    std::string ProjectDir() const { return m_dir + "/proj"; }
};

struct ProjectCase {
    const char* name;
    std::string file;
    std::string expected;
};

TEST_F(VsNetProjectTest, ReadsConfigurationsFilesAndTheirSettings) {
    // Written with backslashes and a leading dot, while the expected path is <dir>/src/a.cpp: file
    // paths are normalized and joined to the project's folder. Include directories such as ..\inc
    // are expected unchanged.
    const std::string src = "<File RelativePath=\".\\src\\a.cpp\"/>";
    // The first case sorts by byte: '-' (0x2D) is less than '|' (0x7C), so Debug-MT|Win32 comes
    // before Debug|Win32. Utility has no compiler tool and drops out, and of the two Debug entries
    // the first keeps _DEBUG while SECOND is lost. In the case about paths, a file without a
    // usable path still appears, with an empty name and the project's settings; an empty
    // Configurations element, by contrast, suppresses the files as well.
    const std::vector<ProjectCase> cases = {
        {"configurations come in name order; one without a compiler is not offered",
         Vcproj(Config("Release|Win32", "PreprocessorDefinitions=\"NDEBUG\"") +
                    "<Configuration Name=\"Utility|Win32\"><Tool Name=\"VCLinkerTool\"/>"
                    "</Configuration>" +
                    Config("Debug-MT|Win32", "PreprocessorDefinitions=\"_MT\"") +
                    Config("Debug|Win32", "PreprocessorDefinitions=\"_DEBUG\"") +
                    Config("Debug|Win32", "PreprocessorDefinitions=\"SECOND\""),
                src),
         "config Debug-MT|Win32 short=Debug-MT|Win32\n"
         "config Debug|Win32 short=Debug|Win32\n"
         "config Release|Win32 short=Release|Win32\n"
         "file <dir>/src/a.cpp name=a.cpp\n"
         "  Debug-MT|Win32: I=STD D=_MT\n"
         "  Debug|Win32: I=STD D=_DEBUG\n"
         "  Release|Win32: I=STD D=NDEBUG\n"},
        {"lists split at semicolons and commas, blanks and empty pieces dropped",
         Vcproj(Config("D|W",
                       "AdditionalIncludeDirectories=\"..\\inc, ..\\lib;;x\" "
                       "PreprocessorDefinitions=\"WIN32,A=1 ;B\""),
                src),
         "config D|W short=D|W\nfile <dir>/src/a.cpp name=a.cpp\n"
         "  D|W: I=STD;..\\inc;..\\lib;x D=WIN32;A=1 ;B\n"},
        {"entities are expanded and quotes around each piece dropped",
         Vcproj(
             Config("D|W",
                    "AdditionalIncludeDirectories=\"&quot;..\\my inc&quot;;&quot;C:\\Program "
                    "Files\\x&quot; ;&apos;q&apos;\" "
                    "PreprocessorDefinitions=\"&quot;NAME=1&quot;;S=a&amp;b;T=\\&quot;s\\&quot;\""),
             "<File RelativePath=\"&quot;.\\src\\a&amp;b.cpp&quot;\"/>"),
         "config D|W short=D|W\nfile <dir>/src/a&b.cpp name=a&b.cpp\n"
         "  D|W: I=STD;..\\my inc;C:\\Program Files\\x;'q' D=NAME=1;S=a&b;T=\\\"s\\\"\n"},
        {"IgnoreStandardIncludePath: TRUE drops, any other value on a file keeps",
         Vcproj(
             Config("D|W", "IgnoreStandardIncludePath=\"true\" AdditionalIncludeDirectories=\"p\""),
             "<File RelativePath=\"a.cpp\">" +
                 FileConfig("D|W", "IgnoreStandardIncludePath=\"FALSE\"") +
                 "</File><File RelativePath=\"b.cpp\"/>"),
         "config D|W short=D|W\n"
         "file <dir>/a.cpp name=a.cpp\n  D|W: I=STD;p D=\n"
         "file <dir>/b.cpp name=b.cpp\n  D|W: I=p D=\n"},
        {"a file's own TRUE drops the standard directories",
         Vcproj(Config("D|W", "IgnoreStandardIncludePath=\"FALSE\""),
                "<File RelativePath=\"a.cpp\">" +
                    FileConfig("D|W", "IgnoreStandardIncludePath=\"TRUE\"") + "</File>"),
         "config D|W short=D|W\nfile <dir>/a.cpp name=a.cpp\n  D|W: I= D=\n"},
        {"$(NOINHERIT) cuts off the project's directories or definitions",
         Vcproj(
             Config("D|W", "AdditionalIncludeDirectories=\"p1;p2\" PreprocessorDefinitions=\"PD\""),
             "<File RelativePath=\"a.cpp\">" +
                 FileConfig("D|W",
                            "AdditionalIncludeDirectories=\"$(NOINHERIT);..\\own\" "
                            "PreprocessorDefinitions=\"FD\"") +
                 "</File><File RelativePath=\"b.cpp\">" +
                 FileConfig("D|W", "PreprocessorDefinitions=\"$(NOINHERIT)\"") + "</File>"),
         "config D|W short=D|W\n"
         "file <dir>/a.cpp name=a.cpp\n  D|W: I=STD;..\\own D=PD;FD\n"
         "file <dir>/b.cpp name=b.cpp\n  D|W: I=STD;p1;p2 D=\n"},
        {"file settings apply to their own configuration only; one without a compiler is none",
         Vcproj(Config("A|W", "PreprocessorDefinitions=\"PA\"") +
                    Config("B|W", "PreprocessorDefinitions=\"PB\""),
                "<File RelativePath=\"a.cpp\">" +
                    FileConfig("B|W", "PreprocessorDefinitions=\"FB\"") +
                    "<FileConfiguration Name=\"A|W\" ExcludedFromBuild=\"TRUE\">"
                    "<Tool Name=\"VCCustomBuildTool\"/></FileConfiguration>" +
                    FileConfig("Other|W", "PreprocessorDefinitions=\"FO\"") + "</File>"),
         "config A|W short=A|W\nconfig B|W short=B|W\nfile <dir>/a.cpp name=a.cpp\n"
         "  A|W: I=STD D=PA\n  B|W: I=STD D=PB;FB\n"},
        {"paths: full, relative, inside filters, and missing",
         Vcproj(Config("D|W", ""),
                "<Filter Name=\"Source\"><Filter Name=\"Deeper\">"
                "<File RelativePath=\".\\src\\..\\lib\\x.c\"/></Filter>"
                "<File FullPath=\"C:\\abs\\y.c\" RelativePath=\"ignored.c\"/></Filter>"
                "<File RelativePath=\"\"/><File/>"),
         "config D|W short=D|W\n"
         "file <dir>/lib/x.c name=x.c\n  D|W: I=STD D=\n"
         "file C:\\abs\\y.c name=y.c\n  D|W: I=STD D=\n"
         "file  name=\n  D|W: I=STD D=\n"
         "file  name=\n  D|W: I=STD D=\n"},
        {"a file nested in a file has its own settings only",
         Vcproj(Config("D|W", ""),
                "<File RelativePath=\"outer.c\">" +
                    FileConfig("D|W", "PreprocessorDefinitions=\"O\"") +
                    "<File RelativePath=\"inner.c\">" +
                    FileConfig("D|W", "PreprocessorDefinitions=\"I\"") +
                    "</File></File><File RelativePath=\"bare.c\"><File RelativePath=\"in.c\">" +
                    FileConfig("D|W", "PreprocessorDefinitions=\"N\"") + "</File></File>"),
         "config D|W short=D|W\n"
         "file <dir>/outer.c name=outer.c\n  D|W: I=STD D=O\n"
         "file <dir>/inner.c name=inner.c\n  D|W: I=STD D=I\n"
         "file <dir>/bare.c name=bare.c\n  D|W: I=STD D=\n"
         "file <dir>/in.c name=in.c\n  D|W: I=STD D=N\n"},
        {"an empty Configurations element gives neither configurations nor files",
         "<VisualStudioProject><Configurations/><Files><File RelativePath=\"a.cpp\"/></Files>"
         "</VisualStudioProject>",
         ""},
        {"configurations without Files",
         "<VisualStudioProject><Configurations>" + Config("D|W", "") +
             "</Configurations></VisualStudioProject>",
         "config D|W short=D|W\n"},
        {"another XML project (no Configurations) loads empty",
         "<Project><ItemGroup Label=\"ProjectConfigurations\"><ProjectConfiguration "
         "Include=\"Debug|Win32\"/></ItemGroup><ItemGroup><ClCompile Include=\"a.c\"/>"
         "</ItemGroup></Project>",
         ""},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVsNetProject project;
        // A failed load ends the whole test, while a mismatch in the dump is only recorded and
        // lets the remaining cases run.
        ASSERT_EQ(LoadProject(c.file, project), 0);
        EXPECT_EQ(Dump(project, ProjectDir()), c.expected);
    }
}

// Paths below the test folder show as "<root>" in the expected texts.
TEST_F(VsNetProjectTest, ExpandsVisualStudioMacrosInValues) {
    // Set before any project is loaded, since a name that is no built-in macro is looked up in the
    // environment. $(TM_VSNET_TEST_SDK)\inc is expected as /opt/sdk\inc, with the backslash kept.
    setenv("TM_VSNET_TEST_SDK", "/opt/sdk", 1);
    const std::string src = "<File RelativePath=\".\\src\\a.cpp\"/>";
    const std::vector<ProjectCase> cases = {
        {"project, solution and configuration macros; a project alone is its own solution",
         Vcproj(Config("Debug|Win32",
                       "AdditionalIncludeDirectories=\"$(ProjectDir)inc;$(SolutionDir)..\\top\" "
                       "PreprocessorDefinitions=\"N=$(ProjectName);F=$(ProjectFileName);"
                       "C=$(ConfigurationName);P=$(PlatformName);S=$(SolutionName);"
                       "SP=$(SolutionPath);PP=$(ProjectPath)\""),
                src),
         "config Debug|Win32 short=Debug|Win32\nfile <dir>/src/a.cpp name=a.cpp\n"
         "  Debug|Win32: I=STD;<root>/proj/inc;<root>/proj/..\\top D=N=p;F=p.vcproj;C=Debug;"
         "P=Win32;S=p;SP=<root>/proj/p.sln;PP=<root>/proj/p.vcproj\n"},
        {"IntDir and OutDir from the configuration, expanded, ending with a backslash",
         Vcproj("<Configuration Name=\"Debug|Win32\" "
                "IntermediateDirectory=\"obj\\$(ConfigurationName)\">"
                "<Tool Name=\"VCCLCompilerTool\" "
                "AdditionalIncludeDirectories=\"$(IntDir)gen;$(OutDir)\"/></Configuration>"
                "<Configuration Name=\"Release|Win32\" IntermediateDirectory=\"$(PlatformName)\\\" "
                "OutputDirectory=\"..\\bin\">"
                "<Tool Name=\"VCCLCompilerTool\" "
                "AdditionalIncludeDirectories=\"$(IntDir);$(OutDir)\"/>"
                "</Configuration>",
                src),
         "config Debug|Win32 short=Debug|Win32\nconfig Release|Win32 short=Release|Win32\n"
         "file <dir>/src/a.cpp name=a.cpp\n"
         "  Debug|Win32: I=STD;obj\\Debug\\gen;<root>/proj/Debug\\ D=\n"
         "  Release|Win32: I=STD;Win32\\;..\\bin\\ D=\n"},
        {"per-file input macros, in project and file settings; environment; unknown names",
         Vcproj(
             Config("D|W",
                    "AdditionalIncludeDirectories=\"$(InputDir)own;$(TM_VSNET_TEST_SDK)"
                    "\\inc;$(NoSuchMacro)x\" PreprocessorDefinitions=\"IN=$(InputName)\""),
             "<File RelativePath=\"src\\a.cpp\">" +
                 FileConfig("D|W", "PreprocessorDefinitions=\"$(NOINHERIT);PATH=$(InputPath)\"") +
                 "</File><File RelativePath=\"$(ProjectDir)lib\\b.c\"/>"),
         "config D|W short=D|W\nfile <dir>/src/a.cpp name=a.cpp\n"
         "  D|W: I=STD;<root>/proj/src/own;/opt/sdk\\inc;x D=PATH=<root>/proj/src/a.cpp\n"
         "file <dir>/lib/b.c name=b.c\n"
         "  D|W: I=STD;<root>/proj/lib/own;/opt/sdk\\inc;x D=IN=b\n"},
    };
    for (const ProjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVsNetProject project;
        ASSERT_EQ(LoadProject(c.file, project), 0);
        std::string dump = Dump(project, ProjectDir());
        // Dump shortens only the path on the file lines, so the test folder still stands inside
        // the I= and D= values. Searching from the start each time ends because "<root>" does not
        // contain the folder's path.
        for (size_t at = dump.find(m_dir); at != std::string::npos; at = dump.find(m_dir)) {
            dump.replace(at, m_dir.size(), "<root>");
        }
        EXPECT_EQ(dump, c.expected);
    }
    unsetenv("TM_VSNET_TEST_SDK");
}

// The lookup compares exactly, with case, and falls back to the first configuration instead of
// failing. First means in name order: Debug|Win32, although Release|Win32 comes first in the file.
TEST_F(VsNetProjectTest, FindConfigurationByShortName) {
    CVsNetProject project;
    ASSERT_EQ(
        LoadProject(Vcproj(Config("Release|Win32", "") + Config("Debug|Win32", ""), ""), project),
        0);
    // Only the first row expects something other than the fallback; without it, a lookup that
    // returned the first configuration for any name would pass.
    const struct {
        const char* wanted;
        const char* found;
    } cases[] = {{"Release|Win32", "Release|Win32"},
                 {"release|win32", "Debug|Win32"},
                 {"Missing", "Debug|Win32"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        const CConfiguration* configuration = project.FindConfiguration(c.wanted);
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->name, c.found);
    }
    // With no configuration to fall back to, the result is null, so callers have to check for it.
    CVsNetProject empty;
    ASSERT_EQ(LoadProject("<VisualStudioProject/>", empty), 0);
    EXPECT_EQ(empty.FindConfiguration("Debug|Win32"), nullptr);
}

TEST_F(VsNetProjectTest, UnreadableFilesFailWith500) {
    // An ordinary open of a pipe for reading waits for a writer, and none exists here. The file
    // type has to be checked before opening, otherwise this test would hang instead of failing.
    const std::string fifo = m_dir + "/pipe.vcproj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing", m_dir + "/missing.vcproj"},
        {"empty", Write("empty.vcproj", "")},
        {"a directory", m_dir},
        {"a pipe, which would block", fifo},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        CVsNetProject project;
        EXPECT_EQ(project.Load(path), 500);
        EXPECT_TRUE(project.configurations.empty());
    }
}

TEST_F(VsNetProjectTest, MalformedAndDeepFilesNeverCrash) {
    const std::string whole =
        Vcproj(Config("D|W", "PreprocessorDefinitions=\"A\""), "<File RelativePath=\"a.cpp\"/>");
    // Every truncation of a real project loads; the longest ones still give the file.
    for (size_t length = 1; length <= whole.size(); length += 7) {
        // length begins at 1 because an empty file is the case that fails with 500. Steps of 7
        // vary where the cut falls without loading every prefix.
        SCOPED_TRACE(length);
        CVsNetProject project;
        ASSERT_EQ(LoadProject(whole.substr(0, length), project), 0);
    }
    std::string junk;
    // 251 is prime and does not divide 7919, so the values run through all of 1 to 251 before
    // repeating: 1, 139, 26 and so on. Adding 1 keeps out the zero byte, and the largest product,
    // 19999 * 7919 = 158372081, fits a 32-bit int.
    for (int i = 0; i < 20000; ++i) {
        junk += static_cast<char>((i * 7919) % 251 + 1);
    }
    CVsNetProject junkProject;
    EXPECT_EQ(LoadProject(junk, junkProject), 0);

    // Deep enough that a search using one stack frame per level would be likely to run out of
    // stack, and that repeating the work for each enclosing level would mean about five billion
    // visits.
    constexpr int kDepth = 100000;
    std::string deep =
        "<VisualStudioProject><Configurations>" + Config("D|W", "") + "</Configurations><Files>";
    for (int i = 0; i < kDepth; ++i) {
        deep += "<Filter>";
    }
    deep += "<File RelativePath=\"deep.c\"/>";
    for (int i = 0; i < kDepth; ++i) {
        deep += "</Filter>";
    }
    deep += "</Files></VisualStudioProject>";
    CVsNetProject deepProject;
    ASSERT_EQ(LoadProject(deep, deepProject), 0);
    ASSERT_EQ(deepProject.files.size(), 1u);
    EXPECT_EQ(deepProject.files[0]->fileName, "deep.c");

    // Files and configurations nested in their own kind are each read once, not once per
    // enclosing level (which would take quadratic time).
    std::string nested = "<VisualStudioProject><Configurations>";
    // Names cycle through C0, C1 and C2, and the single compiler tool sits in the innermost
    // element. That is number 99999, and 99999 % 3 = 0, so it is a C0. The enclosing elements do
    // not count the tool as theirs, because the search for it stops at a nested Configuration.
    for (int i = 0; i < kDepth; ++i) {
        nested += "<Configuration Name=\"C" + std::to_string(i % 3) + "\">";
    }
    nested += "<Tool Name=\"VCCLCompilerTool\"/>";
    for (int i = 0; i < kDepth; ++i) {
        nested += "</Configuration>";
    }
    nested += "</Configurations><Files>";
    for (int i = 0; i < kDepth; ++i) {
        // C0 is the one configuration that survives, so each file has settings that match it. All
        // paths are equal, and the expected count of 100000 shows that equal paths are not merged.
        nested += "<File RelativePath=\"n.c\">" + FileConfig("C0", "PreprocessorDefinitions=\"F\"");
    }
    for (int i = 0; i < kDepth; ++i) {
        nested += "</File>";
    }
    nested += "</Files></VisualStudioProject>";
    CVsNetProject nestedProject;
    ASSERT_EQ(LoadProject(nested, nestedProject), 0);
    ASSERT_EQ(nestedProject.configurations.size(), 1u);
    EXPECT_EQ(nestedProject.configurations[0]->name,
              std::string("C") + std::to_string((kDepth - 1) % 3));
    EXPECT_EQ(nestedProject.files.size(), static_cast<size_t>(kDepth));
}

using VsNetWorkspaceTest = VsNetProjectTest;

TEST_F(VsNetWorkspaceTest, AddsTheProjectsItsLinesName) {
    Write("sol/App/App.vcproj", Vcproj(Config("Debug|Win32", ""), "<File RelativePath=\"m.c\"/>"));
    Write("sol/lib.vcproj", Vcproj(Config("Release|Win32", "") + Config("Debug|Win32", ""), ""));
    Write("sol/Other/Other.csproj", "<VisualStudioProject><CSHARP/></VisualStudioProject>");
    // The indented Project line must be skipped: it also names lib.vcproj and would otherwise add
    // it twice. OneField, Missing and Folder lead to nothing readable, while Other.csproj loads as
    // a project without configurations, so App, Other and lib remain, in that order. The lib line
    // ends with a bare newline, so both line endings are covered.
    const std::string solution =
        Write("sol/s.sln",
              "\xEF\xBB\xBFMicrosoft Visual Studio Solution File, Format Version 8.00\r\n"
              "Project(\"{8BC9CEB8}\") = \"App\", \"App\\App.vcproj\", \"{1}\"\r\n"
              "\tProjectSection(ProjectDependencies) = postProject\r\n"
              "\tEndProjectSection\r\nEndProject\r\n"
              "\tProject(\"{8BC9CEB8}\") = \"Indented\", \"lib.vcproj\", \"{2}\"\r\n"
              "Project(\"{8BC9CEB8}\") = \"OneField\"\r\n"
              "Project(\"{8BC9CEB8}\") = \"Missing\", \"missing.vcproj\", \"{3}\"\r\n"
              "Project(\"{FAE04EC0}\") = \"Other\", \"Other\\Other.csproj\", \"{4}\"\r\n"
              "Project(\"{2150E333}\") = \"Folder\", \"Folder\", \"{5}\"\r\n"
              "Project(\"{8BC9CEB8}\") = \"lib\", \"lib.vcproj\", \"{6}\"\n"
              "Global\r\n\tGlobalSection(SolutionConfiguration) = preSolution\r\nEndGlobal\r\n");
    CVsNetWorkspace workspace;
    ASSERT_EQ(workspace.Load(solution), 0);
    EXPECT_EQ(workspace.directory, m_dir + "/sol/");
    ASSERT_EQ(workspace.projects.size(), 3u);
    ASSERT_EQ(workspace.projects[0]->files.size(), 1u);
    // m.c is resolved against the project's own folder, sol/App, not against the solution's.
    EXPECT_EQ(workspace.projects[0]->files[0]->path, m_dir + "/sol/App/m.c");
    EXPECT_TRUE(workspace.projects[1]->configurations.empty());  // the C# project
    std::vector<CConfiguration*> configurations;
    // Equal names are not merged across projects: App gives Debug, the C# project nothing, and lib
    // Debug and Release, sorted although its file has Release first.
    workspace.GetConfigurations(configurations);
    std::vector<std::string> names;
    for (const CConfiguration* configuration : configurations) {
        names.push_back(configuration->shortName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Debug|Win32", "Debug|Win32", "Release|Win32"}));
}

TEST_F(VsNetWorkspaceTest, TheFirstWorkspaceLooksUpTheStandardDirectories) {
    // The registry has to be in place before the first CVsNetWorkspace exists, because its
    // constructor does the lookup.
    UseRegistry(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\7.0\\VC\\"
        "VC_OBJECTS_PLATFORM_INFO\\Win32\\Directories]\n\"Include Dirs\"=\"/vs/include\"\n");
    const std::string project =
        Write("p.vcproj", Vcproj(Config("D|W", "AdditionalIncludeDirectories=\"own\""),
                                 "<File RelativePath=\"a.c\"/>"));
    // The second round creates another workspace and expects the same list, so /vs/include must
    // not be added again. STD stays in front, since the lookup adds to the list instead of
    // replacing it.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CVsNetWorkspace workspace;
        ASSERT_EQ(workspace.AddProject(project), 0);
        CPreprocessorSettings settings;
        workspace.projects[0]->files[0]->GetPreprocessorSettings(
            *workspace.projects[0]->configurations[0], settings);
        EXPECT_EQ(JoinedList(settings.includeDirs), "STD;/vs/include;own");
    }
}

TEST_F(VsNetWorkspaceTest, LoadAndAddProjectReportFailures) {
    CVsNetWorkspace workspace;
    EXPECT_EQ(workspace.Load(m_dir + "/missing.sln"), 102);
    EXPECT_EQ(workspace.AddProject(m_dir + "/missing.vcproj"), 500);
    EXPECT_TRUE(workspace.projects.empty());
    // The failures above leave the workspace usable: the next valid project is added and is the
    // only one in the list.
    EXPECT_EQ(workspace.AddProject(Write("p.vcproj", Vcproj(Config("D|W", ""), ""))), 0);
    EXPECT_EQ(workspace.projects.size(), 1u);
}

}  // namespace
