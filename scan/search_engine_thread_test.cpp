#include "scan/search_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <thread>

#include "platform/memory_disk.h"
#include "platform/text_testutil.h"
#include "scan/directory_search_source.h"
#include "scan/file_scanner.h"
#include "scan/generated_tree_testutil.h"
#include "scan/include_node.h"
#include "scan/scan_fixture_testutil.h"

namespace {

constexpr size_t kStack = 1 << 20;

// Hands out a fixed list of files, configuring the scanner for each as real sources do.
class CListSource : public CSearchSource {
public:
    explicit CListSource(std::vector<std::string> files) : m_files(std::move(files)) {}

    void Begin(CStopEvent* stopEvent, CFileScanner* scanner) override {
        CSearchSource::Begin(stopEvent, scanner);
        m_next = 0;
    }
    bool GetNextFile(std::string& path) override {
        if (m_next >= m_files.size()) {
            return false;
        }
        m_scanner->Configure(CPreprocessorSettings{});
        path = m_files[m_next++];
        return true;
    }

private:
    std::vector<std::string> m_files;
    size_t m_next = 0;
};

// Holds the worker inside OnFileStarted of a chosen file until a stop is requested, so a
// test can press Stop at a known moment. Tells the test when the worker is held.
class CHoldingListener : public CRecordingListener {
public:
    CHoldingListener(CSearchEngine& engine, std::string holdAt)
        : m_engine(engine), m_holdAt(std::move(holdAt)) {}

    void OnFileStarted(CIncludeNode* node) override {
        CRecordingListener::OnFileStarted(node);
        if (node->path != m_holdAt) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = true;
        }
        m_cv.notify_all();
        m_engine.IsStopRequested(CSearchEngine::kInfinite);
    }

    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
    }

private:
    CSearchEngine& m_engine;
    std::string m_holdAt;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
};

void WaitForIdle(const CSearchEngine& engine) {
    while (engine.IsRunning()) {
        std::this_thread::yield();
    }
}

class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_tree.Write("a.c", "#include \"x.h\"\n#include \"y.h\"\n");
        m_tree.Write("x.h", "#include \"b.c\"\n");
        m_tree.Write("y.h", "");
        m_tree.Write("b.c", "int b;\n");
    }
    void TearDown() override { m_job.allNodes.Clear(); }

    std::string P(const std::string& relative) const { return m_tree.Path(relative); }

    CTempTree m_tree;
    CSearchJob m_job;
};

TEST_F(SearchEngineTest, ReportsEveryFileBeforeItsRootAndFinishedLast) {
    CListSource source({P("a.c"), P("b.c")});
    CRecordingListener listener;
    m_job.listener = &listener;
    m_job.SetSource(&source, 0);
    m_job.filesProcessed = 7;
    CSearchEngine engine(&m_job);
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);
    const std::vector<std::string> expected = {
        "started " + P("a.c"),
        "started " + P("x.h"),
        "started " + P("b.c"),
        "started " + P("y.h"),
        "root " + P("a.c"),
        "root " + P("b.c"),  // read earlier as an include: reported, not read again
        "finished"};
    EXPECT_EQ(listener.Events(), expected);
    EXPECT_EQ(m_job.filesProcessed, 0);
    EXPECT_LE(m_job.startTime, m_job.endTime);
    EXPECT_NE(m_job.startTime, CSearchJob::Clock::time_point{});
    EXPECT_EQ(m_job.allNodes.size(), 4u);
}

TEST_F(SearchEngineTest, ASourceWithoutFilesOnlyFinishes) {
    CSearchSource source;
    CRecordingListener listener;
    m_job.listener = &listener;
    m_job.SetSource(&source, 1);
    CSearchEngine engine(&m_job);
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);
    EXPECT_EQ(listener.Events(), std::vector<std::string>{"finished"});
    EXPECT_NE(m_job.endTime, CSearchJob::Clock::time_point{});
}

