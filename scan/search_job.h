// The records and interfaces that cross the search engine's boundary.
//
// CSearchJob carries one document's search inputs and its result nodes; CSearchListener is
// how a running search reports progress; CSearchSource yields the top-level files;
// CPreprocessorSettings tells the scanner which include directories and predefined names
// apply to one top-level file.
//
// Threads: the job's inputs are written only while no search runs. The worker resets
// filesProcessed to 0 and sets startTime before its first notification, and endTime before
// the last; after that only the user-interface thread touches them, counting filesProcessed
// up and reading the times while it handles notifications.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "scan/node_store.h"

class CFileScanner;
class CIncludeNode;
namespace platform {
class CDiskInterface;
}
class CSearchSource;
class CStopEvent;
struct CCompilerInvocation;

// The values of CSearchJob::parseMacros. Plain follows every include; macro mode evaluates
// integer #if over object-like macros; exact mode preprocesses as the compiler would.
constexpr int PARSE_PLAIN = 0;
constexpr int PARSE_MACROS = 1;
constexpr int PARSE_EXACT = 2;

// The mode a search runs in. A compilation database carries each entry's own compiler settings,
// so it is preprocessed exactly unless macros are turned off altogether.
constexpr int ChooseParseMode(bool parseMacros, bool exact, bool compileDatabase) {
    if (!parseMacros) {
        return PARSE_PLAIN;
    }
    return exact || compileDatabase ? PARSE_EXACT : PARSE_MACROS;
}

struct CPreprocessorSettings {
    std::vector<std::string> includeDirs;  // searched in this order
    std::vector<std::string> defines;      // NAME or NAME=VALUE, as written
    // Directory that relative include directories are taken against (a project's folder,
    // where its compiler runs). Empty: the process's current directory.
    std::string baseDir;
    // Files read before the top-level file itself, in this order, as its first children:
    // what a compiler's /FI or -include makes it read. Resolved like quoted includes.
    std::vector<std::string> forcedIncludes;
    // Exact mode: the whole compilation as the compiler sees it; the fields above are then
    // unused. Null: exact mode derives one from the fields above. Shared, never changed.
    std::shared_ptr<const CCompilerInvocation> invocation;

    void Clear() {
        includeDirs.clear();
        defines.clear();
        baseDir.clear();
        forcedIncludes.clear();
        invocation.reset();
    }
};

// Something the search met but could not read: a folder or file of a directory walk, a
// path longer than the system takes, or an include that resolved to a directory, FIFO or
// device. Reported beside the results; it never changes them.
struct CUnreadableEntry {
    std::string path;
    std::string reason;  // the system's error text, or what kind of file it is
};

// Implementations must return at once and never wait for the user-interface thread. A node
// given to OnFileStarted may still grow, so only its path may be read; a node given to
// OnRootFinished is complete.
class CSearchListener {
public:
    virtual ~CSearchListener() = default;
    virtual void OnFileStarted(CIncludeNode* node) = 0;
    virtual void OnRootFinished(CIncludeNode* root) = 0;
    virtual void OnSearchFinished() = 0;
};

class CSearchJob {
public:
    using Clock = std::chrono::system_clock;

    CSearchJob() = default;
    ~CSearchJob() = default;
    CSearchJob(const CSearchJob&) = delete;
    CSearchJob& operator=(const CSearchJob&) = delete;

    void SetSource(CSearchSource* newSource, int newParseMacros) {
        source = newSource;
        parseMacros = newParseMacros;
        filesProcessed = 0;
        errorDirectives = 0;
        ClearUnreadable();
    }

    // Adds an entry to unreadable unless its path is there already; any thread of the run
    // may call it.
    void AddUnreadable(const std::string& path, const std::string& reason) {
        std::lock_guard<std::mutex> lock(m_unreadableMutex);
        if (m_unreadablePaths.insert(path).second) {
            unreadable.push_back({path, reason});
        }
    }
    void ClearUnreadable() {
        std::lock_guard<std::mutex> lock(m_unreadableMutex);
        unreadable.clear();
        m_unreadablePaths.clear();
    }

    CSearchSource* source = nullptr;  // not owned
    int parseMacros = PARSE_PLAIN;    // PARSE_PLAIN, PARSE_MACROS or PARSE_EXACT
    // Threads a search may use, the engine's own included; 1: everything on the engine's
    // worker. More than 1: files are read and reduced ahead of the scan, and in macro mode
    // top-level files are scanned side by side; the result, its order and the
    // notifications are exactly those of one thread.
    int jobs = 1;
    CSearchListener* listener = nullptr;  // not owned
    // What the search reads (not owned; must outlive the run); null: the real disk. Each run
    // puts its own cache in front of it.
    platform::CDiskInterface* disk = nullptr;
    CNodeStore allNodes;  // owns every node of the current result
    Clock::time_point startTime{};
    Clock::time_point endTime{};
    int filesProcessed = 0;
    // Exact mode: the top-level files an #error in a taken group stopped, as the compiler
    // stops there. Written by the worker; read by others only after OnSearchFinished.
    int errorDirectives = 0;
    // Written by the run through AddUnreadable, in the order met, each path once; complete
    // once OnSearchFinished is called, and read by others only after that.
    std::vector<CUnreadableEntry> unreadable;

private:
    std::mutex m_unreadableMutex;
    std::unordered_set<std::string> m_unreadablePaths;
};

// The provider of a search's top-level files. The engine calls Begin once per run on the
// worker thread, then GetNextFile until it returns false or a stop is requested. Before
// returning true an implementation calls Configure on the stored scanner with the settings
// that apply to that file. The page that creates a source owns it.
class CSearchSource {
public:
    // ignoreCase: the default of the letter-case switch for this kind of search.
    explicit CSearchSource(bool ignoreCase = false) : m_ignoreCase(ignoreCase) {}
    virtual ~CSearchSource() {
        m_stopEvent = nullptr;
        m_scanner = nullptr;
    }
    virtual void Begin(CStopEvent* stopEvent, CFileScanner* scanner) {
        m_stopEvent = stopEvent;
        m_scanner = scanner;
    }
    virtual bool GetNextFile(std::string& path) {
        (void)path;
        return false;
    }

    // On: paths that do not exist as written are looked up again ignoring ASCII letter
    // case, as a Windows file system would. Set while no search runs; the engine hands it
    // to the run's scanner.
    void SetIgnoreCase(bool ignoreCase) { m_ignoreCase = ignoreCase; }
    bool GetIgnoreCase() const { return m_ignoreCase; }

protected:
    CStopEvent* m_stopEvent = nullptr;  // the run's stop event; valid during the run
    CFileScanner* m_scanner = nullptr;  // the run's scanner; valid during the run
    bool m_ignoreCase;
};
