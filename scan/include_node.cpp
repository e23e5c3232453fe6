#include "scan/include_node.h"

void CIncludeNode::SetVisited(bool flag) {
    if (visited == flag) {
        return;
    }
    visited = flag;
    if (flag) {
        return;
    }
    // Clearing: every marked node reachable through marked nodes. A node is pushed only
    // after its own mark was cleared, so each node enters the stack at most once per clear.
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
