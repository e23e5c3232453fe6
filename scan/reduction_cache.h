// The reduced files of one search, by system path: each file is read and reduced the first
// time any scanner of the search meets it, and every later read replays that reduction, as
// a snapshot of the file at that moment (a file changed during the search is seen as it was
// first read, as with the disk's other answers).
//
// Threads: Get may be called from any number of threads at once. Each file is reduced once:
// a thread that asks for a file another is reducing waits for that reduction, as the
// scanners of a search tend to meet each header at the same moment.
// Entries are never removed, so a returned entry stays valid for the cache's lifetime.
#pragma once

#include <memory>
#include <string>

#include "platform/once_map.h"
#include "scan/directive_scan.h"
#include "scan/exact_scanner.h"
#include "scan/name_table.h"

namespace platform {
class CDiskInterface;
}

class CReductionCache {
public:
    struct CEntry {
        int openResult = 0;  // what opening the file gave; 0: file holds its reduction
        std::string error;   // the system's reason when it could not be opened
        CReducedFile file;
    };

    // The entry for systemPath, reading it through disk on the first request.
    const CEntry& Get(platform::CDiskInterface& disk, const std::string& systemPath);
    // The names every reduction of this cache interns its identifiers in.
    CNameTable& Names() { return m_names; }
    // The compiler-exact mode's reductions of the same search, shared by its scanners.
    const std::shared_ptr<CExactFileCache>& ExactFiles() const { return m_exactFiles; }

private:
    CNameTable m_names;
    platform::COnceMap<CEntry> m_files;
    std::shared_ptr<CExactFileCache> m_exactFiles = MakeExactFileCache();
};
