/*
 * Feeds small .dsw and .dsp texts to the Developer Studio reader and compares what comes out with
 * expected strings. Option parsing and short names are tested directly on strings. The other tests
 * mostly write files into a temporary tree, load them through a project or workspace object and
 * flatten the result to text, so that a single comparison covers order, presence and absence
 * alike. Resolving goes one step further and combines project and file options into the final
 * include directories and definitions. These results depend on the process-wide standard include
 * directories, so the tests that need them run on a fixture that sets the list.
 */
#include "workspace/dev_studio_workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/standard_include_dirs.h"
#include "workspace/workspace_testutil.h"

namespace {

// The standard include directories are process-wide; the first workspace object runs the
// lookup once, after which the list is set to a known value for every test.
class DevStudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the assignment. Otherwise the first workspace built inside a test would
        // run the lookup later and could replace the known list.
        CDevStudioWorkspace warmUp;
        g_standardIncludeDirs = {"/std/include"};
    }
    // The lookup does not run a second time, so the list stays empty until the next SetUp and
    // tests outside this fixture do not see /std/include.
    void TearDown() override { g_standardIncludeDirs.clear(); }

    // GoogleTest builds a new fixture object for each test, so tests do not share this member. The
    // cases within one test do share it and write the same p/app.dsp again and again.
    CTempTree m_dir;
};

// Flattens the parsed options to one string: all added ones first, then the subtracted ones, each
// followed by a blank. The order between an added and a subtracted option is therefore not visible
// here. In the expected strings kind 0 is a flag, 1 is /I, 2 is /D and 3 is /U.
std::string ParseLine(const std::string& line) {
    CDevStudioCompilerSettings settings;
    // ParseOptionLine overwrites argument ends in place, so it gets a private copy and the
    // caller's text stays intact.
    std::string buffer = line;
    settings.ParseOptionLine(buffer.data());
    std::string out;
    for (const CCompilerOption& option : settings.added) {
        out += "+" + std::to_string(option.kind) + ":" + option.value + " ";
    }
    for (const CCompilerOption& option : settings.subtracted) {
        out += "-" + std::to_string(option.kind) + ":" + option.value + " ";
    }
    return out;
}

TEST(DevStudioOptionLineTest, RecognisesOptionsAndTheirArguments) {
    struct Case {
        const char* name;
        const char* line;
        const char* expected;  // +kind:value for added, -kind:value for subtracted
    };
    // An option counts only where a slash is directly followed by its letter, so /FD, /YX and -Dz
    // give nothing. The scan does not skip other options' arguments: in /Fd"Debug/Data.pdb" it
    // meets /D and takes ata.pdb" up to the next blank, quote included, because that argument did
    // not begin with a quote. An argument needs an end: "/D TAIL" with no blank or line feed
    // behind it yields nothing, while an open quote is closed by the line feed.
    const Case cases[] = {
        {"typical line", "# ADD CPP /nologo /W3 /I \"..\\inc\" /D \"WIN32\" /D \"_DEBUG\" /FD /c\n",
         "+1:..\\inc +2:WIN32 +2:_DEBUG "},
        {"unquoted value", "# ADD CPP /D NAME=1 /c\n", "+2:NAME=1 "},
        {"quote right after the letter", "# ADD CPP /D\"X\" /c\n", "+2:X "},
        {"quoted blanks", "# ADD CPP /I \"My Dir\\inc\" /D \"A B\"\n", "+1:My Dir\\inc +2:A B "},
        {"tab before the argument", "# ADD CPP /I\t\"tabbed\"\n", "+1:tabbed "},
        {"flags and undefines", "# ADD CPP /X /u /U \"FOO\"\n", "+0:X +0:u +3:FOO "},
        {"slash inside another option's argument", "# ADD CPP /Fd\"Debug/Data.pdb\" /c\n",
         "+2:ata.pdb\" "},
        {"lower case and hyphen forms are not options", "# ADD CPP /d x /i y -Dz /Ix\n", "+1:x "},
        {"letter at the end of the line", "# ADD CPP /c /I\n", ""},
        {"unclosed quote ends at the line feed", "# ADD CPP /D \"OPEN\n", "+2:OPEN "},
        {"argument without any end is dropped", "# ADD CPP /D TAIL", ""},
        {"subtract line", "# SUBTRACT CPP /D \"_DEBUG\" /X /YX\n", "-2:_DEBUG -0:X "},
        {"base compiler line is not read", "# ADD BASE CPP /D \"BASE\"\n", ""},
        {"other tool", "# ADD RSC /d \"NDEBUG\" /i \"x\"\n", ""},
        {"last character a slash", "# ADD CPP /", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseLine(c.line), c.expected);
    }
}

