// The scanner against the disk: what it asks the disk and how often, letter case, files it
// cannot read, and paths through symbolic links. Most cases run on the in-memory disk, which
// counts every call; links and FIFOs need the real one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cached_disk.h"
#include "platform/memory_disk.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "scan/read_limits_testutil.h"
#include "scan/scan_fixture_testutil.h"

namespace {

struct CFile {
    std::string path;
    std::string content;
};

// One search over a memory disk: every root scanned in order by one scanner, each root's
// graph dumped (paths without the "/w/" prefix), then the nonzero results and the
// unreadable entries.
struct CMemorySearch {
    platform::CMemoryDisk disk;
    CSearchJob job;

    explicit CMemorySearch(const std::vector<CFile>& files, bool macros = false) {
        for (const CFile& file : files) {
            if (file.path.back() == '/') {
                disk.AddDirectory(file.path);
            } else if (file.content == "<special>") {
                disk.AddSpecial(file.path);
            } else {
                disk.AddFile(file.path, file.content);
            }
        }
        job.parseMacros = macros ? 1 : 0;
    }
    ~CMemorySearch() { job.allNodes.Clear(); }

    std::string Run(const std::vector<std::string>& roots, const CPreprocessorSettings& settings,
                    bool ignoreCase = false) {
        platform::CCachedDisk cache(disk);
        CFileScanner scanner(&job, &cache);
        scanner.SetIgnoreCase(ignoreCase);
        std::string dump;
        for (const std::string& root : roots) {
            scanner.Configure(settings);
            const int result = scanner.ScanRoot(root, &job.allNodes, nullptr);
            dump += DumpGraph(scanner.GetCurrentNode(), "/w/");
            if (result != 0) {
                dump += "-> " + std::to_string(result) + "\n";
            }
        }
        for (const CUnreadableEntry& entry : job.unreadable) {
            dump += "unreadable " + entry.path + ": " + entry.reason + "\n";
        }
        return dump;
    }
};

CPreprocessorSettings IncludeDirs(std::vector<std::string> dirs) {
    CPreprocessorSettings settings;
    settings.includeDirs = std::move(dirs);
    return settings;
}

// Plain mode reads each file once per search and asks about each candidate path once,
// however many includes and top-level files lead to it.
TEST(FileScannerDiskTest, PlainModeReadsEachFileAndStatsEachCandidateOnce) {
    const std::string includes = "#include \"common.h\"\n#include <sys.h>\n#include \"gone.h\"\n";
    CMemorySearch search({{"/w/a.c", includes + includes},
                          {"/w/b.c", includes},
                          {"/w/common.h", "#include <sys.h>\n#include \"gone.h\"\n"},
                          {"/i2/sys.h", "#include \"gone.h\"\n"}});
    const std::string dump = search.Run({"/w/a.c", "/w/b.c"}, IncludeDirs({"/i1", "/i2"}));
    EXPECT_EQ(dump,
              "a.c lines=7\n"
              "  common.h lines=3\n    /i2/sys.h lines=2\n      gone.h lines=0 missing\n"
              "    gone.h lines=0 missing (repeat)\n"
              "  /i2/sys.h lines=2 (repeat)\n  gone.h lines=0 missing (repeat)\n"
              "  common.h lines=3 (repeat)\n"
              "  /i2/sys.h lines=2 (repeat)\n  gone.h lines=0 missing (repeat)\n"
              "b.c lines=4\n"
              "  common.h lines=3\n    /i2/sys.h lines=2\n      gone.h lines=0 missing\n"
              "    gone.h lines=0 missing (repeat)\n"
              "  /i2/sys.h lines=2 (repeat)\n  gone.h lines=0 missing (repeat)\n");
    for (const char* file : {"/w/a.c", "/w/b.c", "/w/common.h", "/i2/sys.h"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(search.disk.ReadCount(file), 1u);
    }
    EXPECT_EQ(search.disk.TotalReads(), 4u);
    // Candidates of gone.h: beside each includer, then in each include directory under the
    // top-level file's folder and alone.
    for (const char* candidate :
         {"/w/gone.h", "/i2/gone.h", "/w/i1/gone.h", "/i1/gone.h", "/w/i2/gone.h", "/w/i1/sys.h",
          "/i1/sys.h", "/w/i2/sys.h", "/i2/sys.h", "/w/common.h"}) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(search.disk.StatCount(candidate), 1u);
    }
    EXPECT_EQ(search.disk.TotalLists(), 0u) << "exact case needs no listing";
}

// Macro mode scans a header again for every top-level file, as its macros may differ, but
// the disk is still read once per file and asked about each candidate once per search.
TEST(FileScannerDiskTest, MacroModeReadsAndStatsOncePerSearch) {
    CMemorySearch search({{"/w/a.c", "#include \"common.h\"\n#include \"common.h\"\n"},
                          {"/w/b.c", "#include \"common.h\"\n"},
                          {"/w/common.h", "#include \"gone.h\"\n"}},
                         true);
    search.Run({"/w/a.c", "/w/b.c"}, {});
    EXPECT_EQ(search.disk.ReadCount("/w/common.h"), 1u);
    EXPECT_EQ(search.disk.StatCount("/w/common.h"), 1u);
    EXPECT_EQ(search.disk.StatCount("/w/gone.h"), 1u);
}

// With letter case ignored, a candidate missing as written is found in other case and the
// node carries the path as on disk; exact case keeps the old results.
TEST(FileScannerDiskTest, LetterCaseFallback) {
    const std::vector<CFile> files = {
        {"/w/src/Main.c", ""},  {"/w/Inc/Win/Config.h", ""}, {"/w/inc2/Same.H", ""},
        {"/w/inc2/same.h", ""}, {"/w/inc2/SAME.h", ""},      {"/w/sub/Local.h", ""},
        {"/sys/Windows.h", ""},
    };
    struct CCase {
        const char* name;
        std::string include;
        std::vector<std::string> includeDirs;
        std::string ignoring;  // the include's line of the dump with the fallback on
    };
    const CCase cases[] = {
        {"beside the includer, nested components", "\"SUB/local.H\"", {}, "sub/Local.h lines=1"},
        {"through an include directory written in other case",
         "<win/CONFIG.H>",
         {"/w/inc"},
         "Inc/Win/Config.h lines=1"},
        {"through the include directory alone", "<windows.h>", {"/SYS"}, "/sys/Windows.h lines=1"},
        {"several matches: the byte-wise first wins", "\"Inc2/same.H\"", {}, "inc2/SAME.h lines=1"},
        {"exactly written wins over other matches", "\"inc2/same.h\"", {}, "inc2/same.h lines=1"},
        {"missing in every case", "\"sub/other.h\"", {}, "sub/other.h lines=0 missing"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CFile> withSource = files;
        withSource.push_back({"/w/a.c", "#include " + c.include + "\n"});
        const std::string written = c.include.substr(1, c.include.size() - 2);
        CMemorySearch exact(withSource);
        const bool exactFinds = written == "inc2/same.h";
        EXPECT_EQ(
            exact.Run({"/w/a.c"}, IncludeDirs(c.includeDirs)),
            "a.c lines=2\n  " +
                (exactFinds ? std::string("inc2/same.h lines=1") : written + " lines=0 missing") +
                "\n");
        CMemorySearch ignoring(withSource);
        EXPECT_EQ(ignoring.Run({"/w/a.c"}, IncludeDirs(c.includeDirs), true),
                  "a.c lines=2\n  " + c.ignoring + "\n");
    }
}

// Each folder is listed once per search however many lookups fall back through it.
TEST(FileScannerDiskTest, LetterCaseFallbackListsEachFolderOnce) {
    std::string source;
    std::vector<CFile> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back({"/w/inc/H" + std::to_string(i) + ".h", ""});
        source += "#include <h" + std::to_string(i) + ".H>\n#include <none.h>\n";
    }
    files.push_back({"/w/a.c", source});
    files.push_back({"/w/b.c", source});
    CMemorySearch search(files);
    search.Run({"/w/a.c", "/w/b.c"}, IncludeDirs({"/w/inc"}), true);
    EXPECT_EQ(search.disk.ListCount("/w/inc"), 1u);
    EXPECT_EQ(search.disk.ListCount("/w"), 1u);
    EXPECT_EQ(search.disk.ListCount("/"), 1u);
    EXPECT_EQ(search.disk.TotalReads(), 32u);
}

// What cannot be read is reported once each and changes nothing in the results: an include
// that resolves to a folder or a special file ends its includer's reading as before, and a
// top-level file that exists but cannot be opened is not found.
TEST(FileScannerDiskTest, UnreadableFilesAreReported) {
    CMemorySearch search({{"/w/a.c", "#include \"dir.h\"\n#include \"after.h\"\n"},
                          {"/w/dir.h/", ""},
                          {"/w/b.c", "#include \"dev.h\"\n"},
                          {"/w/dev.h", "<special>"},
                          {"/w/c.c", "#include \"locked.h\"\n#include \"dir.h\"\n"},
                          {"/w/locked.h", ""},
                          {"/w/d.c", "#include \"d.c\"\n"},
                          {"/w/fifo.c", "<special>"},
                          {"/w/sub/", ""}});
    search.disk.Deny("/w/locked.h");
    search.disk.Deny("/w/d.c");
    EXPECT_EQ(search.Run(
                  {"/w/a.c", "/w/b.c", "/w/c.c", "/w/d.c", "/w/fifo.c", "/w/sub", "/w/none.c"}, {}),
              "a.c lines=1\n  dir.h lines=0\n-> 102\n"
              "b.c lines=1\n  dev.h lines=0\n-> 102\n"
              "c.c lines=1\n  locked.h lines=0\n-> 102\n"
              "d.c lines=0 missing\n-> 102\n"
              "fifo.c lines=0 missing\n-> 102\n"
              "sub lines=0\n-> 102\n"
              "none.c lines=0 missing\n-> 102\n"
              "unreadable /w/dir.h: Is a directory\n"
              "unreadable /w/dev.h: Not a regular file\n"
              "unreadable /w/locked.h: Permission denied\n"
              "unreadable /w/d.c: Permission denied\n"
              "unreadable /w/fifo.c: Not a regular file\n");
    // Nothing that is not a regular file was ever opened.
    for (const char* path : {"/w/dir.h", "/w/dev.h", "/w/fifo.c", "/w/sub", "/w/none.c"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(search.disk.ReadCount(path), 0u);
    }
}

// Forced includes come first, as the top-level file's first children, found beside it or
// in the include directories; in macro mode their definitions hold in the file.
TEST(FileScannerDiskTest, ForcedIncludesAreReadFirst) {
    const std::vector<CFile> files = {
        {"/w/a.c", "#ifdef PRE\n#include \"pre_on.h\"\n#endif\n#include \"own.h\"\n"},
        {"/w/b.c", "#include \"pre.h\"\n"},
        {"/w/pre.h", "#define PRE 1\n"},
        {"/w/pre_on.h", ""},
        {"/w/own.h", ""},
        {"/inc/sys_pre.h", "#include \"gone.h\"\n"},
    };
    struct CCase {
        const char* name;
        bool macros;
        std::vector<std::string> forced;
        std::string expected;
    };
    const CCase cases[] = {
        {"macro mode: beside the file, then in the include directories, then missing",
         true,
         {"pre.h", "sys_pre.h", "none.h"},
         "a.c lines=5\n  pre.h lines=2\n  /inc/sys_pre.h lines=2\n    gone.h lines=0 missing\n"
         "  none.h lines=0 missing\n  pre_on.h lines=1\n  own.h lines=1\n"
         "b.c lines=2\n  pre.h lines=2\n  /inc/sys_pre.h lines=2\n    gone.h lines=0 missing\n"
         "  none.h lines=0 missing\n  pre.h lines=2 (repeat)\n"},
        {"plain mode: a forced header already read is linked again",
         false,
         {"pre.h"},
         "a.c lines=5\n  pre.h lines=2\n  pre_on.h lines=1\n  own.h lines=1\n"
         "b.c lines=2\n  pre.h lines=2\n  pre.h lines=2 (repeat)\n"},
        {"macro mode without forced includes",
         true,
         {},
         "a.c lines=5\n  own.h lines=1\nb.c lines=2\n  pre.h lines=2\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMemorySearch search(files, c.macros);
        CPreprocessorSettings settings = IncludeDirs({"/inc"});
        settings.forcedIncludes = c.forced;
        EXPECT_EQ(search.Run({"/w/a.c", "/w/b.c"}, settings), c.expected);
    }
}

// A quoted include through a symbolic link: the path recorded and opened is the lexical one,
// so existence is judged on that very path, never through the link.
TEST(FileScannerDiskTest, IncludesThroughALinkAreJudgedByTheRecordedPath) {
    struct CCase {
        const char* name;
        bool realY;     // real/y.h exists: where the kernel would resolve proj/link/../y.h
        bool lexicalY;  // proj/y.h exists: the lexical normalisation of that path
        const char* expected;
    };
    const CCase cases[] = {
        {"only the target of the link exists", true, false,
         "proj/m.c lines=2\n  proj/link/x.h lines=2\n    ../y.h lines=0 missing\n"},
        {"only the lexical path exists", false, true,
         "proj/m.c lines=2\n  proj/link/x.h lines=2\n    proj/y.h lines=1\n"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempTree tree;
        tree.Write("proj/m.c", "#include \"link/x.h\"\n");
        tree.Write("real/sub/x.h", "#include \"../y.h\"\n");
        ASSERT_EQ(symlink("../real/sub", tree.Path("proj/link").c_str()), 0);
        if (c.realY) {
            tree.Write("real/y.h", "");
        }
        if (c.lexicalY) {
            tree.Write("proj/y.h", "");
        }
        CSearchJob job;
        CFileScanner scanner(&job);
        scanner.Configure({});
        const int result = scanner.ScanRoot(tree.Path("proj/m.c"), &job.allNodes, nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(DumpGraph(scanner.GetCurrentNode(), tree.Root() + "/"), c.expected);
        EXPECT_TRUE(job.unreadable.empty());
        job.allNodes.Clear();
    }
}

// A FIFO on the real disk is never opened, so no writer is needed for the scan to go on.
TEST(FileScannerDiskTest, AFifoIncludeDoesNotBlock) {
    CTempTree tree;
    tree.Write("a.c", "#include \"pipe.h\"\n");
    ASSERT_EQ(mkfifo(tree.Path("pipe.h").c_str(), 0600), 0);
    CSearchJob job;
    CFileScanner scanner(&job);
    EXPECT_EQ(scanner.ScanRoot(tree.Path("a.c"), &job.allNodes, nullptr), 102);
    ASSERT_EQ(job.unreadable.size(), 1u);
    EXPECT_EQ(job.unreadable[0].path, tree.Path("pipe.h"));
    EXPECT_EQ(job.unreadable[0].reason, "Not a regular file");
    job.allNodes.Clear();
}

// A memory disk whose file at failPath gives its first failAfter bytes, then a read error.
class CFailingDisk final : public platform::CDiskInterface {
public:
    CFailingDisk(platform::CMemoryDisk& disk, std::string failPath, size_t failAfter)
        : m_disk(disk), m_failPath(std::move(failPath)), m_failAfter(failAfter) {}

    platform::CFileStatus Stat(std::string_view path) override { return m_disk.Stat(path); }
    bool ListDirectory(std::string_view path, std::vector<platform::CDiskEntry>& entries,
                       std::string& error, bool& missing) override {
        return m_disk.ListDirectory(path, entries, error, missing);
    }
    std::unique_ptr<platform::CDiskFile> OpenFile(std::string_view path,
                                                  std::string& error) override {
        std::unique_ptr<platform::CDiskFile> file = m_disk.OpenFile(path, error);
        if (file == nullptr || path != m_failPath) {
            return file;
        }
        return std::make_unique<CFailingFile>(std::move(file), m_failAfter);
    }

private:
    class CFailingFile final : public platform::CDiskFile {
    public:
        CFailingFile(std::unique_ptr<platform::CDiskFile> file, size_t left)
            : m_file(std::move(file)), m_left(left) {}
        int64_t Read(char* buffer, size_t size) override {
            if (m_left == 0) {
                return -1;
            }
            const int64_t got = m_file->Read(buffer, std::min(size, m_left));
            m_left -= got > 0 ? static_cast<size_t>(got) : 0;
            return got;
        }
        uint64_t SizeHint() const override { return m_file->SizeHint(); }

    private:
        std::unique_ptr<platform::CDiskFile> m_file;
        size_t m_left;
    };

    platform::CMemoryDisk& m_disk;
    std::string m_failPath;
    size_t m_failAfter;
};

// A large file whose read fails partway is reported unreadable, never taken for a shorter
// file that read well: macro mode drops it as a whole read that failed would be dropped;
// plain mode, which has linked what it read by then, keeps that and reports the failure.
TEST(FileScannerDiskTest, AReadFailingPartwayThroughALargeFileIsReported) {
    const std::string text =
        "#include \"before.h\"\n" + std::string(200, ';') + "\n#include \"after.h\"\n";
    const std::vector<std::pair<bool, std::string>> cases = {
        {false, "big.c lines=2\n  before.h lines=1\nunreadable /w/big.c: Input/output error\n"},
        {true, "big.c lines=0 missing\n-> 102\nunreadable /w/big.c: Input/output error\n"},
    };
    for (const auto& [macros, expected] : cases) {
        SCOPED_TRACE(macros ? "macro mode" : "plain mode");
        CReadLimitsScope limits(16);
        platform::CMemoryDisk memory;
        memory.AddFile("/w/big.c", text);
        memory.AddFile("/w/before.h", "");
        memory.AddFile("/w/after.h", "");
        CFailingDisk failing(memory, "/w/big.c", 100);
        platform::CCachedDisk cache(failing);
        CSearchJob job;
        job.parseMacros = macros ? 1 : 0;
        CFileScanner scanner(&job, &cache);
        scanner.Configure(CPreprocessorSettings());
        const int result = scanner.ScanRoot("/w/big.c", &job.allNodes, nullptr);
        std::string dump = DumpGraph(scanner.GetCurrentNode(), "/w/");
        if (result != 0) {
            dump += "-> " + std::to_string(result) + "\n";
        }
        for (const CUnreadableEntry& entry : job.unreadable) {
            dump += "unreadable " + entry.path + ": " + entry.reason + "\n";
        }
        EXPECT_EQ(dump, expected);
        job.allNodes.Clear();
    }
}

}  // namespace