TEST_F(SearchEngineTest, StopLetsTheFileBeingReadFinishAndReportsItsRoot) {
    CSearchEngine engine(&m_job);
    CListSource source({P("a.c"), P("b.c")});
    for (int macros = PARSE_PLAIN; macros <= PARSE_EXACT; ++macros) {
        SCOPED_TRACE(macros);
        m_job.allNodes.Clear();
        CHoldingListener held(engine, P("a.c"));
        m_job.listener = &held;
        m_job.SetSource(&source, macros);
        ASSERT_EQ(engine.Start(kStack), 0);
        held.WaitUntilHeld();
        EXPECT_TRUE(engine.IsRunning());
        EXPECT_EQ(engine.Start(kStack), 183);  // a second start while running changes nothing
        EXPECT_EQ(engine.Stop(CSearchEngine::kInfinite), 0);
        EXPECT_FALSE(engine.IsRunning());
        const std::vector<std::string> expected = {"started " + P("a.c"), "root " + P("a.c"),
                                                   "finished"};
        EXPECT_EQ(held.Events(), expected);
        // a.c was read to its end: in macro mode its includes got nodes before the stop check.
        const CIncludeNode* root = m_job.allNodes.front();
        EXPECT_EQ(root->lines, 3);
        EXPECT_EQ(root->children.size(), macros ? 2u : 0u);
    }
    EXPECT_EQ(engine.Stop(CSearchEngine::kInfinite), -1);
}

TEST_F(SearchEngineTest, StopWhenIdleAndRestartAfterARunThatEnded) {
    CRecordingListener listener;
    CListSource source({P("y.h")});
    m_job.listener = &listener;
    m_job.SetSource(&source, 0);
    CSearchEngine engine(&m_job);
    EXPECT_EQ(engine.Stop(CSearchEngine::kInfinite), -1);
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_TRUE(engine.IsStopRequested(0));  // no stop event before the first run

    // Each run starts on an empty result, as the document clears it before a search.
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);
    EXPECT_EQ(engine.Stop(CSearchEngine::kInfinite), -1);
    m_job.allNodes.Clear();
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);

    // A stopped run leaves its stop event set; the next run gets a fresh one.
    m_job.allNodes.Clear();
    CHoldingListener held(engine, P("y.h"));
    m_job.listener = &held;
    ASSERT_EQ(engine.Start(kStack), 0);
    held.WaitUntilHeld();
    EXPECT_EQ(engine.Stop(5), 0);  // a finite time-out waits for the worker all the same
    m_job.allNodes.Clear();
    m_job.listener = &listener;
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);

    const std::vector<std::string> run = {"started " + P("y.h"), "root " + P("y.h"), "finished"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), run.begin(), run.end());
    }
    EXPECT_EQ(listener.Events(), expected);
    EXPECT_EQ(held.Events(), run);
}

TEST_F(SearchEngineTest, StopRacingTheEndOfARunReleasesTheWorkerOnce) {
    CRecordingListener listener;
    CListSource source({P("y.h")});
    m_job.listener = &listener;
    m_job.SetSource(&source, 0);
    CSearchEngine engine(&m_job);
    int stopped = 0;
    const int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        m_job.allNodes.Clear();
        ASSERT_EQ(engine.Start(kStack), 0);
        for (int spin = 0; spin < round % 50; ++spin) {
            std::this_thread::yield();
        }
        const int result = engine.Stop(CSearchEngine::kInfinite);
        ASSERT_TRUE(result == 0 || result == -1) << result;
        stopped += result == 0;
        EXPECT_FALSE(engine.IsRunning());
    }
    const std::vector<std::string> events = listener.Events();
    int finished = 0;
    for (const std::string& event : events) {
        finished += event == "finished";
    }
    EXPECT_EQ(finished, kRounds);
    EXPECT_EQ(events.back(), "finished");
    RecordProperty("StoppedRounds", stopped);
}

TEST_F(SearchEngineTest, DestructorStopsARunningSearch) {
    CListSource source({P("a.c"), P("b.c")});
    auto engine = std::make_unique<CSearchEngine>(&m_job);
    CHoldingListener held(*engine, P("x.h"));
    m_job.listener = &held;
    m_job.SetSource(&source, 0);
    ASSERT_EQ(engine->Start(kStack), 0);
    held.WaitUntilHeld();
    engine.reset();
    // x.h was being read: it finishes (b.c, which it includes, is not begun), a.c is
    // reported, and nothing after the stop.
    const std::vector<std::string> expected = {"started " + P("a.c"), "started " + P("x.h"),
                                               "root " + P("a.c"), "finished"};
    EXPECT_EQ(held.Events(), expected);
}