// A project file around the given body, with configuration lines at the top that a reader
// must not interpret.
std::string ProjectText(const std::string& names, const std::string& body) {
    // body lands between "# Begin Project" and "# Begin Target", where condition blocks count as
    // project-level, and names lands after "# Begin Target". The one source file is fixed, so a
    // project built from this text lists src/a.cpp whatever the body holds.
    return "# Microsoft Developer Studio Project File - Name=\"App\" - Package Owner=<4>\n"
           "# TARGTYPE \"Win32 (x86) Console Application\" 0x0103\n"
           "!IF  \"$(CFG)\" == \"App - Win32 Top\"\n"
           "# ADD CPP /D \"TOP\"\n"
           "!ENDIF\n"
           "\n"
           "# Begin Project\n"
           "CPP=cl.exe\n" +
           body + "\n# Begin Target\n\n" + names +
           "# Begin Group \"Source Files\"\n"
           "# Begin Source File\n\nSOURCE=.\\src\\a.cpp\n# End Source File\n"
           "# End Group\n# End Target\n# End Project\n";
}

TEST_F(DevStudioTest, ProjectConfigurationsAndFilesWithEitherLineEnd) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // "App - Win32 Top" has compiler lines only in the block ahead of "# Begin Project". If the
    // reader took that block into account, a third configuration with TOP would show up in the
    // dumps.
    const std::string debugRelease =
        "# Name \"App - Win32 Debug\"\n# Name \"App - Win32 Release\"\n# Name \"App - Win32 "
        "Top\"\n";
    // The dump is given the root of the temporary tree, so the expected paths start at /p/ and do
    // not depend on where the tree lies.
    const std::string aFile = "file /p/src/a.cpp (a.cpp)\n";
    // In the first case the Release section precedes Debug, yet Debug is dumped first because the
    // "# Name" lines set the order. In the case with $(OTHER), the inner !IF names no
    // configuration, so D1 still goes to Debug, and the first !ENDIF ends the whole block. In the
    // last case an empty or unclosed SOURCE= leaves the path empty but the file stays listed, a
    // second SOURCE= replaces the first, and trailing blanks remain part of the name.
    const Case cases[] = {
        {"configurations come in the order of the name lines",
         ProjectText(debugRelease,
                     "!IF  \"$(CFG)\" == \"App - Win32 Release\"\n"
                     "# ADD BASE CPP /D \"BASE\"\n"
                     "# ADD CPP /D \"NDEBUG\"\n"
                     "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                     "# ADD CPP /I \"..\\inc\" /D \"_DEBUG\"\n"
                     "# SUBTRACT CPP /X\n"
                     "!ENDIF\n"),
         "config App - Win32 Debug -> Win32 Debug\n  + I ..\\inc\n  + D _DEBUG\n  - F X\n"
         "config App - Win32 Release -> Win32 Release\n  + D NDEBUG\n" +
             aFile},
        {"a configuration without compiler lines is not offered",
         ProjectText(debugRelease,
                     "!IF  \"$(CFG)\" == \"App - Win32 Release\"\n"
                     "# PROP Output_Dir \"Release\"\n"
                     "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                     "# ADD CPP /D \"_DEBUG\"\n"
                     "!ENDIF\n"),
         "config App - Win32 Debug -> Win32 Debug\n  + D _DEBUG\n" + aFile},
        {"only the first section of a name counts",
         ProjectText(debugRelease,
                     "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                     "# ADD CPP /D \"FIRST\"\n"
                     "!ELSEIF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                     "# ADD CPP /D \"SECOND\"\n"
                     "!ENDIF\n"),
         "config App - Win32 Debug -> Win32 Debug\n  + D FIRST\n" + aFile},
        {"a condition on something else keeps the configuration named before",
         ProjectText(debugRelease,
                     "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
                     "!IF \"$(OTHER)\" == \"x\"\n"
                     "# ADD CPP /D \"D1\"\n"
                     "!ENDIF\n"),
         "config App - Win32 Debug -> Win32 Debug\n  + D D1\n" + aFile},
        {"compiler lines before any condition name no configuration",
         ProjectText(debugRelease,
                     "!IF 1\n"
                     "# ADD CPP /D \"NONE\"\n"
                     "!ENDIF\n"),
         aFile},
        {"a block without its closing line ends at the end of the file",
         "# Begin Project\n!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n# ADD CPP /D \"X\"", ""},
        {"a source block with its own settings, and the variants of SOURCE=",
         "# Begin Project\n"
         "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n# ADD CPP /D \"P\"\n!ENDIF\n"
         "# Begin Target\n# Name \"App - Win32 Debug\"\n"
         "# Begin Source File\nSOURCE=.\\src\\..\\b.c\n"
         "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n\n# ADD CPP /I \"sub\"\n"
         "# SUBTRACT CPP /D \"P\"\n\n!ENDIF \n# End Source File\n"
         "# Begin Source File\nSOURCE=\"..\\My Dir\\c-d.h\"\n# End Source File\n"
         "# Begin Source File\nSOURCE=\n# End Source File\n"
         "# Begin Source File\nSOURCE=\"open\n# End Source File\n"
         "# Begin Source File\nSOURCE=first.c\nSOURCE=second.c\n# End Source File\n"
         "# Begin Source File\nSOURCE=trailing.c  \n# End Source File\n"
         "# End Target\n# End Project\n",
         "config App - Win32 Debug -> Win32 Debug\n  + D P\n"
         "file /p/b.c (b.c)\n  [App - Win32 Debug]\n    + I sub\n    - D P\n"
         "file /My Dir/c-d.h (c-d.h)\n"
         "file  ()\n"
         "file  ()\n"
         "file /p/second.c (second.c)\n"
         "file /p/trailing.c   (trailing.c  )\n"},
    };
    for (const Case& c : cases) {
        // Both line ends must give the same dump, so a carriage return may not end up in a
        // configuration name, an option value or a path, not even behind the blanks kept in
        // "trailing.c  ".
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : " (LF)"));
            std::string path = m_dir.Write("p/app.dsp", crlf ? WithCrLf(c.text) : c.text);
            CDevStudioProject project;
            // A failed ASSERT leaves the whole test function, so the remaining cases do not run
            // after a project that could not be loaded.
            ASSERT_EQ(project.Load(path), 0);
            EXPECT_EQ(DumpProject(project, m_dir.Root()), c.expected);
        }
    }
}

