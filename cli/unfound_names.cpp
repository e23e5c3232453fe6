#include "cli/unfound_names.h"

#include <unordered_set>

#include "scan/include_node.h"

std::vector<std::string> CollectUnfoundNames(const std::vector<CIncludeNode*>& roots) {
    std::vector<std::string> names;
    std::unordered_set<std::string> listed;
    std::unordered_set<const CIncludeNode*> expanded;
    // Explicit stack of pending children, pushed in reverse so they pop in order.
    std::vector<const CIncludeNode*> pending;
    for (const CIncludeNode* root : roots) {
        if (!expanded.insert(root).second) {
            continue;
        }
        // A top-level file that could not be read counts as an include that was not found.
        if (root->notFound && listed.insert(root->path).second) {
            names.push_back(root->path);
        }
        pending.assign(root->children.rbegin(), root->children.rend());
        while (!pending.empty()) {
            const CIncludeNode* node = pending.back();
            pending.pop_back();
            if (node->notFound && listed.insert(node->path).second) {
                names.push_back(node->path);
            }
            if (expanded.insert(node).second) {
                pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
            }
        }
    }
    return names;
}
