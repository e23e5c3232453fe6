#include "scan/include_node.h"

#include <vector>

void CIncludeNode::SetVisited(bool flag) {
    if (visited == flag) {
        return;
    }
    visited = flag;
    if (flag) {
        return;
    }
    // Clearing: every marked node reachable through marked nodes. A node's children are
    // pushed only when its own mark is cleared, which happens once, so each child entry is
    // pushed at most once per clear; a node pushed again is passed over as already clear.
    std::vector<CIncludeNode*> pending(children.rbegin(), children.rend());
    while (!pending.empty()) {
        CIncludeNode* node = pending.back();
        pending.pop_back();
        if (!node->visited) {
            continue;
        }
        node->visited = false;
        pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
}
