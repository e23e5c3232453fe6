// Reads a top-level file and everything it includes, building the result graph.
//
// Plain mode follows every include and reads each file at most once per run. Macro mode
// also keeps a table of integer macros and interprets the conditional directives, so that
// includes in excluded groups are not followed; it reads each file at most once per
// top-level file. Unresolved includes share one node per name across the whole run.
//
// Codes: 0 success; 101 no tokenizer or source; 102 a file cannot be opened; 1000 an
// unexpected token or an unbalanced conditional. An error ends only the include chain it
// occurred in; what was recorded up to then stays.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/disk_interface.h"
#include "scan/conditional_expression.h"
#include "scan/directive_scan.h"
#include "scan/name_table.h"
#include "scan/reduction_cache.h"
#include "scan/search_job.h"
#include "scan/tokenizer.h"

class CExactScanner;
class CIncludeNode;
class CStopEvent;
struct CScanFrame;

namespace platform {
class CCachedDisk;
}

class CFileScanner {
public:
    // disk is the search's view of the file system (borrowed; it must outlive the scanner).
    // Without one the scanner keeps its own cache over the real disk for its lifetime.
    // cache holds the search's reduced files (borrowed, shared by its scanners); without one
    // the scanner keeps its own.
    explicit CFileScanner(CSearchJob* job, platform::CCachedDisk* disk = nullptr,
                          CReductionCache* cache = nullptr);
    virtual ~CFileScanner();
    CFileScanner(const CFileScanner&) = delete;
    CFileScanner& operator=(const CFileScanner&) = delete;

    // In exact mode (PARSE_EXACT) the scanner hands both calls to a CExactScanner.
    //
    // Replaces the include directories and resets the macro table to the settings'
    // definitions, entered as a compiler's command line does: "NAME" as 1, "NAME=VALUE"
    // with VALUE evaluated like a #define's text. They win over a later #define of the
    // same name. The forced includes are read before each top-level file's own text, as
    // its first children, looked up like quoted includes. Search sources call it before
    // handing out each top-level file.
    void Configure(const CPreprocessorSettings& settings);

    // Scans one top-level file into allNodes (not owned; must outlive the scanner's use;
    // null gives 101). A null stopEvent never stops. Returns 0 or the first error met.
    [[nodiscard]] int ScanRoot(const std::string& path, CNodeStore* allNodes,
                               CStopEvent* stopEvent);

    // After ScanRoot: the top-level file's node, or null when a stop request skipped it.
    CIncludeNode* GetCurrentNode() const { return m_currentNode; }

    // The disk every read and lookup of this scanner goes through; search sources use it
    // too, so that the whole search shares one snapshot.
    platform::CCachedDisk& GetDisk() const { return *m_disk; }

    // On: a candidate that does not exist as written is looked up again ignoring ASCII
    // letter case, as on a Windows file system, and the node gets the path as on disk.
    void SetIgnoreCase(bool ignoreCase) {
        m_ignoreCase = ignoreCase;
        m_candidates.clear();
        m_resolved.clear();
    }
    bool GetIgnoreCase() const { return m_ignoreCase; }

    // Records something the search met but could not read in the job (each path once).
    void ReportUnreadable(const std::string& path, const std::string& reason);

    // What scans did, kept instead of reported, so that top-level files scanned on several
    // threads can be reported in their order: the files started (for OnFileStarted), the
    // unfound nodes made (each a new node for its name, to be merged with the search's),
    // and what could not be read.
    struct CRecord {
        std::vector<CIncludeNode*> started;
        std::vector<CIncludeNode*> unfoundMade;
        std::vector<CUnreadableEntry> unreadable;
        int errorDirectives = 0;  // exact mode: top-level files an #error stopped
    };
    // From now on, record into record (not owned) instead of reporting; null: report again.
    void SetRecord(CRecord* record) { m_record = record; }
    // Off: every directive is read token by token, never from its run's summary; the
    // results are the same either way, which is what turning it off checks.
    void SetUseSummaries(bool use) { m_useSummaries = use; }
    // The settings of the last Configure call.
    const CPreprocessorSettings& GetSettings() const { return m_settings; }

private:
    using CPathIndex = std::unordered_map<std::string, CIncludeNode*>;

    bool IsMacroMode() const;
    bool IsExactMode() const;
    CExactScanner& Exact();
    int ScanFile(const std::string& path);
    int EnterFile(const std::string& path, uint32_t pathId, bool& entered);
    int RunFrames();
    int ParseTokens(bool& entered);
    int ProcessDirective(bool& entered, EDirective directive);
    bool TakeSummaries(CReplayTokenizer& replay, size_t run);
    bool TakeSummary(const CRunSummary& summary);
    int ProcessInclude(bool& entered);
    int ProcessForcedInclude(bool& entered);
    int FollowInclude(const std::string& name, bool angle, int line, bool& entered);
    int FinishInclude(int result);
    int ProcessDefine();
    int ProcessUndef();
    int ProcessIfdef(bool wantDefined);
    int ProcessIf();
    int ProcessElif();
    int ProcessElse();
    int ProcessEndif();
    int Advance(int32_t kind);
    ExprValue Evaluate(int minLevel);

