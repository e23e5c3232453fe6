/*
 * Turns trees of search results into a graph of numbered files and answers questions about it. The
 * constructor walks the trees and merges nodes that share a path; the functions after it only read
 * the finished graph and pass files around as its numbers. Name matching picks target files, for
 * which the direct includers or the shortest chains from the roots are found. Costs and cycles
 * both start from strongly connected components, whose sinks-first numbering lets line sums build
 * upwards and root counts flow downwards in one sweep per block. Files that were not found are
 * paired with known paths that end in their name.
 */
#include "scan/include_graph.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <set>
#include <unordered_set>

#include "scan/include_node.h"

// ---- Building ---------------------------------------------------------------------------

int CIncludeGraph::AddFile(const CIncludeNode* node) {
    // Asking by node first spares hashing the path when the same node is met again. The node must
    // not be null, since its path is read next.
    auto known = m_fileOfNode.find(node);
    if (known != m_fileOfNode.end()) {
        return known->second;
    }
    // The number offered is the current size, which is the index the new entry gets just below. If
    // the path is already known, the old number stays and the offer is ignored.
    auto [byPath, added] = m_fileOfPath.try_emplace(node->path, static_cast<int>(m_files.size()));
    if (added) {
        m_files.emplace_back();
        m_files.back().path = node->path;
        m_files.back().found = !node->notFound;
        m_files.back().lines = node->lines;
    } else {
        // Several nodes can stand for one path and differ in what they know. One found node makes
        // the file found, and the largest line count wins: an unfound node with 0 lines followed
        // by a found one with 120 gives found and 120.
        CFile& file = m_files[static_cast<size_t>(byPath->second)];
        file.found = file.found || !node->notFound;
        file.lines = std::max(file.lines, node->lines);
    }
    m_fileOfNode.emplace(node, byPath->second);
    return byPath->second;
}

// Uses an explicit stack, so deep include chains cannot exhaust the call stack. Nodes are expanded
// once each, which ends the walk on cyclic results, yet two nodes with the same path are both
// expanded and their includes are joined under one file number.
CIncludeGraph::CIncludeGraph(const std::vector<CIncludeNode*>& roots) {
    // A walk of the results tree in order, each node expanded once: every edge is met when
    // the child is reached, so files and edges are numbered in the order the tree shows them.
    struct CStep {
        // -1 marks a top-level file, which has no includer and therefore gets no mention or edge.
        int from;
        const CIncludeNode* node;
        int line;
    };
    // Both sets outlive the loop over roots, so a subtree shared by two roots is walked only for
    // the first of them.
    std::unordered_set<const CIncludeNode*> expanded;
    std::unordered_set<uint64_t> edges;
    std::vector<CStep> pending;
    for (const CIncludeNode* root : roots) {
        pending.push_back({-1, root, 0});
        while (!pending.empty()) {
            // Copied, because the pushes below can reallocate the stack.
            const CStep step = pending.back();
            pending.pop_back();
            const int to = AddFile(step.node);
            if (step.from < 0) {
                // Roots that share a path are kept as repeated numbers; code that counts roots
                // must drop the repeats itself.
                m_roots.push_back(to);
            } else {
                // Mentions are kept for repeated includes too, each with its line, while the edge
                // below is stored once per pair of files.
                m_files[static_cast<size_t>(to)].mentions.push_back({step.from, step.line});
                // Packs the pair into one integer: from 2 to 5 becomes 2 * 2^32 + 5 = 8589934597.
                // Neither number is negative here, so different pairs cannot collide.
                const uint64_t key =
                    (static_cast<uint64_t>(step.from) << 32) | static_cast<uint32_t>(to);
                if (edges.insert(key).second) {
                    m_edges.push_back({step.from, to});
                    m_files[static_cast<size_t>(step.from)].includes.push_back(to);
                    m_files[static_cast<size_t>(to)].includedBy.push_back(step.from);
                    if (step.from == to) {
                        m_files[static_cast<size_t>(to)].includesItself = true;
                    }
                }
            }
            // Tested only after the edge is recorded; otherwise the include that closes a cycle,
            // or reaches a shared header again, would be lost.
            if (!expanded.insert(step.node).second) {
                continue;
            }
            const auto& children = step.node->children;
            // Pushed last to first, so the first include is popped first and its whole subtree is
            // numbered before the second. The decrement inside the test lets the unsigned index
            // stop at 0.
            for (size_t index = children.size(); index-- > 0;) {
                pending.push_back({to, children[index], step.node->IncludeLine(index)});
            }
        }
    }
}

