// One node of a search result: a scanned file or an unresolved include.
//
// The result is a directed graph, not a tree: a header included by several files is one
// node with several includers, a file may include itself, and include cycles are cycles.
// Every node is owned by the run's all-nodes list (CSearchJob::allNodes); children and every
// other reference are plain pointers that stay valid until the owner deletes the list.
//
// Whether a node occurs more than once is found by walks, never stored. The visited mark is
// the walk protocol's mark: set on reaching a node, and cleared for everything reached by
// SetVisited(false) on the walk's start. Code that may run beside a search keeps its own
// record of reached nodes instead of using the marks.
#pragma once

#include <string>
#include <vector>

class CIncludeNode {
public:
    explicit CIncludeNode(std::string nodePath) : path(std::move(nodePath)) {}
    virtual ~CIncludeNode() = default;

    CIncludeNode(const CIncludeNode&) = delete;
    CIncludeNode& operator=(const CIncludeNode&) = delete;

    // Duplicates and self-references are allowed. line: where the directive naming node
    // stands in this file, 0 when unknown.
    void AddChild(CIncludeNode* node, int line = 0) {
        children.push_back(node);
        includeLines.push_back(line);
    }

    // The line of the directive behind children[index], 0 when unknown (a loaded results
    // file, whose format has no place for it).
    int IncludeLine(size_t index) const {
        return index < includeLines.size() ? includeLines[index] : 0;
    }

    // Setting marks this node only; clearing also clears every marked node reachable through
    // marked nodes. Iterative, so a chain of any depth is fine.
    void SetVisited(bool flag);

    bool notFound = false;
    std::string path;
    int lines = 0;
    std::vector<CIncludeNode*> children;
    bool visited = false;
    // Beside children, entry for entry, as AddChild fills it; read it through IncludeLine,
    // as code that sets children directly leaves it shorter.
    std::vector<int> includeLines;
};