    struct CResolved;
    const CResolved& ResolveInclude(const std::string& name, bool angle);
    bool SearchInclude(const std::string& name, std::string& out, bool angle) const;
    bool TryCandidate(const std::string& candidate, std::string& out) const;
    struct CPathFacts;
    uint32_t PathId(const std::string& path);
    bool IsReadable(CIncludeNode* node, const std::string& path, CPathFacts& facts, bool topLevel);
    CIncludeNode* FindInList(const std::string& path);
    CIncludeNode* FindInTree(uint32_t pathId) const;
    void EnterInTree(uint32_t pathId, CIncludeNode* node);
    CIncludeNode* CreateNode(const std::string& path);
    void LinkChild(CIncludeNode* includer, CIncludeNode* child, int line, uint32_t pathId);
    void PlaceChildren(const CScanFrame& frame);
    void SyncListIndex();
    void PushChainDirectory(std::string directory);
    void PopChainDirectory();

    CTokenizer* m_currentTokenizer = nullptr;
    // One frame per file on the include chain, outermost first. Nested includes are read
    // by pushing frames, not by recursion, so chains of any depth fit the worker's stack.
    std::vector<std::unique_ptr<CScanFrame>> m_frames;
    // The directories of the frames, consecutive repeats folded into one run: a quoted
    // include tries each directory once, so a deep chain within a few directories costs a
    // few lookups rather than one per level.
    struct CDirectoryRun {
        std::string directory;
        size_t files;
        // Names this run together with every run below it: a quoted include's candidates
        // depend on nothing else, so its answer is kept by this number and the name.
        uint32_t chain;
    };
    std::vector<CDirectoryRun> m_chainDirectories;
    CToken m_token;
    CNodeStore* m_allNodes = nullptr;  // the run's nodes; not owned
    // The children of the files on the include chain, each file's after its includer's,
    // with the lines of their directives; see PlaceChildren.
    std::vector<CIncludeNode*> m_pendingChildren;
    std::vector<int> m_pendingLines;
    std::vector<std::string> m_includeDirs;
    std::vector<std::string>
        m_forcedIncludes;  // read first, as the top-level file's first children
    std::string m_baseDir;
    CIncludeNode* m_currentNode = nullptr;
    CIncludeNode* m_rootNode = nullptr;
    CSearchJob* m_job;
    CRecord* m_record = nullptr;
    CPreprocessorSettings m_settings;
    std::unique_ptr<platform::CCachedDisk> m_ownDisk;  // only when none was given
    platform::CCachedDisk* m_disk;
    std::string m_currentDirectory;  // the process's, when the scanner was made
    bool m_ignoreCase = false;
    bool m_useSummaries = true;
    CStopEvent* m_stopEvent = nullptr;
    CConditionalState m_conditions;
    // Every file the search has read, reduced; the macro table shares its names.
    std::unique_ptr<CReductionCache> m_ownCache;
    CReductionCache* m_cache;
    CMacroTable m_macros;
    // What this scanner has asked the shared caches, kept here so that asking again takes no
    // lock: the reductions by system path, and each include candidate's full path.
    struct CCandidate {
        bool exists = false;
        std::string path;
    };
    mutable std::unordered_map<std::string, CCandidate> m_candidates;
    // Each include's answer by (chain of directories, name, quoted or angled), so that a
    // name met again on the same chain builds no candidate path. Only the include
    // directories and the letter-case setting change the answers; changing them clears it.
    struct CResolved {
        bool found = false;
        std::string path;     // the file found, or the name as written
        uint32_t pathId = 0;  // path's number in m_paths
    };
    CResolved m_withoutFrames;
    std::unordered_map<uint64_t, CResolved> m_resolved;
    std::unordered_map<std::string, uint32_t> m_includeNames;
    std::unordered_map<std::string, uint32_t> m_directoryIds;
    std::unordered_map<uint64_t, uint32_t> m_chainIds;  // (run below, directory) -> chain
    std::unique_ptr<CExactScanner> m_exact;             // made on the first exact-mode use

    // The first node of allNodes for each path, so FindInList answers without a scan.
    // ScanRoot rebuilds it when it is given another store or the store's size is not the one
    // this scanner left: within a search only this scanner adds nodes, and a caller that
    // replaces the nodes between two ScanRoot calls changes the size or uses a new scanner.
    // A store emptied and refilled with as many nodes is not noticed.
    CPathIndex m_listIndex;
    const CNodeStore* m_indexedList = nullptr;
    size_t m_indexedCount = 0;
    // Every path this scanner has met, numbered, with what it learnt about it: its system
    // form, its status and reduction (the search's snapshot, so asked once), and in macro
    // mode its node in the current root's graph, valid while treeRoot is m_rootSerial. A
    // node is entered when it is linked into the root's graph, so the visited marks stay
    // untouched.
    struct CPathFacts {
        uint64_t treeRoot = 0;
        CIncludeNode* treeNode = nullptr;
        bool statKnown = false;
        platform::CFileStatus status;
        std::string systemPath;  // empty until needed
        const CReductionCache::CEntry* reduced = nullptr;
    };
    std::unordered_map<std::string, uint32_t> m_pathIds;
    std::vector<CPathFacts> m_paths;
    uint64_t m_rootSerial = 0;
};
