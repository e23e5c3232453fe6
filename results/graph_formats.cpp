/*
 * Writes an include graph as JSON or Graphviz text, result trees as make rules or an indented
 * listing, and the difference between two results as sorted lines. The graph formats name files by
 * their index in the graph, which ties edges and roots to file entries. FormatMake and FormatTree
 * walk the nodes with an explicit stack, so deep nesting uses no call stack. CompareResults works
 * on paths, because an index means nothing in another graph, and FormatDiff prints its result.
 * Paths may hold bytes that are not valid UTF-8, so the JSON and label writers check each sequence
 * before copying it.
 */
#include "results/graph_formats.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "scan/include_graph.h"
#include "scan/include_node.h"

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte there does not
// begin one (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    size_t length;
    // The range of the second byte, which is narrower after four leads: E0 and F0 raise the low
    // end to shut out overlong forms, ED lowers the high end to shut out surrogates, and F4 lowers
    // it to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text gives 0; testing the length first keeps the loop
    // below within the text.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (size_t index = at + 2; index < at + length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

const char kHex[] = "0123456789abcdef";

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        if (length == 1 && c >= 0x20) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    out += '"';
}

// Graphviz decodes character references in labels, which is used here for control characters and
// invalid bytes: a newline becomes &#10;. For the same reason a plain ampersand is written as
// &#38;, or a path that happens to contain a reference would be shown decoded.
void AppendDotLabel(std::string& out, const std::string& text) {
    out += '"';
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '&' || length == 0 || c < 0x20) {
            out += "&#" + std::to_string(c) + ";";
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Returns a view into path, so it is valid only as long as that text. Without a separator the
// whole path comes back; after a trailing separator the view is empty.
std::string_view LastComponent(std::string_view path) {
    size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1])) {
        --at;
    }
    return path.substr(at);
}

void AppendMakePath(std::string& out, const std::string& path) {
    for (char c : path) {
        if (c == ' ' || c == '\t') {
            out += '\\';
        }
        out += c;
    }
}

}  // namespace

// The numbers under includes and roots are positions in the files array, so the files must be
// written in index order with none left out.
std::string FormatJson(const CIncludeGraph& graph) {
    std::string out = "{\"files\": [";
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        const CIncludeGraph::CFile& entry = graph.Files()[file];
        out += file == 0 ? "{\"path\": " : ", {\"path\": ";
        AppendJsonString(out, entry.path);
        out += entry.found ? ", \"found\": true" : ", \"found\": false";
        out += ", \"lines\": " + std::to_string(entry.lines) + "}";
    }
    out += "], \"includes\": [";
    bool first = true;
    for (const CIncludeGraph::CEdge& edge : graph.Edges()) {
        out += first ? "{\"from\": " : ", {\"from\": ";
        out += std::to_string(edge.from) + ", \"to\": " + std::to_string(edge.to) + "}";
        first = false;
    }
    out += "], \"roots\": [";
    first = true;
    for (int root : graph.Roots()) {
        out += first ? "" : ", ";
        out += std::to_string(root);
        first = false;
    }
    out += "]}\n";
    return out;
}

// Nodes are named n plus the index and carry the path only as a label, so paths need no quoting in
// the edges. Files that were not found are dashed.
std::string FormatDot(const CIncludeGraph& graph) {
    std::string out = "digraph includes {\n";
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        const CIncludeGraph::CFile& entry = graph.Files()[file];
        out += "  n" + std::to_string(file) + " [label=";
        AppendDotLabel(out, entry.path);
        out += entry.found ? "];\n" : ", style=dashed];\n";
    }
    for (const CIncludeGraph::CEdge& edge : graph.Edges()) {
        out += "  n" + std::to_string(edge.from) + " -> n" + std::to_string(edge.to) + ";\n";
    }
    out += "}\n";
    return out;
}