// Gives -1 for a node the walk did not meet.
int CIncludeGraph::FileOf(const CIncludeNode* node) const {
    auto found = m_fileOfNode.find(node);
    return found == m_fileOfNode.end() ? -1 : found->second;
}

// Needs the exact path as stored and gives -1 otherwise; MatchingFiles is the looser lookup.
int CIncludeGraph::FindPath(const std::string& path) const {
    auto found = m_fileOfPath.find(path);
    return found == m_fileOfPath.end() ? -1 : found->second;
}

// ---- Names ------------------------------------------------------------------------------

static bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Accepts a name that is the whole path or a tail of it starting at a component boundary.
// Characters are compared exactly, so case matters and the two kinds of separator differ inside
// the name.
bool PathMatchesName(std::string_view path, std::string_view name) {
    if (name.empty() || name.size() > path.size()) {
        return false;
    }
    if (path.substr(path.size() - name.size()) != name) {
        return false;
    }
    // A name that begins with a separator brings its own boundary, so the character before it does
    // not matter.
    if (path.size() == name.size() || IsSeparator(name.front())) {
        return true;
    }
    // The path is longer than the name here, so the index is valid. For list.h, a/list.h has a
    // separator at index 1 and matches, while a/mylist.h has y at index 3 and does not.
    return IsSeparator(path[path.size() - name.size() - 1]);
}

// Returns the numbers in ascending order. An empty name matches nothing.
std::vector<int> MatchingFiles(const CIncludeGraph& graph, std::string_view name) {
    std::vector<int> matches;
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        if (PathMatchesName(graph.Files()[file].path, name)) {
            matches.push_back(static_cast<int>(file));
        }
    }
    return matches;
}

// Looks one step up only. Flags per file remove duplicates and give ascending order; a target
// appears in the result if it includes itself or another target.
std::vector<int> IncludersOf(const CIncludeGraph& graph, const std::vector<int>& targets) {
    std::vector<char> chosen(graph.FileCount(), 0);
    for (int target : targets) {
        for (int includer : graph.File(target).includedBy) {
            chosen[static_cast<size_t>(includer)] = 1;
        }
    }
    std::vector<int> includers;
    for (size_t file = 0; file < chosen.size(); ++file) {
        if (chosen[file]) {
            includers.push_back(static_cast<int>(file));
        }
    }
    return includers;
}

// ---- Why included -----------------------------------------------------------------------

// The files from which some target can be reached, targets included.
static std::vector<char> FilesReaching(const CIncludeGraph& graph,
                                       const std::vector<int>& targets) {
    // Searches backwards over includedBy. A file is marked when it is pushed, so it enters the
    // stack at most once and cycles end. Targets must be valid file numbers: the -1 of a failed
    // lookup would index outside the array.
    std::vector<char> reaching(graph.FileCount(), 0);
    std::vector<int> pending;
    for (int target : targets) {
        if (!reaching[static_cast<size_t>(target)]) {
            reaching[static_cast<size_t>(target)] = 1;
            pending.push_back(target);
        }
    }
    while (!pending.empty()) {
        const int file = pending.back();
        pending.pop_back();
        for (int includer : graph.File(file).includedBy) {
            if (!reaching[static_cast<size_t>(includer)]) {
                reaching[static_cast<size_t>(includer)] = 1;
                pending.push_back(includer);
            }
        }
    }
    return reaching;
}

