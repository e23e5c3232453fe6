// A readable dump of a result graph for tests of the scanner and of the searches built on
// it, so that a failing comparison shows the whole graph. Header only, so that the test
// binary of any engine folder can use it without a library of its own.
//
// The walk is iterative with its own record of reached nodes, so it works on graphs of any
// depth and leaves the visited marks alone.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "scan/include_node.h"

enum class EGraphLines { kHidden, kShown };

// One line per occurrence in the walk from root, two blanks of indent per level: the path
// with prefix removed, then " lines=N" when lines are shown, " missing" for an unresolved
// include and " (repeat)" for a node reached before in this walk (its children are not
// shown again).
inline std::string DumpIncludeGraph(const CIncludeNode* root, const std::string& prefix,
                                    EGraphLines lines = EGraphLines::kHidden) {
    struct CItem {
        const CIncludeNode* node;
        size_t depth;
    };
    std::string dump;
    std::unordered_set<const CIncludeNode*> reached;
    std::vector<CItem> pending{{root, 0}};
    while (!pending.empty()) {
        const CItem item = pending.back();
        pending.pop_back();
        const CIncludeNode* node = item.node;
        std::string path = node->path;
        if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0) {
            path.erase(0, prefix.size());
        }
        dump.append(item.depth * 2, ' ');
        dump += path;
        if (lines == EGraphLines::kShown) {
            dump += " lines=" + std::to_string(node->lines);
        }
        if (node->notFound) {
            dump += " missing";
        }
        const bool repeat = !reached.insert(node).second;
        dump += repeat ? " (repeat)\n" : "\n";
        if (repeat) {
            continue;
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            pending.push_back({*child, item.depth + 1});
        }
    }
    return dump;
}