// Draws one file with its includers and the files it includes, up to levels steps each way and at
// most perSide new files per step and direction. An index outside the graph gives an empty string.
std::string FormatNeighbourhoodDot(const CIncludeGraph& graph, int file, int levels,
                                   size_t perSide) {
    if (file < 0 || static_cast<size_t>(file) >= graph.FileCount()) {
        return std::string();
    }
    // Shared by both directions: a file reached upward is not added again downward, though edges
    // to it are still recorded.
    std::vector<char> shown(graph.FileCount(), 0);
    std::vector<int> nodes{file};
    shown[static_cast<size_t>(file)] = 1;
    std::vector<std::pair<int, int>> edges;
    std::string more;
    int moreCount = 0;
    // Breadth first each way; an edge is drawn when both ends are shown.
    for (const bool upward : {true, false}) {
        std::vector<int> level{file};
        for (int step = 0; step < levels && !level.empty(); ++step) {
            std::vector<int> next;
            size_t left = 0;
            for (int at : level) {
                const CIncludeGraph::CFile& entry = graph.File(at);
                for (int other : upward ? entry.includedBy : entry.includes) {
                    if (!shown[static_cast<size_t>(other)]) {
                        // With perSide 2 and a file including four files not yet shown, the first
                        // two are drawn and left ends at 2. Files already shown do not use up the
                        // limit.
                        if (next.size() >= perSide) {
                            ++left;
                            continue;
                        }
                        shown[static_cast<size_t>(other)] = 1;
                        nodes.push_back(other);
                        next.push_back(other);
                    }
                    // Stored with the includer first whichever way the walk goes, so the same
                    // include found in both directions gives equal pairs.
                    edges.emplace_back(upward ? other : at, upward ? at : other);
                }
            }
            if (left > 0) {
                const std::string id = "more" + std::to_string(moreCount++);
                more += "  " + id + " [label=\"" + std::to_string(left) +
                        " more\", shape=plaintext];\n";
                // One note stands for everything left out in this step, so it hangs on the first
                // file of the level.
                const int anchor = level.front();
                more += upward
                            ? "  " + id + " -> f" + std::to_string(anchor) + " [style=dotted];\n"
                            : "  f" + std::to_string(anchor) + " -> " + id + " [style=dotted];\n";
            }
            level = std::move(next);
        }
    }
    // An include can be met in both passes, as when the file includes itself; unique drops only
    // neighbouring duplicates, so the sort must come first. It also orders the edges by file
    // index.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::string out = "digraph neighbourhood {\n  rankdir=LR;\n  node [shape=box, fontsize=10];\n";
    for (int at : nodes) {
        const CIncludeGraph::CFile& entry = graph.File(at);
        out += "  f" + std::to_string(at) + " [id=\"f" + std::to_string(at) + "\", label=";
        // The label is short, so the tooltip carries the full path to tell files of the same name
        // apart.
        AppendDotLabel(out, std::string(LastComponent(entry.path)));
        out += ", tooltip=";
        AppendDotLabel(out, entry.path);
        if (at == file) {
            out += entry.found ? ", style=bold" : ", style=\"bold,dashed\"";
        } else if (!entry.found) {
            out += ", style=dashed";
        }
        out += "];\n";
    }
    for (const auto& [from, to] : edges) {
        if (shown[static_cast<size_t>(from)] && shown[static_cast<size_t>(to)]) {
            out += "  f" + std::to_string(from) + " -> f" + std::to_string(to) + ";\n";
        }
    }
    out += more + "}\n";
    return out;
}

// Writes one rule per root, with the found files reachable from it as prerequisites in depth-first
// order. Both sets are cleared for each root, so a header shared by two roots appears in both
// rules.
std::string FormatMake(const std::vector<CIncludeNode*>& roots) {
    std::string out;
    std::unordered_set<const CIncludeNode*> expanded;
    std::unordered_set<std::string> listed;
    std::vector<const CIncludeNode*> pending;
    for (const CIncludeNode* root : roots) {
        expanded.clear();
        listed.clear();
        AppendMakePath(out, root->path);
        out += ':';
        // Listing the root at once keeps it from becoming its own prerequisite when a file below
        // includes it again.
        listed.insert(root->path);
        expanded.insert(root);
        // Children go on the stack in reverse, so the first child is popped first and the include
        // order is kept.
        pending.assign(root->children.rbegin(), root->children.rend());
        while (!pending.empty()) {
            const CIncludeNode* node = pending.back();
            pending.pop_back();
            if (!node->notFound && listed.insert(node->path).second) {
                out += ' ';
                AppendMakePath(out, node->path);
            }
            // Expansion goes by node while listing goes by path: two nodes with one path are both
            // followed but written once. A node expanded before adds nothing, which ends include
            // cycles.
            if (expanded.insert(node).second) {
                pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
            }
        }
        out += '\n';
    }
    return out;
}

