// The compiler-exact mode: reads a top-level file and what it includes as the compiler's
// preprocessor would, so that the files under the file's node are the ones the compiler
// reads for it.
//
// Each distinct file is read once per run and reduced to its directive lines, tokenized
// into pp-tokens, with the matching #elif/#else/#endif of every conditional found ahead;
// the reduction is then replayed for each top-level file against a fresh macro table
// layered over the invocation's predefined macros. Macros expand only where they decide
// which files are read: in #if and #elif, in computed #include names and in __has_include.
//
// Most top-level files of a build start with the same few includes in the same state, so
// each include the top-level file itself makes is recorded (the nodes it made and linked,
// the macros it left, the #pragma once files) and done again from the record when another
// top-level file makes it with the same macros in force, the same files already reached and
// the same __COUNTER__.
//
// The graph is the macro mode's: per top-level file one node per file reached, a repeated
// include linked again to the same node, unresolved names one node per name for the whole
// run (the name as written). A file read again (no #pragma once, no include guard in
// force) may reach other files; those are added to its node once each.
//
// Unlike the compiler, an unresolved include does not end the top-level file: the node
// records it and reading goes on, as with -MG. An #error in a taken group ends the
// top-level file and is counted on the job. Nesting is unbounded for distinct files;
// a file that includes itself stops after 200 levels, as the compiler does.
//
// Thread-safety: one scanner per thread; scanners may share one CExactFileCache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/compiler_invocation.h"
#include "scan/search_job.h"

class CIncludeNode;
class CStopEvent;
namespace platform {
class CDiskInterface;
}
class CExactFileCache;
class CExactRun;

// The work one top-level file may cost before the rest of it is given up, so that includes
// and macros that grow exponentially end. A large build's file rereads a few hundred files,
// replays some hundred thousand directives and expands far fewer tokens in #if lines; new
// files are limited only by the disk.
struct CExactLimits {
    uint64_t rereads = 10'000;        // files read again
    uint64_t directives = 4'000'000;  // directives replayed
    size_t tokens = 1u << 20;         // tokens made by expansion
    // Whether an include made by a top-level file may be answered from what the same include
    // did for an earlier top-level file in the same state, instead of being read again. The
    // results are the same either way; off only to compare the two.
    bool reuseIncludes = true;
};

class CExactScanner {
public:
    // job: not owned, outlives the scanner. cache: shared reduced files; null gives the
    // scanner a cache of its own. disk: every read and stat goes through it (not owned;
    // outlives the scanner); null: the real disk.
    CExactScanner(CSearchJob* job, std::shared_ptr<CExactFileCache> cache = nullptr,
                  CExactLimits limits = {}, platform::CDiskInterface* disk = nullptr);
    ~CExactScanner();
    CExactScanner(const CExactScanner&) = delete;
    CExactScanner& operator=(const CExactScanner&) = delete;

    // Takes the settings' invocation, or derives one from the settings' include dirs,
    // definitions and forced includes (C for ".c" files, C++ for others).
    void Configure(const CPreprocessorSettings& settings);

    // Scans one top-level file into allNodes (not owned; null gives 101). A top-level file
    // that cannot be read becomes a node marked not found, and gives 102. Returns 0, 102,
    // or 1000 when an #error ended the file.
    [[nodiscard]] int ScanRoot(const std::string& path, CNodeStore* allNodes,
                               CStopEvent* stopEvent);

    CIncludeNode* GetCurrentNode() const;

    // Where a scan on a helper thread keeps what it would report to the job, so that the
    // engine can report it in the top-level files' order. Null members: report to the job.
    struct CSinks {
        std::vector<CIncludeNode*>* started = nullptr;        // for OnFileStarted
        std::vector<CIncludeNode*>* unfoundMade = nullptr;    // new nodes for unresolved names
        int* errorDirectives = nullptr;                       // added to, not set
        std::vector<CUnreadableEntry>* unreadable = nullptr;  // files a work limit cut short
    };
    void SetSinks(const CSinks& sinks);

private:
    std::unique_ptr<CExactRun> m_run;
};

// The run's reduced files, by full path. Safe to share between threads.
std::shared_ptr<CExactFileCache> MakeExactFileCache();
