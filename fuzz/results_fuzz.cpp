// Loads arbitrary bytes as a results file, writes what was loaded and loads that again: the
// second load must accept the file and give the same top-level files. (The graphs below
// may differ: a link back to a top-level node comes back as a node of its own.)
//
// Each load is also made by a plain walk over the tree that CXmlParser builds, once into
// an empty graph and once more into the graph already loaded: the loader, which reads the
// parser's events and holds no tree, must accept the same files and build the same graph.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "results/results_file.h"
#include "results/xml_parser.h"
#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

struct CLoaded {
    std::vector<CIncludeNode*> roots;
    CNodeStore allNodes;
};

// The bytes behind a path that needs no disk.
class CMemoryFile {
public:
    CMemoryFile() : m_fd(memfd_create("results_fuzz", 0)) {}
    ~CMemoryFile() { close(m_fd); }
    std::string Fill(const void* data, size_t size) {
        if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, data, size, 0) != static_cast<ssize_t>(size)) {
            __builtin_trap();
        }
        return "/proc/self/fd/" + std::to_string(m_fd);
    }

private:
    int m_fd;
};

bool IsFileElement(const XmlNode* node) {
    return node->kind == XML_ELEMENT && strcmp(node->name, "File") == 0;
}

// Loading as a walk over the whole tree, without indexes: the File elements directly in the
// first node (which must be "parseResults") are top-level files; a nested File element merges
// into its parent's child of the same path, else takes the first node with that path, else a
// new one. A top-level node joins the graph once its whole tree is read.
class CTreeLoader {
public:
    explicit CTreeLoader(CLoaded& graph) : m_graph(graph) {
        for (CIncludeNode* node : graph.allNodes) {
            m_first.emplace(node->path, node);
        }
    }

    bool Load(const std::string& path) {
        CXmlParser parser;
        if (!parser.ParseFile(path)) {
            return false;
        }
        CXmlElement top = parser.GetDocument().GetChild(0);
        if (top.GetKind() != XML_ELEMENT || strcmp(top.GetName(), "parseResults") != 0) {
            return false;
        }
        for (size_t i = 0; i < top.GetChildCount(); ++i) {
            CXmlElement element = top.GetChild(i);
            if (IsFileElement(element.GetNode())) {
                CNodeStore rootStore;
                CIncludeNode* root = rootStore.Add(element.GetAttributeValue("Name", ""));
                ReadTree(rootStore, root, element.GetNode());
                m_graph.roots.push_back(m_graph.allNodes.AddCopyOf(*root));
                m_first.emplace(root->path, m_graph.roots.back());
            }
        }
        return true;
    }

private:
    CIncludeNode* Own(const std::string& path) {
        CIncludeNode* node = m_graph.allNodes.Add(path);
        m_first.emplace(node->path, node);
        return node;
    }

    void ReadTree(CNodeStore& rootStore, CIncludeNode* root, const XmlNode* element) {
        std::vector<std::pair<CIncludeNode*, const XmlNode*>> stack{{root, element}};
        std::vector<size_t> next{0};
        SetFound(root, element);
        while (!stack.empty()) {
            auto [node, at] = stack.back();
            if (next.back() >= at->children.size()) {
                stack.pop_back();
                next.pop_back();
                continue;
            }
            const XmlNode* child = at->children[next.back()++].get();
            if (!IsFileElement(child)) {
                continue;
            }
            CNodeStore& store = node == root ? rootStore : m_graph.allNodes;
            CIncludeNode* target =
                Link(store, node, CXmlElement(child).GetAttributeValue("Name", ""));
            SetFound(target, child);
            stack.emplace_back(target, child);
            next.push_back(0);
        }
    }

    static void SetFound(CIncludeNode* node, const XmlNode* element) {
        const char* found = CXmlElement(element).GetAttributeValue("Found", "");
        node->notFound = !(found[0] == '\0' || strchr("1TtYy", found[0]) != nullptr);
    }

    CIncludeNode* Link(CNodeStore& store, CIncludeNode* node, const std::string& path) {
        for (CIncludeNode* child : node->children) {
            if (child->path == path) {
                return child;
            }
        }
        auto first = m_first.find(path);
        CIncludeNode* target = first != m_first.end() ? first->second : Own(path);
        store.AddChild(node, target);
        return target;
    }

    CLoaded& m_graph;
    std::map<std::string, CIncludeNode*> m_first;
};

// The graph with nodes numbered in the order they joined it.
std::string Dump(const CLoaded& graph) {
    std::unordered_map<const CIncludeNode*, size_t> number;
    for (const CIncludeNode* node : graph.allNodes) {
        number.emplace(node, number.size());
    }
    std::string out = "roots";
    for (const CIncludeNode* root : graph.roots) {
        out += ' ' + std::to_string(number.at(root));
    }
    out += '\n';
    for (const CIncludeNode* node : graph.allNodes) {
        out += node->path + (node->notFound ? " !" : " +");
        for (const CIncludeNode* child : node->children) {
            out += ' ' + std::to_string(number.at(child));
        }
        out += '\n';
    }
    return out;
}

// Loads path twice into one graph with both loaders; traps where they disagree. Returns
// whether the file was accepted.
bool LoadBothWays(const std::string& path) {
    CLoaded events;
    CLoaded tree;
    for (int round = 0; round < 2; ++round) {
        bool accepted = LoadResultsFile(path, events.roots, events.allNodes);
        if (accepted != CTreeLoader(tree).Load(path) || Dump(events) != Dump(tree)) {
            __builtin_trap();
        }
        if (!accepted) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CMemoryFile file;
    if (!LoadBothWays(file.Fill(data, size))) {
        return 0;
    }
    CLoaded first;
    if (!LoadResultsFile(file.Fill(data, size), first.roots, first.allNodes)) {
        if (!first.roots.empty() || !first.allNodes.empty()) {
            __builtin_trap();  // a rejected file adds nothing
        }
        return 0;
    }
    std::string written = FormatResults(first.roots);
    CLoaded second;
    if (!LoadResultsFile(file.Fill(written.data(), written.size()), second.roots,
                         second.allNodes)) {
        __builtin_trap();
    }
    if (second.roots.size() != first.roots.size()) {
        __builtin_trap();
    }
    for (size_t i = 0; i < first.roots.size(); ++i) {
        if (second.roots[i]->path != first.roots[i]->path ||
            second.roots[i]->notFound != first.roots[i]->notFound) {
            __builtin_trap();
        }
    }
    return 0;
}