// Prints each root's tree with two spaces per level. A node met again under the same root gets a
// "(repeat)" line without its children, which ends cycles and keeps shared subtrees from being
// printed twice.
std::string FormatTree(const std::vector<CIncludeNode*>& roots) {
    struct CRow {
        const CIncludeNode* node;
        size_t depth;
    };
    std::string out;
    std::unordered_set<const CIncludeNode*> shown;
    std::vector<CRow> pending;
    for (const CIncludeNode* root : roots) {
        shown.clear();
        pending.assign(1, {root, 0});
        while (!pending.empty()) {
            const CRow row = pending.back();
            pending.pop_back();
            const bool repeat = !shown.insert(row.node).second;
            out.append(row.depth * 2, ' ');
            out += row.node->path;
            if (repeat) {
                out += " (repeat)";
            }
            if (row.node->notFound) {
                out += " (not found)";
            }
            out += '\n';
            if (repeat) {
                continue;
            }
            const auto& children = row.node->children;
            // Counts down without wrapping below zero inside the body: three children give 2, 1,
            // 0, and an empty list gives none.
            for (size_t index = children.size(); index-- > 0;) {
                // A node that directly includes itself gets no row for that; longer cycles do show
                // up as a repeat.
                if (children[index] != row.node) {
                    pending.push_back({children[index], row.depth + 1});
                }
            }
        }
    }
    return out;
}

namespace {

using CEdgeSet = std::set<std::pair<std::string, std::string>>;

// A file's include of itself is left out: the results file cannot hold it, so a result
// would otherwise differ from itself saved and loaded again.
CEdgeSet EdgesByPath(const CIncludeGraph& graph) {
    CEdgeSet edges;
    for (const CIncludeGraph::CEdge& edge : graph.Edges()) {
        if (edge.from == edge.to) {
            continue;
        }
        edges.emplace(graph.File(edge.from).path, graph.File(edge.to).path);
    }
    return edges;
}

// The found files of a graph by their last path component, to match names quickly.
using CFilesByName = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// Keys and values are views into the graph's own paths, so the map must not outlive the graph.
CFilesByName FoundFilesByName(const CIncludeGraph& graph) {
    CFilesByName files;
    for (const CIncludeGraph::CFile& file : graph.Files()) {
        if (file.found) {
            files[LastComponent(file.path)].push_back(file.path);
        }
    }
    return files;
}

// The lookup by last component narrows the candidates, "sys/a.h" to those ending in a.h, and
// PathMatchesName then decides on the full path.
bool HasFoundMatch(const CFilesByName& files, const std::string& name) {
    auto named = files.find(LastComponent(name));
    if (named == files.end()) {
        return false;
    }
    return std::any_of(named->second.begin(), named->second.end(),
                       [&](std::string_view path) { return PathMatchesName(path, name); });
}

}  // namespace

// Edges only in now are added, and edges only in before are removed. A file counts as newly
// unfound when it is not found now, was not already unfound before, and a found file of before
// matches its name.
CResultDiff CompareResults(const CIncludeGraph& now, const CIncludeGraph& before) {
    CResultDiff diff;
    const CEdgeSet nowEdges = EdgesByPath(now);
    const CEdgeSet beforeEdges = EdgesByPath(before);
    // set_difference needs both ranges sorted alike, which std::set guarantees.
    std::set_difference(nowEdges.begin(), nowEdges.end(), beforeEdges.begin(), beforeEdges.end(),
                        std::back_inserter(diff.added));
    std::set_difference(beforeEdges.begin(), beforeEdges.end(), nowEdges.begin(), nowEdges.end(),
                        std::back_inserter(diff.removed));
    std::vector<std::string> unfoundNow;
    for (const CIncludeGraph::CFile& file : now.Files()) {
        if (!file.found) {
            unfoundNow.push_back(file.path);
        }
    }
    const CFilesByName foundBefore = FoundFilesByName(before);
    for (const std::string& name : unfoundNow) {
        const int earlier = before.FindPath(name);
        // A name that was already unfound before is no change, even if some found file would match
        // it.
        if (earlier >= 0 && !before.File(earlier).found) {
            continue;
        }
        if (HasFoundMatch(foundBefore, name)) {
            diff.newlyUnfound.push_back(name);
        }
    }
    std::sort(diff.newlyUnfound.begin(), diff.newlyUnfound.end());
    return diff;
}

std::string FormatDiff(const CResultDiff& diff) {
    std::vector<std::string> lines;
    for (const auto& [from, to] : diff.added) {
        lines.push_back("+ " + from + " -> " + to);
    }
    for (const auto& [from, to] : diff.removed) {
        lines.push_back("- " + from + " -> " + to);
    }
    for (const std::string& name : diff.newlyUnfound) {
        lines.push_back("! " + name);
    }
    // Sorting whole lines also groups them by their mark, since '!' comes before '+' and '+'
    // before '-' in ASCII: newly unfound files first, then added includes, then removed ones. An
    // empty difference gives an empty string.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) {
        out += line + '\n';
    }
    return out;
}
