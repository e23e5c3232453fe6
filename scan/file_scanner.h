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

#include <list>
#include <string>
#include <vector>

#include "scan/search_job.h"

class CIncludeNode;
class CStopEvent;

class CFileScanner {
public:
    explicit CFileScanner(CSearchJob* job);
    virtual ~CFileScanner();
    CFileScanner(const CFileScanner&) = delete;
    CFileScanner& operator=(const CFileScanner&) = delete;

    // Replaces the include directories and resets the macro table to the settings'
    // definitions. Search sources call it before handing out each top-level file.
    void Configure(const CPreprocessorSettings& settings);

    // Scans one top-level file into allNodes (not owned; must outlive the scanner's use).
    [[nodiscard]] int ScanRoot(const std::string& path, std::list<CIncludeNode*>* allNodes,
                               CStopEvent* stopEvent);

    // After ScanRoot: the top-level file's node, or null when a stop request skipped it.
    CIncludeNode* GetCurrentNode() const { return m_currentNode; }

private:
    CSearchJob* m_job;
    CIncludeNode* m_currentNode = nullptr;
};