// Returns one chain per root that can reach a target, from the root to the target inclusive. Roots
// that reach none are left out, so positions in the result need not match positions in Roots().
std::vector<std::vector<int>> WhyIncluded(const CIncludeGraph& graph,
                                          const std::vector<int>& targets) {
    std::vector<std::vector<int>> chains;
    if (targets.empty()) {
        return chains;
    }
    const std::vector<char> reaching = FilesReaching(graph, targets);
    std::vector<char> isTarget(graph.FileCount(), 0);
    for (int target : targets) {
        isTarget[static_cast<size_t>(target)] = 1;
    }
    // Breadth first in include order: the first target discovered ends the shortest chain,
    // and each file's parent is its earliest discoverer, which settles ties by include order.
    // Only files that can reach a target are entered at all.
    std::vector<int> parent(graph.FileCount(), -1);
    // Holds the number of the last search that saw the file, so nothing has to be cleared between
    // roots. Stamps begin at 1, which leaves 0 for files not yet seen.
    std::vector<uint32_t> seenIn(graph.FileCount(), 0);
    std::vector<int> queue;
    uint32_t stamp = 0;
    for (int root : graph.Roots()) {
        if (!reaching[static_cast<size_t>(root)]) {
            continue;
        }
        ++stamp;
        queue.assign(1, root);
        seenIn[static_cast<size_t>(root)] = stamp;
        // An earlier root's search may have given this file a parent. Without the reset the chain
        // would run on past the root.
        parent[static_cast<size_t>(root)] = -1;
        // A root that is itself a target yields a chain of one file, and the search loop is
        // skipped.
        int found = isTarget[static_cast<size_t>(root)] ? root : -1;
        for (size_t head = 0; found < 0 && head < queue.size(); ++head) {
            const int file = queue[head];
            for (int next : graph.File(file).includes) {
                const size_t at = static_cast<size_t>(next);
                // Files that cannot reach a target cannot lie on a chain, so skipping them loses
                // nothing.
                if (seenIn[at] == stamp || !reaching[at]) {
                    continue;
                }
                seenIn[at] = stamp;
                parent[at] = file;
                // Ends at discovery, not when the file leaves the queue. If 0 includes 1 and 2,
                // and both include target 3, then 1 discovers 3 first and the chain is 0, 1, 3.
                if (isTarget[at]) {
                    found = next;
                    break;
                }
                queue.push_back(next);
            }
        }
        std::vector<int> chain;
        // Follows parents from the target up to the root's -1, hence the reversal afterwards. A
        // target is always found here, because the root was marked as reaching one.
        for (int file = found; file >= 0; file = parent[static_cast<size_t>(file)]) {
            chain.push_back(file);
        }
        std::reverse(chain.begin(), chain.end());
        chains.push_back(std::move(chain));
    }
    return chains;
}

// ---- Strongly connected components ------------------------------------------------------