// Reads every finished root's graph on another thread while the worker goes on, as the
// tree display does: the node shared by all unfound includes of one name must not be
// written once a root holding it has been handed over.
class CReadingListener : public CSearchListener {
public:
    CReadingListener() : m_reader([this] { Read(); }) {}
    ~CReadingListener() override { Finish(); }

    void OnFileStarted(CIncludeNode*) override {}
    void OnRootFinished(CIncludeNode* root) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_roots.push_back(root);
    }
    void OnSearchFinished() override {}

    void Finish() {
        m_done = true;
        if (m_reader.joinable()) {
            m_reader.join();
        }
    }

private:
    void Read() {
        while (!m_done) {
            std::vector<CIncludeNode*> roots;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                roots = m_roots;
            }
            int unfound = 0;
            for (const CIncludeNode* root : roots) {
                for (const CIncludeNode* child : root->children) {
                    unfound += child->notFound ? 1 : 0;
                }
            }
            m_unfound = unfound;
            std::this_thread::yield();
        }
    }

    std::mutex m_mutex;
    std::vector<CIncludeNode*> m_roots;
    std::atomic<bool> m_done{false};
    std::atomic<int> m_unfound{0};
    std::thread m_reader;
};

TEST_F(SearchEngineTest, AnUnfoundNodeSharedByRootsIsNotWrittenAfterItsFirstRootIsHandedOver) {
    std::vector<std::string> files;
    for (int i = 0; i < 200; ++i) {
        const std::string name = Concat("r", i, ".c");
        m_tree.Write(name, "#include \"missing.h\"\n#include <missing.h>\n");
        files.push_back(P(name));
    }
    CListSource source(files);
    CReadingListener reader;
    m_job.listener = &reader;
    m_job.SetSource(&source, 1);
    CSearchEngine engine(&m_job);
    ASSERT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);
    reader.Finish();
    // One shared node for the name, linked twice from every root.
    EXPECT_EQ(m_job.allNodes.size(), files.size() + 1);
    for (const CIncludeNode* node : m_job.allNodes) {
        EXPECT_EQ(node->notFound, node->path == "missing.h") << node->path;
    }
}

// A run reads the job's disk through one cache shared by the source and the scanner, hands
// the source's letter-case switch to the scanner, and starts with an empty unreadable list.
TEST(SearchEngineDiskTest, ARunSharesOneSnapshotOfTheJobsDisk) {
    platform::CMemoryDisk memory;
    memory.AddFile("/p/a.c", "#include \"Inc/X.H\"\n#include \"dir.h\"\n");
    memory.AddFile("/p/b.c", "#include \"inc/x.h\"\n");
    memory.AddFile("/p/inc/x.h", "");
    memory.AddDirectory("/p/dir.h");
    for (const bool ignoreCase : {false, true}) {
        SCOPED_TRACE(ignoreCase);
        memory.ResetCounts();
        CSearchJob job;
        job.disk = &memory;
        CDirectorySearchSource source;
        source.Setup("/p", "*.c;*.h;*.C", "", true);
        source.SetIgnoreCase(ignoreCase);
        CRecordingListener listener;
        job.listener = &listener;
        job.SetSource(&source, 0);
        job.AddUnreadable("/stale", "left from an earlier run");
        CSearchEngine engine(&job);
        ASSERT_EQ(engine.Start(kStack), 0);
        WaitForIdle(engine);
        std::string dump;
        for (const std::string& event : listener.Events()) {
            if (event.rfind("root ", 0) == 0) {
                for (CIncludeNode* node : job.allNodes) {
                    if (node->path == event.substr(5)) {
                        dump += DumpIncludeGraph(node, "/p/");
                        break;
                    }
                }
            }
        }
        // Directory by directory, mask by mask: "*.c", "*.h" (the folder dir.h), "*.C".
        const std::string x = ignoreCase ? "  inc/x.h\n" : "  Inc/X.H missing\n";
        EXPECT_EQ(dump, "a.c\n" + x + "  dir.h\nb.c\n  inc/x.h\ndir.h\na.c\n" + x +
                            "  dir.h\nb.c\n  inc/x.h\ninc/x.h\n");
        ASSERT_EQ(job.unreadable.size(), 1u);
        EXPECT_EQ(job.unreadable[0].path, "/p/dir.h");
        EXPECT_EQ(memory.ListCount("/p"), 1u);
        EXPECT_EQ(memory.ListCount("/p/inc"), 1u);
        EXPECT_EQ(memory.StatCount("/p/inc/x.h"), 1u);
        job.allNodes.Clear();
    }
}

