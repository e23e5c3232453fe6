// Test helpers for the scanner and the engine: a temporary tree of source files (the shared
// CTempTree), a listener that records what a search reports, and a readable dump of a result
// graph.
//
// The dump walks iteratively with its own record of reached nodes, so it works on graphs
// of any depth and leaves the visited marks alone.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "scan/search_job.h"

class CIncludeNode;

// Records the notifications of a search. Every call is appended to events under a lock, as
// "started <path>", "root <path>" and "finished".
class CRecordingListener : public CSearchListener {
public:
    void OnFileStarted(CIncludeNode* node) override;
    void OnRootFinished(CIncludeNode* root) override;
    void OnSearchFinished() override;

    std::vector<std::string> Events() const;
    // How often OnFileStarted named each path.
    std::map<std::string, int> StartCounts() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// One line per occurrence in the walk of the multiple test, indented two blanks per level:
// the path with prefix removed, then " lines=N", " missing" for an unresolved include and
// " (repeat)" for a node reached before in this walk (its children are not repeated).
std::string DumpGraph(const CIncludeNode* root, const std::string& prefix);

// Deletes every node of the list and empties it.
void DeleteNodes(std::list<CIncludeNode*>& nodes);