namespace {

// The two members are inverse views of one partition: each file is in exactly one component, and a
// file on no cycle forms a component alone.
struct CComponents {
    std::vector<int> componentOf;           // per file
    std::vector<std::vector<int>> members;  // per component, in file order
};

// Tarjan's algorithm without recursion. Components come out sinks first: an include
// between two components always goes to one with a smaller number.
CComponents FindComponents(const CIncludeGraph& graph) {
    const size_t count = graph.FileCount();
    CComponents result;
    result.componentOf.assign(count, -1);
    std::vector<int> index(count, -1);
    std::vector<int> low(count, 0);
    std::vector<char> onStack(count, 0);
    std::vector<int> stack;
    // Takes the place of a recursive call: next remembers which include to look at when the search
    // returns to the file.
    struct CFrame {
        int file;
        size_t next;
    };
    std::vector<CFrame> frames;
    int counter = 0;
    for (size_t start = 0; start < count; ++start) {
        if (index[start] >= 0) {
            continue;
        }
        frames.push_back({static_cast<int>(start), 0});
        index[start] = low[start] = counter++;
        stack.push_back(static_cast<int>(start));
        onStack[start] = 1;
        while (!frames.empty()) {
            // This reference dies when a frame is pushed below, so the push is followed by
            // continue and nothing uses it afterwards.
            CFrame& frame = frames.back();
            const size_t file = static_cast<size_t>(frame.file);
            const std::vector<int>& includes = graph.File(frame.file).includes;
            if (frame.next < includes.size()) {
                const size_t next = static_cast<size_t>(includes[frame.next++]);
                if (index[next] < 0) {
                    index[next] = low[next] = counter++;
                    stack.push_back(static_cast<int>(next));
                    onStack[next] = 1;
                    frames.push_back({static_cast<int>(next), 0});
                } else if (onStack[next]) {
                    low[file] = std::min(low[file], index[next]);
                }
                continue;
            }
            // No file discovered earlier can be reached from here, so this file and all above it
            // on the stack form one complete component.
            if (low[file] == index[file]) {
                const int component = static_cast<int>(result.members.size());
                result.members.emplace_back();
                int member;
                do {
                    member = stack.back();
                    stack.pop_back();
                    onStack[static_cast<size_t>(member)] = 0;
                    result.componentOf[static_cast<size_t>(member)] = component;
                    result.members.back().push_back(member);
                } while (member != frame.file);
                std::sort(result.members.back().begin(), result.members.back().end());
            }
            frames.pop_back();
            // The step a recursive version takes after its call returns: the includer inherits
            // whatever its include could reach.
            if (!frames.empty()) {
                const size_t caller = static_cast<size_t>(frames.back().file);
                low[caller] = std::min(low[caller], low[file]);
            }
        }
    }
    return result;
}

// The includes between components, each once, per component.
std::vector<std::vector<int>> ComponentEdges(const CIncludeGraph& graph,
                                             const CComponents& components) {
    // Several file edges can join the same two components, and the duplicates must go:
    // ReachableLineSums takes a list of one entry to mean a single way down. Edges inside a
    // component are dropped, which leaves the result without cycles.
    std::vector<std::vector<int>> edges(components.members.size());
    for (const CIncludeGraph::CEdge& edge : graph.Edges()) {
        const int from = components.componentOf[static_cast<size_t>(edge.from)];
        const int to = components.componentOf[static_cast<size_t>(edge.to)];
        if (from != to) {
            edges[static_cast<size_t>(from)].push_back(to);
        }
    }
    for (std::vector<int>& list : edges) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    return edges;
}

// Bit sets over a block of components, one row of words per component, so that reach
// can be propagated a block of targets at a time in bounded memory.
constexpr size_t kBlockMemoryWords = size_t{1} << 22;  // 32 MB

// Chooses how many 64-bit words each row gets. With 100000 components and as many targets, 1563
// words are wanted but 41 fit, so a pass covers 2624 targets. The result is at least 1, because
// the callers step by it and would otherwise not advance.
size_t BlockWords(size_t components, size_t targets) {
    const size_t wanted = (targets + 63) / 64;
    const size_t affordable =
        std::max<size_t>(1, kBlockMemoryWords / std::max<size_t>(1, components));
    return std::max<size_t>(1, std::min(wanted, affordable));
}

// Per component: the sum of the lines of every component reachable from it, itself
// included. Components are numbered sinks first, so those below a component are done
// before it; a block of targets [first, first + 64 * words) is only reachable from
// components numbered first or later.
std::vector<int64_t> ReachableLineSums(const std::vector<std::vector<int>>& edges,
                                       const std::vector<int64_t>& componentLines) {
    // Adding up the sums of the includes would count shared components twice: if 3 includes 1 and
    // 2, and both include 0, the lines of 0 would enter twice. Bits record each reachable
    // component once, whatever the number of ways to it.
    const size_t count = edges.size();
    std::vector<int64_t> sums(count, 0);
    const size_t words = BlockWords(count, count);
    std::vector<uint64_t> bits;
    // Byte tables: the line sum of every set of eight targets, so a word sums in 8 lookups.
    std::vector<std::array<int64_t, 256>> byteSums(words * 8);
    for (size_t first = 0; first < count; first += words * 64) {
        const size_t end = std::min(count, first + words * 64);
        for (size_t group = 0; group < words * 8; ++group) {
            std::array<int64_t, 256>& table = byteSums[group];
            table[0] = 0;
            for (size_t value = 1; value < 256; ++value) {
                // Each entry extends a smaller one by its lowest set bit. Value 6 is entry 4 plus
                // the lines of target 1 in the group. Targets past the end of the last block add
                // 0, which also keeps the index in range.
                const size_t low = static_cast<size_t>(std::countr_zero(value));
                const size_t target = first + group * 8 + low;
                table[value] =
                    table[value & (value - 1)] + (target < end ? componentLines[target] : 0);
            }
        }
        // Rows start at the block's first component, since lower ones cannot reach into the block;
        // hence the subtraction of first in each row index.
        bits.assign((count - first) * words, 0);
        for (size_t component = first; component < count; ++component) {
            uint64_t* row = &bits[(component - first) * words];
            if (component < end) {
                const size_t bit = component - first;
                row[bit / 64] |= uint64_t{1} << (bit % 64);
            }
            // Includes have smaller numbers, so their rows are already complete when they are
            // merged.
            for (int below : edges[component]) {
                if (static_cast<size_t>(below) < first) {
                    continue;
                }
                const uint64_t* from = &bits[(static_cast<size_t>(below) - first) * words];
                for (size_t word = 0; word < words; ++word) {
                    row[word] |= from[word];
                }
            }
            // The skip must come after the row is filled, because components above still merge
            // this row into theirs.
            if (edges[component].size() <= 1) {
                continue;  // summed below without the bits
            }
            int64_t sum = 0;
            for (size_t word = 0; word < words; ++word) {
                uint64_t value = row[word];
                // Stops as soon as the remaining bytes are zero, so sparse rows cost few lookups.
                for (size_t byte = 0; value != 0; ++byte, value >>= 8) {
                    sum += byteSums[word * 8 + byte][value & 0xFF];
                }
            }
            // Adds this block's share; the full sum stands only after the last block.
            sums[component] += sum;
        }
    }
    // With one include or none, nothing below can be reached twice, so the sum follows from
    // the one below; chains, the deepest graphs, take this way.
    for (size_t component = 0; component < count; ++component) {
        if (edges[component].size() <= 1) {
            sums[component] =
                componentLines[component] +
                (edges[component].empty() ? 0 : sums[static_cast<size_t>(edges[component][0])]);
        }
    }
    return sums;
}

// Per component: how many of the given source components reach it (each reaches itself).
// Sources are propagated downwards, from higher numbers to lower, a block at a time.
std::vector<int> ReachingSourceCounts(const std::vector<std::vector<int>>& edges,
                                      const std::vector<int>& sources) {
    // Bits stand for positions in sources, not for components, so two root files in one component
    // count as two.
    const size_t count = edges.size();
    std::vector<int> counts(count, 0);
    const size_t words = BlockWords(count, sources.size());
    std::vector<uint64_t> bits;
    for (size_t first = 0; first < sources.size(); first += words * 64) {
        const size_t end = std::min(sources.size(), first + words * 64);
        // Rows cover all the components here, since a source of any block may sit anywhere in the
        // numbering.
        bits.assign(count * words, 0);
        size_t highest = 0;
        for (size_t source = first; source < end; ++source) {
            const size_t component = static_cast<size_t>(sources[source]);
            const size_t bit = source - first;
            bits[component * words + bit / 64] |= uint64_t{1} << (bit % 64);
            // Includes lead only to smaller numbers, so components above the highest source of the
            // block cannot be reached from it and need no visit.
            highest = std::max(highest, component);
        }
        // Going downwards, whatever includes a component has been handled before it, so its row is
        // complete when it is counted and passed on.
        for (size_t component = highest + 1; component-- > 0;) {
            const uint64_t* row = &bits[component * words];
            int reached = 0;
            for (size_t word = 0; word < words; ++word) {
                reached += std::popcount(row[word]);
            }
            if (reached == 0) {
                continue;
            }
            // Each source belongs to one block, so adding the block counts does not count any
            // twice.
            counts[component] += reached;
            for (int below : edges[component]) {
                uint64_t* to = &bits[static_cast<size_t>(below) * words];
                for (size_t word = 0; word < words; ++word) {
                    to[word] |= row[word];
                }
            }
        }
    }
    return counts;
}

}  // namespace

