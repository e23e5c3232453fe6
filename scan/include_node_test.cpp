/*
 * Checks how visited marks spread and what a child list keeps, on small graphs held in a
 * CNodeStore. A table of cases spells each graph, its starting marks and its expected marks as
 * strings of letters; CGraph turns the edges into linked nodes and reads the marks back for
 * comparison.
 */
#include "scan/include_node.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scan/node_store.h"

namespace {

// A graph of one-letter nodes: "ab ba" links a to b and b to a, in that order.
struct CMarkCase {
    const char* name;
    const char* edges;
    const char* marked;  // nodes whose mark is set before the call
    char start;
    bool flag;
    const char* expected;  // nodes whose mark is set after the call, in letter order
};

class CGraph {
public:
    // Each edge takes three characters, two letters and a space, so "ab bc" is read at 0 and 3;
    // the last edge needs no space after it.
    explicit CGraph(const std::string& edges) {
        for (size_t i = 0; i + 1 < edges.size(); i += 3) {
            m_store.AddChild(Node(edges[i]), Node(edges[i + 1]));
        }
    }
    CIncludeNode* Node(char name) {
        CIncludeNode*& node = m_nodes[name];
        if (node == nullptr) {
            node = m_store.Add(std::string(1, name));
        }
        return node;
    }
    // The map is ordered by letter, so the result compares with expected as a plain string.
    std::string Marked() const {
        std::string marked;
        for (const auto& [name, node] : m_nodes) {
            if (node->visited) {
                marked += name;
            }
        }
        return marked;
    }

private:
    CNodeStore m_store;
    std::map<char, CIncludeNode*> m_nodes;
};

TEST(IncludeNodeTest, SetVisitedMarksOneNodeAndClearsThroughMarkedNodes) {
    const std::vector<CMarkCase> cases = {
        {"setting touches only the node", "ab bc", "", 'a', true, "a"},
        {"setting a marked node changes nothing", "ab", "ab", 'a', true, "ab"},
        {"clearing follows marked children", "ab bc", "abc", 'a', false, ""},
        {"clearing stops at an unmarked node", "ab bc", "ac", 'a', false, "c"},
        {"clearing an unmarked node changes nothing", "ab", "b", 'a', false, "b"},
        {"clearing leaves nodes above the start", "ab bc", "abc", 'b', false, "a"},
        {"a cycle is cleared and the clear ends", "ab ba", "ab", 'a', false, ""},
        {"a self include is cleared and the clear ends", "aa ab", "ab", 'a', false, ""},
        {"a shared child is cleared once", "ab ac bd cd", "abcd", 'a', false, ""},
    };
    for (const CMarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGraph graph(c.edges);
        for (const char* name = c.marked; *name != '\0'; ++name) {
            // Marks are written straight to the field, so a case can start from any pattern: with
            // "ac" over "ab bc", the unmarked b keeps the clear from reaching c.
            graph.Node(*name)->visited = true;
        }
        graph.Node(c.start)->SetVisited(c.flag);
        EXPECT_EQ(graph.Marked(), c.expected);
    }
}

// The same header twice and the node itself must come back as three entries in the order added.
TEST(IncludeNodeTest, ChildrenKeepDuplicatesAndSelfReferences) {
    CNodeStore store;
    CIncludeNode& node = *store.Add("a.c");
    CIncludeNode& header = *store.Add("h.h");
    store.AddChild(&node, &header);
    store.AddChild(&node, &node);
    store.AddChild(&node, &header);
    EXPECT_EQ(std::vector<CIncludeNode*>(node.children.begin(), node.children.end()),
              (std::vector<CIncludeNode*>{&header, &node, &header}));
    EXPECT_FALSE(node.notFound);
    EXPECT_EQ(node.lines, 0);
    EXPECT_FALSE(node.visited);
}

}  // namespace