// Loads a one-configuration project and resolves every file for "App - Win32 Debug".
std::string ResolveAll(const CTempTree& dir, const std::string& blocks) {
    std::string path = dir.Write("p/app.dsp", "# Begin Project\n" + blocks);
    CDevStudioProject project;
    // The check for an empty list protects the front() call below, which is undefined on an empty
    // vector. The failure is returned as text because GoogleTest's ASSERT macros work only in
    // functions returning void; the caller's comparison then reports it.
    if (project.Load(path) != 0 || project.configurations.empty()) {
        return "not loaded";
    }
    std::string out;
    for (const auto& file : project.files) {
        // A new object for each file, because resolving works on definitions the output already
        // holds; a shared one could carry one file's results into the next dump.
        CPreprocessorSettings settings;
        file->GetPreprocessorSettings(*project.configurations.front(), settings);
        out += file->fileName + "\n" + DumpSettings(settings, dir.Root());
    }
    return out;
}

TEST_F(DevStudioTest, ResolveCombinesProjectAndFileOptions) {
    // The SUBTRACT line names options that the same block adds. WIN32 and ..\inc still appear in
    // the results below, since only a file's own subtract takes project options away.
    const std::string project =
        "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n"
        "# ADD CPP /nologo /W3 /I \"..\\inc\" /D \"WIN32\" /D \"_DEBUG\" /FD /c\n"
        "# SUBTRACT CPP /D \"WIN32\" /I \"..\\inc\"\n"
        "!ENDIF\n"
        "# Begin Target\n# Name \"App - Win32 Debug\"\n";
    // The Release section is there to be passed over: ResolveAll resolves for Debug, so REL must
    // not appear in any expected result.
    auto file = [](const std::string& name, const std::string& lines) {
        return "# Begin Source File\nSOURCE=" + name +
               "\n!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n" + lines +
               "!ELSEIF  \"$(CFG)\" == \"App - Win32 Release\"\n# ADD CPP /D \"REL\"\n"
               "!ENDIF\n# End Source File\n";
    };
    struct Case {
        const char* name;
        std::string blocks;
        const char* expected;
    };
    // Subtracting compares values exactly. In the second case _DEBUG goes, but WIN32 survives
    // "win32" and ..\inc survives "..\inc\", leaving WIN32 | OWN as definitions. In the third case
    // the project's /X removes /std/include for a.c and c.c, while b.c subtracts /X and gets the
    // directory back.
    const Case cases[] = {
        {"a file without settings of its own; a project-level subtract has no effect",
         project + "# Begin Source File\nSOURCE=a.c\n# End Source File\n",
         "a.c\nI: /std/include | ..\\inc\nD: WIN32 | _DEBUG\nbase: /p/\n"},
        {"a file-level subtract removes only identical options; own options go last",
         project + file("b.c",
                        "# ADD CPP /I \"own\" /D \"OWN\"\n"
                        "# SUBTRACT CPP /D \"_DEBUG\" /D \"win32\" /I \"..\\inc\\\"\n"),
         "b.c\nI: /std/include | ..\\inc | own\nD: WIN32 | OWN\nbase: /p/\n"},
        {"/X at project level drops the standard directories",
         "!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n# ADD CPP /X /I \"inc\"\n!ENDIF\n"
         "# Begin Target\n# Name \"App - Win32 Debug\"\n"
         "# Begin Source File\nSOURCE=a.c\n# End Source File\n" +
             file("b.c", "# SUBTRACT CPP /X\n") + file("c.c", "# ADD CPP /I \"c\"\n"),
         "a.c\nI: inc\nD: \nbase: /p/\n"
         "b.c\nI: /std/include | inc\nD: \nbase: /p/\n"
         "c.c\nI: inc | c\nD: \nbase: /p/\n"},
        {"/X at file level drops them for that file only",
         project + file("b.c", "# ADD CPP /X\n") +
             "# Begin Source File\nSOURCE=a.c\n# End Source File\n",
         "b.c\nI: ..\\inc\nD: WIN32 | _DEBUG\nbase: /p/\n"
         "a.c\nI: /std/include | ..\\inc\nD: WIN32 | _DEBUG\nbase: /p/\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveAll(m_dir, c.blocks), c.expected);
    }
}

TEST_F(DevStudioTest, UndefinesApplyToTheDefinitionsPassedIn) {
    CDevStudioCompilerSettings settings;
    std::string line = "# ADD CPP /U \"IN\" /D \"KEPT\" /U \"KEPT\"\n";
    settings.ParseOptionLine(line.data());
    CPreprocessorSettings out;
    // IN is listed twice to show that one /U removes one entry: the first goes, leaving OTHER |
    // IN. KEPT is then added and stays despite its own /U, because undefines act only on
    // definitions that were passed in. The base directory stays empty, as Resolve is called
    // directly and not through a source file.
    out.defines = {"IN", "OTHER", "IN"};
    settings.Resolve(nullptr, out);
    EXPECT_EQ(DumpSettings(out, ""), "I: /std/include\nD: OTHER | IN | KEPT\nbase: \n");

    line = "# ADD CPP /u /D \"AFTER\"\n";
    // Parsing appends, so a second object is needed to keep the options of the first line out of
    // this result. AFTER survives the /u on its own line because the flag empties only what out
    // held before.
    CDevStudioCompilerSettings flag;
    flag.ParseOptionLine(line.data());
    out.Clear();
    out.defines = {"IN"};
    flag.Resolve(nullptr, out);
    EXPECT_EQ(DumpSettings(out, ""), "I: /std/include\nD: AFTER\nbase: \n");
}

TEST_F(DevStudioTest, WorkspaceLinesAddTheProjectsTheyName) {
    const std::string project =
        "# Begin Project\n!IF  \"$(CFG)\" == \"P - Win32 Debug\"\n# ADD CPP /D \"X\"\n!ENDIF\n"
        "# Begin Target\n# Name \"P - Win32 Debug\"\n"
        "# Begin Source File\nSOURCE=.\\one.c\n# End Source File\n";
    m_dir.Write("w/plain.dsp", project);
    m_dir.Write("My App/My App.dsp", project);
    m_dir.Write("w/my-app.dsp", project);
    // An unquoted path ends one character before the first hyphen. That drops the blank in
    // ".\plain.dsp - Package" and turns ".\my-app.dsp" into ".\m". This empty file lets the
    // shortened path open, so the project is added without files.
    m_dir.Write("w/m", "");
    std::string workspace = WithCrLf(
        "Microsoft Developer Studio Workspace File, Format Version 6.00\n"
        "Project: \"plain\"=.\\plain.dsp - Package Owner=<4>\n"
        "Project: \"spaces\"=\"..\\My App\\My App.dsp\" - Package Owner=<4>\n"
        "Project: \"hyphen\"=.\\my-app.dsp - Package Owner=<4>\n"
        "Project: \"missing\"=.\\missing.dsp - Package Owner=<4>\n"
        "Project: \"no hyphen\"=.\\plain.dsp\n"
        "Project: \"open quote\"=\"..\\My App\\My App.dsp\n"
        "Project: \"empty\"=- Package Owner=<4>\n"
        "Project:\n"
        "  Project: \"indented\"=.\\plain.dsp - x\n");
    CDevStudioWorkspace loaded;
    // Load succeeds even though one named project is missing. Only the first three "Project:"
    // lines add a project; the other six leave the list unchanged.
    ASSERT_EQ(loaded.Load(m_dir.Write("w/w.dsw", workspace)), 0);
    EXPECT_EQ(loaded.directory, m_dir.Path("w/"));
    std::vector<std::string> files;
    for (const auto& p : loaded.projects) {
        // The question mark stands for a project without source files, where front() would be
        // undefined.
        files.push_back(p->files.empty() ? "?" : p->files.front()->path);
    }
    // The unquoted hyphenated path is cut to ".\m", an empty file without configurations.
    EXPECT_EQ(files,
              (std::vector<std::string>{m_dir.Path("w/one.c"), m_dir.Path("My App/one.c"), "?"}));
    std::vector<CConfiguration*> configurations;
    loaded.GetConfigurations(configurations);
    // The plain and the quoted project give one configuration each and the empty file gives none.
    // The size is asserted first because the next line indexes the second element.
    ASSERT_EQ(configurations.size(), 2u);
    EXPECT_EQ(configurations[1]->shortName, "Win32 Debug");
}

TEST_F(DevStudioTest, UnreadableFilesReportTheOpenCode) {
    CDevStudioWorkspace workspace;
    EXPECT_EQ(workspace.Load(m_dir.Path("none.dsw")), 102);
    EXPECT_EQ(workspace.AddProject(m_dir.Path("none.dsp")), 102);
    // A directory exists but cannot be read as a project, so it gives the same code as a missing
    // file. An empty file, by contrast, opens and is added. AddProject hands the code to its
    // caller, unlike ParseLine, which returns 0 in either case.
    EXPECT_EQ(workspace.AddProject(m_dir.Root()), 102);
    EXPECT_TRUE(workspace.projects.empty());
    EXPECT_EQ(workspace.AddProject(m_dir.Write("empty.dsp", "")), 0);
    EXPECT_EQ(workspace.projects.size(), 1u);
}

TEST_F(DevStudioTest, LongLinesAndJunkNeverCrashOrLeakIntoOtherLines) {
    // The tail of an overlong line would read as a compiler line of its own if it were
    // taken for a line; it is skipped instead.
    std::string longLine = "# ADD CPP /D \"HEAD\" /D";
    // The text so far has 22 characters, so 2025 blanks follow and the second "# ADD CPP" starts
    // exactly at offset 2047. Change the prefix and the padding adjusts itself.
    longLine += std::string(2047 - longLine.size(), ' ');
    longLine += "# ADD CPP /D \"TAIL\" /D CUT";
    longLine += std::string(5000, 'x') + "\n";
    std::string text = "# Begin Project\n!IF  \"$(CFG)\" == \"App - Win32 Debug\"\n" +
                       std::string("!IF") + std::string(100000, '"') + "\n" + longLine +
                       "!ENDIF\n# Begin Target\n# Name \"App - Win32 Debug\"\n"
                       "# Begin Source File\nSOURCE=" +
                       std::string(3000, 'a') + "\n";
    // The explicit length is required because the text starts with a null character, at which the
    // constructor would otherwise stop. It counts nine characters plus the literal's own
    // terminator. The source block is still open here, so these lines are read inside it and the
    // end of the file closes it.
    text += std::string("\0\xff\r\r\n!\n#\n", 10);
    CDevStudioProject project;
    ASSERT_EQ(project.Load(m_dir.Write("p/long.dsp", text)), 0);
    ASSERT_EQ(project.configurations.size(), 1u);
    std::string dump = DumpProject(project, m_dir.Root());
    // The 56 characters run up to the "file " that follows HEAD, which proves that no further
    // option, such as CUT, was taken from the long line.
    EXPECT_EQ(dump.substr(0, 56), "config App - Win32 Debug -> Win32 Debug\n  + D HEAD\nfile ");
    EXPECT_EQ(dump.find("TAIL"), std::string::npos);
    ASSERT_EQ(project.files.size(), 1u);
    // Checks the characters and not the length, since a reader may shorten a name this long but
    // must not mix other text into it.
    EXPECT_EQ(project.files[0]->fileName.find_first_not_of('a'), std::string::npos);
}

TEST(DevStudioShortNameTest, FirstBlankHyphenBlankSeparatesTheProject) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only a hyphen with a blank on both sides separates, and the first one wins, so "App - Win32
    // - Odd" keeps its second hyphen. Without a separator the name is returned whole, as with "App
    // -", which lacks the final blank; "App - " has it and leaves an empty short name.
    const Case cases[] = {
        {"App - Win32 Debug", "Win32 Debug"},
        {"A-B - Win32 Debug", "Win32 Debug"},
        {"zlib-dll - Win32 DLL Debug", "Win32 DLL Debug"},
        {"App - Win32 - Odd", "Win32 - Odd"},
        {"Debug|Win32", "Debug|Win32"},
        {"Debug-MT|Win32", "Debug-MT|Win32"},
        {"App -", "App -"},
        {"App - ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CConfiguration::MakeShortName(c.name), c.expected);
    }
}

}  // namespace