// ---- Cost -------------------------------------------------------------------------------

std::vector<CFileCost> ComputeCosts(const CIncludeGraph& graph) {
    const CComponents components = FindComponents(graph);
    const std::vector<std::vector<int>> edges = ComponentEdges(graph, components);
    std::vector<int64_t> componentLines(components.members.size(), 0);
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        componentLines[static_cast<size_t>(components.componentOf[file])] +=
            graph.Files()[file].lines;
    }
    std::vector<int> rootComponents;
    // The graph may list a root twice; this flag keeps it from being counted twice.
    std::vector<char> rootFile(graph.FileCount(), 0);
    for (int root : graph.Roots()) {
        if (!rootFile[static_cast<size_t>(root)]) {
            rootFile[static_cast<size_t>(root)] = 1;
            rootComponents.push_back(components.componentOf[static_cast<size_t>(root)]);
        }
    }
    const std::vector<int64_t> sums = ReachableLineSums(edges, componentLines);
    const std::vector<int> reaching = ReachingSourceCounts(edges, rootComponents);
    std::vector<CFileCost> costs(graph.FileCount());
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        const size_t component = static_cast<size_t>(components.componentOf[file]);
        costs[file].totalLines = sums[component];
        costs[file].roots = reaching[component];
    }
    return costs;
}

