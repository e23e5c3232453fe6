// The result in the other output formats: JSON, Graphviz dot, make dependency lines and an
// indented tree, and the comparison of a result with an earlier one.
//
// JSON is one line, then a line feed, spaced exactly as
//     {"files": [{"path": "a.c", "found": true, "lines": 3}], "includes": [{"from": 0,
//     "to": 1}], "roots": [0]}
// (", " between items and ": " after keys, nothing else): files, includes and roots come in
// the graph's order (the order a walk of the results tree first meets them). Strings escape
// '"', '\' and control characters; a byte that is not part of valid UTF-8 is taken as the
// Latin-1 character of that value and written as \u00XX, so any path gives valid JSON.
//
// Dot is a "digraph" with nodes n0, n1... in file order, labelled with the path, dashed when
// not found, then one edge per distinct include. Labels escape '"' and '\'; '&' and bytes
// that are not valid UTF-8 are written as HTML entities, which Graphviz reads back.
//
// The tree and make formats walk the nodes themselves, as the results file does: a node
// is shown in full once per top-level file, a node's entry for itself is left out.
//
// Not here: choosing a format, writing files.
#pragma once

#include <string>
#include <vector>

class CIncludeGraph;
class CIncludeNode;

std::string FormatJson(const CIncludeGraph& graph);
std::string FormatDot(const CIncludeGraph& graph);

// The neighbourhood of one file as a dot graph for drawing: the file (bold), the files that
// include it and theirs, and the files it includes and theirs, up to levels steps each way
// and at most perSide files per step ("N more" stands for the rest). Every node has the id
// "fN" with N its number in graph, so a drawing can be mapped back to files; labels are the
// file names and tooltips the paths, not-found files dashed, the steps left to right. Empty
// for a file not in graph.
std::string FormatNeighbourhoodDot(const CIncludeGraph& graph, int file, int levels = 2,
                                   size_t perSide = 30);

// One line per top-level file, "TOP: DEP DEP...": every found file its tree holds except
// itself, each once, in the order first met; blanks and tabs in paths are escaped with '\'.
std::string FormatMake(const std::vector<CIncludeNode*>& roots);

// One line per row of the results tree, two blanks of indent per level, " (repeat)" after a
// node shown earlier under the same top-level file, " (not found)" after an include that was
// not found.
std::string FormatTree(const std::vector<CIncludeNode*>& roots);

// How a result differs from an earlier one. Includes are compared by the paths at both ends;
// a file's include of itself is not compared, as the results file cannot hold it.
struct CResultDiff {
    std::vector<std::pair<std::string, std::string>> added;    // includes now, not before
    std::vector<std::pair<std::string, std::string>> removed;  // includes before, not now
    // Names not found now that were found before: no not-found entry of that name before,
    // and some found file then whose path matched the name.
    std::vector<std::string> newlyUnfound;
};

// Each list in byte-wise order.
CResultDiff CompareResults(const CIncludeGraph& now, const CIncludeGraph& before);

// The lines "+ FROM -> TO", "- FROM -> TO" and "! NAME", each ending in a line feed, sorted
// byte-wise.
std::string FormatDiff(const CResultDiff& diff);