// Threads that scan top-level files side by side meet the same headers at the same moment;
// each file is still read, and each candidate path stat'ed, once for the whole search, in
// plain mode (one thread reads) as in macro mode.
TEST(SearchEngineDiskTest, ThreadsInStepReadEachFileOnce) {
    platform::CMemoryDisk memory;
    std::vector<std::string> roots;
    std::string chain;
    for (int i = 0; i < 30; ++i) {
        chain += "#include \"h" + std::to_string(i) + ".h\"\n";
        memory.AddFile("/p/h" + std::to_string(i) + ".h", "#define H" + std::to_string(i) + "\n");
    }
    for (int i = 0; i < 64; ++i) {
        roots.push_back("/p/s" + std::to_string(i) + ".c");
        memory.AddFile(roots.back(), chain + "#include \"absent.h\"\n");
    }
    roots.push_back("/p/h5.h");  // a header met again as a top-level file
    for (const int mode : {PARSE_PLAIN, PARSE_MACROS}) {
        SCOPED_TRACE(mode);
        memory.ResetCounts();
        CListSource source(roots);
        CSearchJob job;
        job.disk = &memory;
        job.jobs = 8;
        job.SetSource(&source, mode);
        CSearchEngine engine(&job);
        ASSERT_EQ(engine.Start(kStack), 0);
        WaitForIdle(engine);
        for (const std::string& root : roots) {
            EXPECT_EQ(memory.ReadCount(root), 1u) << root;
        }
        for (int i = 0; i < 30; ++i) {
            const std::string header = "/p/h" + std::to_string(i) + ".h";
            EXPECT_EQ(memory.ReadCount(header), 1u) << header;
            EXPECT_EQ(memory.StatCount(header), 1u) << header;
        }
        EXPECT_EQ(memory.StatCount("/p/absent.h"), 1u);
        // Plain mode: one graph. Macro mode: each root with its headers, and h5.h alone.
        // Both: one node for the name no root could find.
        EXPECT_EQ(job.allNodes.size(), mode == PARSE_PLAIN ? 64u + 30u + 1u : 64u * 31u + 1u + 1u);
        job.allNodes.Clear();
    }
}

// Everything a run reports and makes, rendered: the notifications in order, each root's
// graph, the order of the result's nodes and what could not be read.
std::string RunAndRender(CSearchJob& job, CSearchSource& source, int parseMacros, int jobs,
                         const std::string& prefix) {
    CRecordingListener listener;
    job.listener = &listener;
    job.SetSource(&source, parseMacros);
    job.jobs = jobs;
    CSearchEngine engine(&job);
    EXPECT_EQ(engine.Start(kStack), 0);
    WaitForIdle(engine);
    std::string out;
    for (const std::string& event : listener.Events()) {
        out += event + "\n";
        if (event.rfind("root ", 0) == 0) {
            for (const CIncludeNode* node : job.allNodes) {
                if (node->path == event.substr(5)) {
                    out += DumpGraph(node, prefix);
                    break;
                }
            }
        }
    }
    out += "nodes:";
    for (const CIncludeNode* node : job.allNodes) {
        out += " " + node->path.substr(node->path.rfind('/') + 1);
    }
    out += "\nerror directives: " + std::to_string(job.errorDirectives);
    out += "\nunreadable:";
    for (const CUnreadableEntry& entry : job.unreadable) {
        out += " " + entry.path.substr(prefix.size()) + " (" + entry.reason + ")";
    }
    job.allNodes.Clear();
    job.listener = nullptr;
    return out;
}

