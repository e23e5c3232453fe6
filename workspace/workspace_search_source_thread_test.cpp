// A workspace search run by the engine on its worker thread, as the Workspace page runs it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "scan/include_node.h"
#include "scan/search_engine.h"
#include "workspace/dev_studio_workspace.h"
#include "workspace/standard_include_dirs.h"
#include "workspace/workspace_search_source.h"
#include "workspace/workspace_testutil.h"

namespace {

// Carries results from the engine's worker thread to the test thread. m_mutex guards both m_roots
// and m_finished, and the roots are kept in the order they were reported.
class CRootCollector final : public CSearchListener {
public:
    void OnFileStarted(CIncludeNode*) override {}
    void OnRootFinished(CIncludeNode* root) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_roots.push_back(root);
    }
    void OnSearchFinished() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    std::vector<CIncludeNode*> WaitForRoots() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a search that finished before the wait began, as well as spurious
        // wakeups. There is no timeout, so this returns only after OnSearchFinished has run.
        m_changed.wait(lock, [this] { return m_finished; });
        return m_roots;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CIncludeNode*> m_roots;
    bool m_finished = false;
};

// Both projects name the same relative include directory; each finds its own.
TEST(WorkspaceSearchThreadTest, EachProjectResolvesAgainstItsOwnFolder) {
    CTempTree dir;
    const std::string project =
        "# Begin Project\n!IF  \"$(CFG)\" == \"NAME - Win32 Debug\"\n"
        "# ADD CPP /I \"inc\" /D \"NAME\"\n!ENDIF\n"
        "# Begin Target\n# Name \"NAME - Win32 Debug\"\n"
        "# Begin Source File\nSOURCE=.\\main.c\n# End Source File\n";
    for (const std::string name : {"one", "two"}) {
        std::string text = project;
        // Searching again from the start ends because neither "one" nor "two" contains "NAME". The
        // match is case-sensitive, so for "one" the line # Name "NAME - Win32 Debug" becomes #
        // Name "one - Win32 Debug".
        for (size_t at = text.find("NAME"); at != std::string::npos; at = text.find("NAME")) {
            text.replace(at, 4, name);
        }
        dir.Write(name + "/" + name + ".dsp", text);
        dir.Write(name + "/main.c", "#include <shared.h>\n");
        // The nested include is active only under the project's own define, so one_only.h in the
        // dump shows that both /I and /D came from project one.
        dir.Write(name + "/inc/shared.h",
                  "#ifdef " + name + "\n#include \"" + name + "_only.h\"\n#endif\n");
        dir.Write(name + "/inc/" + name + "_only.h", "\n");
    }
    dir.Write("w.dsw", "Project: \"one\"=.\\one\\one.dsp - x\nProject: \"two\"=two/two.dsp - x\n");
    CDevStudioWorkspace workspace;
    ASSERT_EQ(workspace.Load(dir.Path("w.dsw")), 0);
    // Leftover entries in this global list could otherwise take part in resolving the includes.
    g_standardIncludeDirs.clear();

    CWorkspaceSearchSource source;
    source.Init(&workspace, "*.c", "Win32 Debug");
    CRootCollector listener;
    CSearchJob job;
    job.listener = &listener;
    job.SetSource(&source, 1);
    // The engine is declared after the source, listener and job it reaches through pointers, so it
    // is destroyed before them.
    CSearchEngine engine(&job);
    ASSERT_EQ(engine.Start(1 << 20), 0);
    std::string dump;
    // Blocks until the search is finished, then reads the graphs on this thread before the engine
    // is stopped.
    for (const CIncludeNode* root : listener.WaitForRoots()) {
        dump += DumpIncludeGraph(root, dir.Root());
    }
    engine.Stop(CSearchEngine::kInfinite);
    EXPECT_EQ(dump,
              "/one/main.c\n  /one/inc/shared.h\n    /one/inc/one_only.h\n"
              "/two/main.c\n  /two/inc/shared.h\n    /two/inc/two_only.h\n");
}

}  // namespace