template <typename Weight>
static std::vector<int> RankFiles(const CIncludeGraph& graph, size_t limit, Weight weight) {
    // Sorts file numbers by descending weight, and equal weights by path. Paths are unique in the
    // graph, so the order is fully determined and does not depend on numbering.
    std::vector<int> files(graph.FileCount());
    for (size_t file = 0; file < files.size(); ++file) {
        files[file] = static_cast<int>(file);
    }
    auto before = [&](int left, int right) {
        const auto leftWeight = weight(left);
        const auto rightWeight = weight(right);
        if (leftWeight != rightWeight) {
            return leftWeight > rightWeight;
        }
        return graph.File(left).path < graph.File(right).path;
    };
    // A limit beyond the file count is cut down to it. Only the kept part gets sorted, which is
    // cheaper than sorting all files for a short list.
    const size_t kept = std::min(limit, files.size());
    std::partial_sort(files.begin(), files.begin() + static_cast<ptrdiff_t>(kept), files.end(),
                      before);
    files.resize(kept);
    return files;
}

// The costs must come from ComputeCosts on the same graph, as they are indexed by its file
// numbers.
std::vector<int> LargestTotals(const CIncludeGraph& graph, const std::vector<CFileCost>& costs,
                               size_t limit) {
    return RankFiles(graph, limit,
                     [&](int file) { return costs[static_cast<size_t>(file)].totalLines; });
}

