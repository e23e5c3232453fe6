/*
 * Runs the workspace search source over project files written to a temporary folder, first alone
 * and then together with the file scanner. Loading turns the text into a workspace; Init stores
 * the workspace, masks and configuration name, Begin takes the list of projects, and each
 * GetNextFile sets the scanner up for one file, which must be scanned before the next call
 * replaces those settings. The results are compared as text: file and configuration pairs for the
 * walk alone, indented include graphs for whole searches. Paths are cut at the temporary root so
 * that the expected strings do not depend on where it lies.
 */
#include "workspace/workspace_search_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "workspace/dev_studio_workspace.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/workspace_loading.h"
#include "workspace/workspace_testutil.h"

namespace {

class WorkspaceSearchSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_workspace = std::make_unique<CDevStudioWorkspace>();
        // The standard include directories are global and one test fills them, so each test starts
        // by emptying them; otherwise a result could depend on the order of the tests.
        g_standardIncludeDirs.clear();
    }

    // A project whose configurations are "<name> - Win32 <config>" for each config, with the
    // source files given, each defining PROJECT_<config>.
    void AddProject(const std::string& name, const std::vector<std::string>& configs,
                    const std::vector<std::string>& files) {
        std::string text = "# Begin Project\n";
        // The first configuration opens the conditional and later ones continue it: {"Debug",
        // "Release"} gives !IF with /D "Debug", then !ELSEIF with /D "Release". Without
        // configurations only the closing !ENDIF is written, and the project loads with files but
        // no configuration.
        for (size_t i = 0; i < configs.size(); ++i) {
            text += std::string(i == 0 ? "!IF" : "!ELSEIF") + "  \"$(CFG)\" == \"" + name +
                    " - Win32 " + configs[i] + "\"\n# ADD CPP /D \"" + configs[i] + "\"\n";
        }
        text += "!ENDIF\n# Begin Target\n";
        for (const std::string& config : configs) {
            text += "# Name \"" + name + " - Win32 " + config + "\"\n";
        }
        for (const std::string& file : files) {
            text += "# Begin Source File\nSOURCE=" + file + "\n# End Source File\n";
        }
        ASSERT_EQ(m_workspace->AddProject(m_dir.Write(name + "/" + name + ".dsp", text)), 0);
    }

    // "file@configuration" for every file handed out.
    std::string Walk(CWorkspaceSearchSource& source) {
        std::string out;
        std::string path;
        // GetCurrentConfiguration can be dereferenced inside the loop because a file is handed out
        // only from a project for which a configuration was found; after the loop it may be null.
        while (source.GetNextFile(path)) {
            out += (path.starts_with(m_dir.Root()) ? path.substr(m_dir.Root().size()) : path) +
                   "@" + source.GetCurrentConfiguration()->name + " ";
        }
        return out;
    }

    CTempTree m_dir;
    std::unique_ptr<CDevStudioWorkspace> m_workspace;
};

