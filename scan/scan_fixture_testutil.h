// Test helpers for the scanner and the engine: a temporary tree of source files (the shared
// CTempTree), a listener that records what a search reports, and a readable dump of a result
// graph with line counts.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/temp_tree_testutil.h"
#include "scan/include_graph_testutil.h"
#include "scan/search_job.h"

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

// The graph from root with line counts; see DumpIncludeGraph.
inline std::string DumpGraph(const CIncludeNode* root, const std::string& prefix) {
    return DumpIncludeGraph(root, prefix, EGraphLines::kShown);
}