// Weighs a file by its total times the top-level files that reach it. 200 lines reached from 30 of
// them weigh 6000 and rank above 5000 lines reached from one.
std::vector<int> HeaviestHeaders(const CIncludeGraph& graph, const std::vector<CFileCost>& costs,
                                 size_t limit) {
    // A total and a count of top-level files can multiply past 64 bits.
    __extension__ typedef __int128 CWide;
    return RankFiles(graph, limit, [&](int file) {
        const CFileCost& cost = costs[static_cast<size_t>(file)];
        // One factor is widened before the multiplication; widening the product would be too late.
        return static_cast<CWide>(cost.totalLines) * cost.roots;
    });
}

// ---- Cycles -----------------------------------------------------------------------------

// The shortest steps from start to the first file of the component, in include order, that
// wanted accepts; the files after start, in order.
template <typename Wanted>
static std::vector<int> StepsWithin(const CIncludeGraph& graph, const CComponents& components,
                                    int start, Wanted wanted, std::vector<int>& parent,
                                    std::vector<uint32_t>& seenIn, uint32_t stamp) {
    // The search stays inside the component of start, which must hold a file that wanted accepts.
    // The caller lends parent and seenIn to avoid allocating them per search, and must pass a new
    // stamp each time.
    const int component = components.componentOf[static_cast<size_t>(start)];
    std::vector<int> queue{start};
    seenIn[static_cast<size_t>(start)] = stamp;
    int found = -1;
    for (size_t head = 0; found < 0 && head < queue.size(); ++head) {
        for (int next : graph.File(queue[head]).includes) {
            const size_t at = static_cast<size_t>(next);
            if (components.componentOf[at] != component) {
                continue;
            }
            // Asked before the seen test, because start is already marked and may itself be the
            // file wanted, as with a header that includes itself.
            if (wanted(next)) {
                parent[at] = queue[head];
                found = next;
                break;
            }
            if (seenIn[at] == stamp) {
                continue;
            }
            seenIn[at] = stamp;
            parent[at] = queue[head];
            queue.push_back(next);
        }
    }
    // Within a component every file reaches every other, so found is always set here.
    std::vector<int> steps;
    int file = found;
    // The body runs before the test so that a self-include, where found equals start, still yields
    // one step. Entries of parent left by earlier searches do no harm, as the walk touches only
    // files discovered in this one.
    do {
        steps.push_back(file);
        file = parent[static_cast<size_t>(file)];
    } while (file != start);
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// Returns one closed walk per component that has a cycle. It passes through all members, begins
// and ends with the same file, and may repeat others: if a and b include each other, and so do b
// and c, the walk is a, b, c, b, a.
std::vector<std::vector<int>> FindCycles(const CIncludeGraph& graph) {
    const CComponents components = FindComponents(graph);
    std::vector<std::vector<int>> cycles;
    std::vector<int> parent(graph.FileCount(), -1);
    std::vector<uint32_t> seenIn(graph.FileCount(), 0);
    std::vector<char> passed(graph.FileCount(), 0);
    uint32_t stamp = 0;
    for (const std::vector<int>& members : components.members) {
        // A lone file is a component too, but a cycle only if it includes itself.
        if (members.size() == 1 && !graph.File(members.front()).includesItself) {
            continue;
        }
        // Starting at the smallest path makes the start independent of how files were numbered.
        const int first = *std::min_element(members.begin(), members.end(), [&](int a, int b) {
            return graph.File(a).path < graph.File(b).path;
        });
        std::vector<int> cycle{first};
        passed[static_cast<size_t>(first)] = 1;
        size_t left = members.size() - 1;
        int at = first;
        // Each search ends at the nearest member not yet passed, so left falls by one per round
        // and the loop ends. The steps before that member were passed earlier and are repeated to
        // keep the walk connected.
        while (left > 0) {
            const std::vector<int> steps = StepsWithin(
                graph, components, at, [&](int file) { return !passed[static_cast<size_t>(file)]; },
                parent, seenIn, ++stamp);
            for (int file : steps) {
                if (!passed[static_cast<size_t>(file)]) {
                    passed[static_cast<size_t>(file)] = 1;
                    --left;
                }
                cycle.push_back(file);
            }
            at = cycle.back();
        }
        // Closes the walk. For a lone self-including file the loop above did not run, so this
        // search starts and ends at first and the result is that file twice.
        const std::vector<int> home = StepsWithin(
            graph, components, at, [&](int file) { return file == first; }, parent, seenIn,
            ++stamp);
        cycle.insert(cycle.end(), home.begin(), home.end());
        for (int member : members) {
            passed[static_cast<size_t>(member)] = 0;
        }
        cycles.push_back(std::move(cycle));
    }
    // Components share no files, so the first paths all differ and the order is unambiguous.
    std::sort(cycles.begin(), cycles.end(),
              [&](const std::vector<int>& a, const std::vector<int>& b) {
                  return graph.File(a.front()).path < graph.File(b.front()).path;
              });
    return cycles;
}

// ---- Problems ---------------------------------------------------------------------------

std::string ResolvingDirectory(std::string_view candidate, std::string_view name) {
    if (!PathMatchesName(candidate, name) || candidate.size() == name.size()) {
        return std::string();
    }
    std::string_view directory = candidate.substr(0, candidate.size() - name.size());
    while (directory.size() > 1 && IsSeparator(directory.back())) {
        directory.remove_suffix(1);
    }
    return std::string(directory);
}

// The last path component: what a file must be called to be a candidate for a name.
static std::string_view LastComponent(std::string_view path) {
    // The result is a view into path, valid only as long as the characters behind it. A path that
    // ends in a separator gives an empty view.
    size_t at = path.size();
    while (at > 0 && !IsSeparator(path[at - 1])) {
        --at;
    }
    return path.substr(at);
}

std::vector<CIncludeProblem> FindProblems(const CIncludeGraph& graph,
                                          const std::vector<std::string>& extraFiles) {
    // Matching paths must share their last component, so this index replaces a comparison of each
    // unfound name with all paths. Its views point into the graph and extraFiles, which stay
    // unchanged during the call.
    std::unordered_map<std::string_view, std::vector<std::string_view>> byLastComponent;
    for (const CIncludeGraph::CFile& file : graph.Files()) {
        if (file.found) {
            byLastComponent[LastComponent(file.path)].push_back(file.path);
        }
    }
    for (const std::string& path : extraFiles) {
        byLastComponent[LastComponent(path)].push_back(path);
    }
    std::vector<CIncludeProblem> problems;
    for (size_t file = 0; file < graph.FileCount(); ++file) {
        const CIncludeGraph::CFile& entry = graph.Files()[file];
        if (entry.found) {
            continue;
        }
        CIncludeProblem problem;
        problem.file = static_cast<int>(file);
        // Includers hold no duplicates, since an edge is stored once per pair; sorting puts them
        // in file order.
        problem.includers = entry.includedBy;
        std::sort(problem.includers.begin(), problem.includers.end());
        // Mentions can repeat an includer at different lines, so they are ordered by includer and
        // then by line.
        problem.namedAt = entry.mentions;
        std::sort(problem.namedAt.begin(), problem.namedAt.end(),
                  [](const CIncludeGraph::CMention& a, const CIncludeGraph::CMention& b) {
                      return a.from != b.from ? a.from < b.from : a.line < b.line;
                  });
        // An extra file may also be in the graph; the set drops the repeat and sorts the
        // candidates by path.
        std::set<std::string_view> candidates;
        auto named = byLastComponent.find(LastComponent(entry.path));
        if (named != byLastComponent.end()) {
            for (std::string_view path : named->second) {
                // Sharing the last component is not enough: for net/a.h, lib/net/a.h qualifies but
                // lib/a.h does not. The unfound path itself is no candidate, even if extraFiles
                // lists it.
                if (path != entry.path && PathMatchesName(path, entry.path)) {
                    candidates.insert(path);
                }
            }
        }
        problem.candidates.assign(candidates.begin(), candidates.end());
        problems.push_back(std::move(problem));
    }
    return problems;
}