TEST_F(WorkspaceSearchSourceTest, HandsOutFilesProjectByProjectPerMask) {
    AddProject("App", {"Debug", "Release"}, {"a.cpp", "a.h", "b.rc"});
    // Bare stands between the other two to show that a project without configurations is passed
    // over and does not end the walk. Lib lists Release first, so falling back to the first
    // configuration gives Release there but Debug in App.
    AddProject("Bare", {}, {"bare.cpp"});
    AddProject("Lib", {"Release", "Debug"}, {"l.cpp"});
    struct Case {
        const char* name;
        const char* masks;
        const char* configuration;
        const char* expected;
    };
    // In " *.cpp ;*.h" the leading blank goes but the trailing one stays, so the first mask is
    // "*.cpp " and matches none of the files; only a.h is left. " ;;" leaves no mask, so the
    // default masks apply, and these pass over a.h and b.rc.
    const Case cases[] = {
        {"two masks in project order", "*.cpp;*.h", "Win32 Debug",
         "/App/a.cpp@App - Win32 Debug /App/a.h@App - Win32 Debug "
         "/Lib/l.cpp@Lib - Win32 Debug "},
        {"a file once per matching mask", "*.cpp;a.*", "Win32 Release",
         "/App/a.cpp@App - Win32 Release /App/a.cpp@App - Win32 Release "
         "/App/a.h@App - Win32 Release /Lib/l.cpp@Lib - Win32 Release "},
        {"a trailing blank stays in its mask", " *.cpp ;*.h", "Win32 Debug",
         "/App/a.h@App - Win32 Debug "},
        // Without masks the search takes what the compiler compiles, not nothing.
        {"no masks", "", "Win32 Debug",
         "/App/a.cpp@App - Win32 Debug /Lib/l.cpp@Lib - Win32 Debug "},
        {"blank and empty masks", " ;;", "Win32 Debug",
         "/App/a.cpp@App - Win32 Debug /Lib/l.cpp@Lib - Win32 Debug "},
        {"an unknown or empty name takes each project's first", "*.cpp", "",
         "/App/a.cpp@App - Win32 Debug /Lib/l.cpp@Lib - Win32 Release "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWorkspaceSearchSource source;
        source.Init(m_workspace.get(), c.masks, c.configuration);
        source.Begin(nullptr, nullptr);
        EXPECT_EQ(Walk(source), c.expected);
        // The walk parks its project index past the end, so another call returns false again, and
        // it returns before path is written.
        std::string path = "unchanged";
        EXPECT_FALSE(source.GetNextFile(path));
        EXPECT_EQ(path, "unchanged");
    }
}

TEST_F(WorkspaceSearchSourceTest, BeginRestartsAndUninitialisedSourcesGiveNothing) {
    AddProject("App", {"Debug"}, {"a.cpp", "b.cpp"});
    CWorkspaceSearchSource source;
    std::string path;
    // Before Begin the project list is empty, and Begin with no workspace leaves it empty, so both
    // calls end without touching a workspace.
    EXPECT_FALSE(source.GetNextFile(path));
    source.Begin(nullptr, nullptr);
    EXPECT_FALSE(source.GetNextFile(path));

    source.Init(m_workspace.get(), "*.cpp", "Win32 Debug");
    source.Begin(nullptr, nullptr);
    const std::string first = Walk(source);
    EXPECT_EQ(first, "/App/a.cpp@App - Win32 Debug /App/b.cpp@App - Win32 Debug ");
    source.Begin(nullptr, nullptr);
    EXPECT_EQ(Walk(source), first);

    CDevStudioWorkspace empty;
    source.Init(&empty, "*", "");
    source.Begin(nullptr, nullptr);
    EXPECT_FALSE(source.GetNextFile(path));
}

// A whole search: the project's include directories (relative to the project's folder, not
// to the current directory) decide which includes resolve, and its definitions, with their
// values, which groups are taken. One file takes a definition away again.
TEST_F(WorkspaceSearchSourceTest, SettingsOfEachFileDecideWhatTheScannerFollows) {
    m_dir.Write("inc/common.h", "#if LEVEL >= 2\n#include \"level2.h\"\n#endif\n");
    m_dir.Write("inc/level2.h", "\n");
    m_dir.Write("inc/feature.h", "\n");
    m_dir.Write("std/stdhdr.h", "\n");
    m_dir.Write("app/src/main.c",
                "#include <common.h>\n#include <stdhdr.h>\n"
                "#ifdef FEATURE\n#include <feature.h>\n#else\n#include <nofeature.h>\n#endif\n");
    m_dir.Write("app/src/plain.c",
                "#include <common.h>\n#ifdef FEATURE\n#include <feature.h>\n"
                "#endif\n");
    m_dir.Write("app/app.dsp",
                "# Begin Project\n"
                "!IF  \"$(CFG)\" == \"app - Win32 Debug\"\n"
                "# ADD CPP /I \"..\\inc\" /D \"FEATURE\" /D LEVEL=2\n"
                "!ELSEIF  \"$(CFG)\" == \"app - Win32 Release\"\n"
                "# ADD CPP /X /I \"..\\inc\" /D LEVEL=1\n"
                "!ENDIF\n"
                "# Begin Target\n# Name \"app - Win32 Debug\"\n# Name \"app - Win32 Release\"\n"
                "# Begin Source File\nSOURCE=.\\src\\main.c\n# End Source File\n"
                "# Begin Source File\nSOURCE=.\\src\\plain.c\n"
                "!IF  \"$(CFG)\" == \"app - Win32 Debug\"\n"
                "# SUBTRACT CPP /D \"FEATURE\"\n"
                "!ENDIF\n# End Source File\n"
                "# End Target\n# End Project\n");
    m_dir.Write("all.dsw", WithCrLf("Project: \"app\"=.\\app\\app.dsp - Package Owner=<4>\n"));
    CDevStudioWorkspace workspace;
    ASSERT_EQ(workspace.Load(m_dir.Path("all.dsw")), 0);
    // Set after Load and still found by the Debug search, since the standard directories are added
    // when a file's settings are resolved, not when the project is read.
    g_standardIncludeDirs = {m_dir.Path("std")};

    auto search = [&](const char* configuration) {
        CSearchJob job;
        job.parseMacros = 1;
        CFileScanner scanner(&job);
        CWorkspaceSearchSource source;
        source.Init(&workspace, "*.c", configuration);
        source.Begin(nullptr, &scanner);
        std::string out;
        std::string path;
        while (source.GetNextFile(path)) {
            EXPECT_EQ(scanner.ScanRoot(path, &job.allNodes, nullptr), 0) << path;
            out += DumpIncludeGraph(scanner.GetCurrentNode(), m_dir.Root());
        }
        return out;
    };
    // Both files take LEVEL=2 from the project, but plain.c subtracts FEATURE in this
    // configuration and so leaves feature.h out.
    EXPECT_EQ(search("Win32 Debug"),
              "/app/src/main.c\n"
              "  /inc/common.h\n"
              "    /inc/level2.h\n"
              "  /std/stdhdr.h\n"
              "  /inc/feature.h\n"
              "/app/src/plain.c\n"
              "  /inc/common.h\n"
              "    /inc/level2.h\n");
    // /X drops the standard directories, so stdhdr.h is not found; without FEATURE main.c takes
    // its #else group; LEVEL=1 fails LEVEL >= 2, which keeps level2.h out.
    EXPECT_EQ(search("Win32 Release"),
              "/app/src/main.c\n"
              "  /inc/common.h\n"
              "  stdhdr.h missing\n"
              "  nofeature.h missing\n"
              "/app/src/plain.c\n"
              "  /inc/common.h\n");
}

// The compiler's own macros decide which branch of a Windows/other-system conditional a
// search follows; turned off, the search is what it was without them.
TEST_F(WorkspaceSearchSourceTest, TheCompilersMacrosChooseTheWindowsBranch) {
    m_dir.Write("app/main.cpp",
                "#ifdef _WIN32\n#include \"win.h\"\n#else\n#include <unistd.h>\n#endif\n"
                "#if _MSC_VER >= 1200 && defined(_DEBUG)\n#include \"msvc_debug.h\"\n#endif\n"
                "#ifdef __cplusplus\n#include \"cpp.h\"\n#endif\n");
    m_dir.Write("app/win.h", "\n");
    m_dir.Write("app/msvc_debug.h", "\n");
    m_dir.Write("app/cpp.h", "\n");
    // The project gives no /D at all, so what the conditionals see comes from the compiler: /MDd
    // brings _DEBUG and the .cpp extension __cplusplus.
    ASSERT_EQ(m_workspace->AddProject(m_dir.Write(
                  "app/app.dsp", WithCrLf("# Begin Project\n"
                                          "!IF  \"$(CFG)\" == \"app - Win32 Debug\"\n"
                                          "# ADD CPP /MDd /GX\n!ENDIF\n"
                                          "# Begin Target\n# Name \"app - Win32 Debug\"\n"
                                          "# Begin Source File\nSOURCE=.\\main.cpp\n"
                                          "# End Source File\n# End Target\n# End Project\n"))),
              0);
    for (bool compilerMacros : {true, false}) {
        SCOPED_TRACE(compilerMacros ? "with the compiler's macros" : "without");
        CSearchJob job;
        job.parseMacros = 1;
        CFileScanner scanner(&job);
        CWorkspaceSearchSource source;
        source.Init(m_workspace.get(), "", "Win32 Debug");
        source.SetCompilerMacros(compilerMacros);
        source.Begin(nullptr, &scanner);
        std::string out;
        std::string path;
        while (source.GetNextFile(path)) {
            EXPECT_EQ(scanner.ScanRoot(path, &job.allNodes, nullptr), 0) << path;
            out += DumpIncludeGraph(scanner.GetCurrentNode(), m_dir.Root());
        }
        // Without the macros an unknown name counts as 0 in #if, so _MSC_VER >= 1200 fails, and
        // the two #ifdef tests fail too; only the #else branch with unistd.h remains, which is in
        // no searched directory.
        EXPECT_EQ(out, compilerMacros ? "/app/main.cpp\n  /app/win.h\n  /app/msvc_debug.h\n"
                                        "  /app/cpp.h\n"
                                      : "/app/main.cpp\n  unistd.h missing\n");
    }
}

// Project entries and sources written in another letter case than the disk's are found, as
// on Windows, and nodes carry the path as it is on disk; with the fallback off the project
// is named as unreadable and the source as not found.
TEST_F(WorkspaceSearchSourceTest, LetterCaseFallbackFindsProjectsAndSources) {
    // App.C, Inc and Config.H differ from the disk only in letter case, while gone.c exists in no
    // spelling and must come out as missing.
    const std::string dsp =
        "# Begin Project\n!IF  \"$(CFG)\" == \"SDL - Win32 Debug\"\n# ADD CPP /I \"Inc\"\n"
        "!ENDIF\n# Begin Target\n# Name \"SDL - Win32 Debug\"\n"
        "# Begin Source File\nSOURCE=.\\Src\\Main\\App.C\n# End Source File\n"
        "# Begin Source File\nSOURCE=.\\src\\gone.c\n# End Source File\n"
        "# End Target\n# End Project\n";
    m_dir.Write("ws/sdl/src/main/app.c", "#include <Config.H>\n");
    m_dir.Write("ws/sdl/inc/config.h", "\n");
    m_dir.Write("ws/net/Net.vcproj",
                "<?xml version=\"1.0\"?>\n<VisualStudioProject Version=\"7.10\"><Configurations>"
                "<Configuration Name=\"Debug|Win32\"><Tool Name=\"VCCLCompilerTool\"/>"
                "</Configuration></Configurations><Files>"
                "<File RelativePath=\".\\SRC\\Net.cpp\"/></Files></VisualStudioProject>\n");
    m_dir.Write("ws/net/src/net.cpp", "\n");
    const std::string dsw = "Project: \"SDL\"=.\\SDL\\SDL.DSP - Package Owner=<4>\n";
    m_dir.Write("ws/lf.dsw", dsw);
    m_dir.Write("ws/crlf.dsw", WithCrLf(dsw));
    m_dir.Write("ws/all.sln",
                WithCrLf("Microsoft Visual Studio Solution File, Format Version 8.00\n"
                         "Project(\"{8BC9CEB8-8B4A-11D0-8D11-00A0C91BC942}\") = \"Net\", "
                         "\"NET\\net.VCPROJ\", \"{A}\"\nEndProject\n"));
    struct Case {
        const char* name;
        const char* file;
        bool ignoreCase;
        const char* unreadable;  // below the root, or empty
        const char* graph;
    };
    // With exact case the project itself cannot be opened, so its entry is listed as looked for
    // and the graph is empty; loading still succeeds. gone.c comes under /ws/sdl because the
    // project was opened by its path on disk, from which its folder is taken.
    const Case cases[] = {
        {"workspace, LF", "ws/lf.dsw", true, "",
         "/ws/sdl/src/main/app.c\n  /ws/sdl/inc/config.h\n/ws/sdl/src/gone.c missing\n"},
        {"workspace, CR LF", "ws/crlf.dsw", true, "",
         "/ws/sdl/src/main/app.c\n  /ws/sdl/inc/config.h\n/ws/sdl/src/gone.c missing\n"},
        {"workspace, exact case", "ws/lf.dsw", false, "/ws/SDL/SDL.DSP", ""},
        {"solution", "ws/all.sln", true, "", "/ws/net/src/net.cpp\n"},
        {"solution, exact case", "ws/all.sln", false, "/ws/NET/net.VCPROJ", ""},
    };
    for (const Case& c : cases) {
        for (bool crLf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (crLf ? ", project with CR LF" : ", project with LF"));
            m_dir.Write("ws/sdl/SDL.dsp", crLf ? WithCrLf(dsp) : dsp);
            std::vector<std::string> messages;
            std::unique_ptr<CWorkspace> workspace =
                LoadWorkspaceFile(m_dir.Path(c.file), messages, {}, c.ignoreCase);
            ASSERT_NE(workspace, nullptr);
            std::string unreadable;
            for (const std::string& path : workspace->unreadableProjects) {
                unreadable += path.substr(m_dir.Root().size());
            }
            EXPECT_EQ(unreadable, c.unreadable);

            CSearchJob job;
            job.parseMacros = 1;
            CFileScanner scanner(&job);
            // The scanner's switch governs the lookup of includes, the source's that of the source
            // files, so both must follow the case.
            scanner.SetIgnoreCase(c.ignoreCase);
            CWorkspaceSearchSource source;
            source.Init(workspace.get(), "", "");
            source.SetIgnoreCase(c.ignoreCase);
            source.Begin(nullptr, &scanner);
            std::string graph;
            std::string path;
            // The result of ScanRoot is dropped on purpose, since gone.c cannot be read and its
            // node still belongs in the graph as missing.
            while (source.GetNextFile(path)) {
                (void)scanner.ScanRoot(path, &job.allNodes, nullptr);
                graph += DumpIncludeGraph(scanner.GetCurrentNode(), m_dir.Root());
            }
            EXPECT_EQ(graph, c.graph);
        }
    }

    // Without the fallback, a source in other letter case is handed out as written.
    std::vector<std::string> messages;
    // Loads the SDL.dsp that the loop wrote last, named in its exact case so that it opens with
    // the fallback off; only the source's spelling is then in question.
    std::unique_ptr<CWorkspace> workspace =
        LoadWorkspaceFile(m_dir.Path("ws/sdl/SDL.dsp"), messages, {}, false);
    ASSERT_NE(workspace, nullptr);
    CSearchJob job;
    CFileScanner scanner(&job);
    CWorkspaceSearchSource source;
    source.Init(workspace.get(), "*.c", "");
    // The constructor turns ignoring case on, so it has to be turned off here. The scanner must be
    // given as well, because the correction runs only with one and the check would otherwise pass
    // whatever the switch says.
    source.SetIgnoreCase(false);
    source.Begin(nullptr, &scanner);
    std::string path;
    ASSERT_TRUE(source.GetNextFile(path));
    EXPECT_EQ(path, m_dir.Path("ws/sdl/Src/Main/App.C"));
}

}  // namespace