TEST(SearchEngineJobsTest, ManyThreadsReportExactlyWhatOneThreadReports) {
    CTempTree tree;
    const CGeneratedTree generated = WriteGeneratedTree(tree.Root(), 6, 20, 30, 11);
    tree.MakeDirectory("src/folder.h/");
    tree.Write("src/odd.c",
               "#include \"s1.c\"\n#include <gone.h>\n#include \"folder.h\"\n#error stop\n");
    std::vector<std::string> files;
    for (const std::string& source : generated.sources) {
        files.push_back(tree.Path(source));
    }
    files.push_back(tree.Path("src/odd.c"));
    files.push_back(tree.Path("src/never_written.c"));
    files.push_back(tree.Path("src/s3.c"));  // twice: read again in macro mode only
    class CIncludingSource : public CListSource {
    public:
        CIncludingSource(std::vector<std::string> files, std::vector<std::string> dirs)
            : CListSource(std::move(files)), m_dirs(std::move(dirs)) {}
        bool GetNextFile(std::string& path) override {
            if (!CListSource::GetNextFile(path)) {
                return false;
            }
            CPreprocessorSettings settings;
            settings.includeDirs = m_dirs;
            settings.defines = {"FEATURE_" + std::to_string(path.size() % 3)};
            m_scanner->Configure(settings);
            return true;
        }

    private:
        std::vector<std::string> m_dirs;
    };
    const std::vector<std::string> dirs = {tree.Path("include"), tree.Path("include/m0")};
    for (int macros = PARSE_PLAIN; macros <= PARSE_EXACT; ++macros) {
        SCOPED_TRACE(macros);
        CSearchJob job;
        CIncludingSource one(files, dirs);
        const std::string expected = RunAndRender(job, one, macros, 1, tree.Root() + "/");
        for (int jobs : {2, 4, 9}) {
            SCOPED_TRACE(jobs);
            CIncludingSource many(files, dirs);
            EXPECT_EQ(RunAndRender(job, many, macros, jobs, tree.Root() + "/"), expected);
        }
        EXPECT_NE(expected.find("gone.h lines=0 missing"), std::string::npos);
        // Exact mode passes over a directory as the compiler does, looking further.
        EXPECT_NE(
            expected.find(macros == PARSE_EXACT ? "error directives: 1" : "error directives: 0"),
            std::string::npos);
        if (macros != PARSE_EXACT) {
            EXPECT_NE(expected.find("folder.h (Is a directory)"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// Every read and stat goes through the search's disk, and each file is read once for all
// the top-level files and threads of a search, however often it is included.
TEST(ExactScannerDiskTest, EachFileReadOnceThroughTheSearchesDisk) {
    platform::CMemoryDisk disk;
    disk.AddFile("/p/a.c", "#include \"h.h\"\n#include \"h.h\"\n#include <sys.h>\n");
    disk.AddFile("/p/b.c", "#include \"h.h\"\n");
    disk.AddFile("/p/h.h", "#ifdef AGAIN\n#include \"twice.h\"\n#endif\n#define AGAIN\n");
    disk.AddFile("/p/twice.h", "");
    disk.AddFile("/i/sys.h", "");
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        disk.ResetCounts();
        class CDirsSource : public CListSource {
        public:
            using CListSource::CListSource;
            bool GetNextFile(std::string& path) override {
                if (!CListSource::GetNextFile(path)) {
                    return false;
                }
                CPreprocessorSettings settings;
                settings.includeDirs = {"/i"};
                m_scanner->Configure(settings);
                return true;
            }
        };
        CDirsSource source({"/p/a.c", "/p/b.c", "/p/a.c"});
        CSearchJob job;
        job.disk = &disk;
        job.jobs = jobs;
        job.SetSource(&source, PARSE_EXACT);
        CRecordingListener listener;
        job.listener = &listener;
        CSearchEngine engine(&job);
        ASSERT_EQ(engine.Start(kStack), 0);
        WaitForIdle(engine);
        for (const char* path : {"/p/a.c", "/p/b.c", "/p/h.h", "/p/twice.h", "/i/sys.h"}) {
            EXPECT_EQ(disk.ReadCount(path), 1u) << path;
        }
        ASSERT_EQ(job.allNodes.size(), 3u + 5u + 2u);
        job.allNodes.Clear();
    }
}

}  // namespace
