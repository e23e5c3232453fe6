// The result as a map of files: one entry per distinct path, one edge per distinct include,
// and the answers asked of it (who includes a file, why it is included, what it costs, which
// includes were not found, which files include each other).
//
// CIncludeGraph is built once from the top-level nodes of a result and copies what it
// needs, so it stays valid after the nodes are gone and never touches their visited marks.
// Files are numbered in the order a walk of the results tree first meets them (top-level
// files in order, each file's includes in order); includes are numbered the same way.
// Nodes that share a path (a top-level file read again from a results file, say) are one
// file; it counts as found when any of them was found, and its line count is the largest.
//
// Every walk here is iterative, so a chain of any depth is fine. Not here: printing, the
// formats (results/graph_formats.h), anything that reads the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CIncludeNode;

class CIncludeGraph {
public:
    explicit CIncludeGraph(const std::vector<CIncludeNode*>& roots);

    // One directive naming a file: the file it stands in and its line (0 when unknown).
    struct CMention {
        int from;
        int line;
    };
    struct CFile {
        std::string path;
        bool found = true;
        int lines = 0;
        std::vector<int> includes;    // distinct, in the order first met
        std::vector<int> includedBy;  // distinct, in the order first met
        bool includesItself = false;
        std::vector<CMention> mentions;  // every directive naming it, in the order met
    };
    struct CEdge {
        int from;
        int to;
    };

    size_t FileCount() const { return m_files.size(); }
    const CFile& File(int file) const { return m_files[static_cast<size_t>(file)]; }
    const std::vector<CFile>& Files() const { return m_files; }
    const std::vector<CEdge>& Edges() const { return m_edges; }
    // One entry per top-level node, in order; two top-level nodes of one path share a file.
    const std::vector<int>& Roots() const { return m_roots; }
    // The file of a node of the result it was built from, or -1.
    int FileOf(const CIncludeNode* node) const;
    // The file with exactly this path, or -1.
    int FindPath(const std::string& path) const;

private:
    int AddFile(const CIncludeNode* node);

    std::vector<CFile> m_files;
    std::vector<CEdge> m_edges;
    std::vector<int> m_roots;
    std::unordered_map<const CIncludeNode*, int> m_fileOfNode;
    std::unordered_map<std::string, int> m_fileOfPath;
};

// True when name is path or the end of it starting at a path component ("z.h" and
// "include/z.h" match "/usr/include/z.h"; "z.h" does not match "/usr/include/xz.h").
// Both '/' and '\' separate components.
bool PathMatchesName(std::string_view path, std::string_view name);

// Every file whose path matches name, in file order.
std::vector<int> MatchingFiles(const CIncludeGraph& graph, std::string_view name);

// The distinct files that directly include any of targets, in file order.
std::vector<int> IncludersOf(const CIncludeGraph& graph, const std::vector<int>& targets);

// For each top-level file that reaches any of targets (a top-level file reaches itself), in
// top-level order: the shortest chain of files from it to a target. Among chains of equal
// length the one whose includes come first in the files wins.
std::vector<std::vector<int>> WhyIncluded(const CIncludeGraph& graph,
                                          const std::vector<int>& targets);

// What a file pulls in: totalLines is the sum of lines over the distinct files reachable
// from it, itself included; roots is how many distinct top-level files reach it (a
// top-level file reaches itself).
struct CFileCost {
    int64_t totalLines = 0;
    int roots = 0;
};

// One entry per file, indexed like the graph's files.
std::vector<CFileCost> ComputeCosts(const CIncludeGraph& graph);

// The files ranked by total lines, largest first, ties by path byte-wise; at most limit.
std::vector<int> LargestTotals(const CIncludeGraph& graph, const std::vector<CFileCost>& costs,
                               size_t limit);

// The "Heaviest headers": files ranked by total lines times top-level files reaching them,
// largest first, ties by path byte-wise; at most limit.
std::vector<int> HeaviestHeaders(const CIncludeGraph& graph, const std::vector<CFileCost>& costs,
                                 size_t limit);

// Each set of files that include each other (more than one file, or one that includes
// itself) as one closed walk through all of them: it starts and ends at the byte-wise
// smallest path of the set and follows the shortest steps, includes in file order, to each
// file of the set not yet passed. A plain cycle comes out as itself. Sets ordered by their
// first file.
std::vector<std::vector<int>> FindCycles(const CIncludeGraph& graph);

// One include that was not found, for the Problems list.
struct CIncludeProblem {
    int file = -1;               // the not-found entry
    std::vector<int> includers;  // the files that name it, in file order
    // Every directive naming it, by file order and then line.
    std::vector<CIncludeGraph::CMention> namedAt;
    std::vector<std::string> candidates;  // found files of that name, byte-wise sorted
};

// Every not-found entry in file order. Candidates are the found files of the graph and the
// extra paths given (files found on disk, say) whose path matches the name; duplicates are
// dropped.
std::vector<CIncludeProblem> FindProblems(const CIncludeGraph& graph,
                                          const std::vector<std::string>& extraFiles);

// The include directory that would resolve name to candidate: the candidate without the
// name and the separator before it ("/opt/x/include" for "sys/z.h" and
// "/opt/x/include/sys/z.h"). Empty when candidate does not match name.
std::string ResolvingDirectory(std::string_view candidate, std::string_view name);
