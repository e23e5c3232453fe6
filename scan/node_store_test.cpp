/*
 * Checks CNodeStore by running the same operations on a plain model, or by counting them by hand,
 * and comparing what comes back. The helpers flatten a store into its paths and a node into child
 * and line pairs, so one comparison covers content and order. Child lists come first, then node
 * order with dropping and clearing, then path strings shared between stores, and last stores
 * joined, copied from and moved. Addresses are compared as well as text, since nodes and path
 * strings are expected to stay where they are.
 */
#include "scan/node_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// prefix, i and ".h", appended piece by piece: GCC 12 takes "lit" + std::string for an
// overlapping copy in a Release build.
std::string NumberedName(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    name += ".h";
    return name;
}

std::vector<std::string> Paths(const CNodeStore& store) {
    std::vector<std::string> paths;
    for (const CIncludeNode* node : store) {
        paths.push_back(node->path);
    }
    return paths;
}

using CLinks = std::vector<std::pair<const CIncludeNode*, int>>;

// Pairs child i with IncludeLine(i), so a line that has slipped by one place fails the comparison
// even if both lists are right on their own. Children compare by address: two nodes with equal
// paths are different links.
CLinks LinksOf(const CIncludeNode* node) {
    CLinks links;
    for (size_t i = 0; i < node->children.size(); ++i) {
        links.emplace_back(node->children[i], node->IncludeLine(i));
    }
    return links;
}

// Children added one by one, in bulk and taken back, to many nodes at once, so that runs
// grow in place, move, are reused and outgrow the arena's blocks; every list must read back
// as a plain vector of the same operations does.
TEST(NodeStoreTest, ChildListsReadBackWhateverOrderTheyWereFilledIn) {
    struct CCase {
        const char* name;
        int nodes;
        int steps;
        int largestBulk;
    };
    const CCase cases[] = {
        {"one node, one child at a time", 1, 3000, 0},
        {"two nodes taking turns", 2, 3000, 0},
        {"many nodes, small lists", 300, 6000, 3},
        {"few nodes, long bulk lists", 5, 400, 700},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        CNodeStore store;
        std::vector<CIncludeNode*> nodes;
        std::vector<CLinks> expected(static_cast<size_t>(c.nodes));
        for (int i = 0; i < c.nodes; ++i) {
            nodes.push_back(store.Add("/n/" + std::to_string(i) + ".h"));
        }
        for (int step = 0; step < c.steps; ++step) {
            // Parent and child are drawn separately and may be the same node; with one node, all
            // links are self-links and duplicates. Lists must allow both.
            const size_t at = random() % nodes.size();
            CIncludeNode* child = nodes[random() % nodes.size()];
            const int line = static_cast<int>(random() % 1000) + 1;
            // One step in twenty is a bulk add, one a cut to half, and the rest single adds. With
            // largestBulk 0 the bulk steps turn into single adds as well.
            const uint32_t kind = random() % 20;
            if (kind == 0 && c.largestBulk > 0) {
                // The + 1 makes the upper bound reachable: largestBulk 3 gives 0 to 3 children, so
                // an empty bulk add is covered too.
                const size_t count = random() % static_cast<size_t>(c.largestBulk + 1);
                std::vector<CIncludeNode*> children(count, child);
                std::vector<int> lines(count, line);
                store.AddChildren(nodes[at], children.data(), lines.data(), count);
                expected[at].insert(expected[at].end(), count, {child, line});
            } else if (kind == 1) {
                // Taken from the model before either side is cut, so both get the same length.
                // Halving rounds down: 5 links keep 2, and 1 or 0 keep none.
                const size_t keep = expected[at].size() / 2;
                nodes[at]->children.TruncateTo(keep);
                expected[at].resize(keep);
            } else {
                store.AddChild(nodes[at], child, line);
                expected[at].emplace_back(child, line);
            }
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_EQ(LinksOf(nodes[i]), expected[i]) << "node " << i;
        }
        const CNodeStore::CHeld held = store.Held();
        EXPECT_GE(held.children, held.childrenFilled);
    }
}

// A whole list placed first in a new store, of any length, gets room of its own size: the
// store's first arena block is smaller than some lists.
TEST(NodeStoreTest, AListPlacedWholeInANewStoreFitsWhateverItsLength) {
    // A new store for each length makes the bulk add below the first child list placed in it, with
    // no earlier list to have made room.
    for (size_t count = 1; count <= 200; ++count) {
        SCOPED_TRACE(count);
        CNodeStore store;
        CIncludeNode* first = store.Add("a.c");
        CIncludeNode* second = store.Add("b.c");
        std::vector<CIncludeNode*> children(count, second);
        std::vector<int> lines(count);
        for (size_t i = 0; i < count; ++i) {
            lines[i] = static_cast<int>(i) + 1;
        }
        store.AddChildren(first, children.data(), lines.data(), count);
        store.AddChildren(second, children.data(), lines.data(), count);
        // The list of first grows after that of second was placed, so the extra child must not
        // land in second's run; hence both lists are reread. The -1 must come back unchanged.
        store.AddChild(first, first, -1);
        for (const CIncludeNode* node : {first, second}) {
            ASSERT_EQ(node->children.size(), count + (node == first ? 1 : 0));
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(node->children[i], second);
                ASSERT_EQ(node->IncludeLine(i), lines[i]);
            }
        }
        EXPECT_EQ(first->children.back(), first);
        EXPECT_EQ(first->IncludeLine(count), -1);
        const CNodeStore::CHeld held = store.Held();
        EXPECT_GE(held.children, held.childrenFilled);
    }
}

TEST(NodeStoreTest, NodesComeInTheOrderMadeWithoutDroppedOnes) {
    CNodeStore store;
    CIncludeNode* a = store.Add("a.c");
    CIncludeNode* b = store.Add("b.h");
    for (int i = 0; i < 200; ++i) {
        store.Add(NumberedName("h", i));
    }
    CIncludeNode* last = store.Add("last.h");
    // a.c, b.h, 200 numbered headers and last.h make 203; dropping b.h and last.h leaves 201.
    EXPECT_EQ(store.size(), 203u);
    EXPECT_EQ(store.front(), a);
    EXPECT_EQ(store.back(), last);
    store.Drop(b);
    store.Drop(b);  // once is enough
    store.Drop(last);
    EXPECT_EQ(store.size(), 201u);
    EXPECT_EQ(Paths(store)[1], "h0.h");
    EXPECT_EQ(store.back()->path, "h199.h");
    // Counts nodes still in the store: b.h was made second but is dropped, so three nodes reach up
    // to h1.h.
    store.TruncateTo(3);
    EXPECT_EQ(Paths(store), (std::vector<std::string>{"a.c", "h0.h", "h1.h"}));
    EXPECT_EQ(b->path, "b.h");  // dropped nodes stay readable until the store is cleared
    store.Clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.begin(), store.end());
    store.Add("again.c");
    EXPECT_EQ(Paths(store), std::vector<std::string>{"again.c"});
}

TEST(NodeStoreTest, EachPathIsHeldOnce) {
    CNodeStore store;
    CIncludeNode* first = store.Add("/usr/include/stdio.h");
    // Joined at run time, so the shared path has to come from equal text and not from one
    // literal's address.
    CIncludeNode* second = store.Add(std::string("/usr/include/") + "stdio.h");
    EXPECT_NE(first, second);
    EXPECT_EQ(&first->path, &second->path);

    CNodeStore sibling;
    sibling.SharePathsWith(store);
    EXPECT_EQ(&sibling.Add("/usr/include/stdio.h")->path, &first->path);
    CNodeStore other;
    EXPECT_NE(&other.Add("/usr/include/stdio.h")->path, &first->path);
}

// Stores filled apart and joined keep every node where it is, in order, with its paths
// alive after the store they came from is gone.
TEST(NodeStoreTest, AppendMovesNodesWithoutCopyingThem) {
    CNodeStore joined;
    CIncludeNode* top = joined.Add("top.c");
    std::vector<CIncludeNode*> moved;
    {
        CNodeStore shared;
        // Covers both ways to join: shared already uses joined's path table, while own brings
        // paths from a separate one, whose strings must outlive own itself.
        shared.SharePathsWith(joined);
        CNodeStore own;
        for (int i = 0; i < 100; ++i) {
            moved.push_back(shared.Add(NumberedName("s", i)));
            shared.AddChild(moved.back(), top, i);
        }
        moved.push_back(own.Add("own.h"));
        own.AddChild(moved.back(), moved.front(), 9);
        joined.Append(shared);
        joined.Append(own);
        EXPECT_TRUE(shared.empty());
        EXPECT_TRUE(own.empty());
        shared.Add("after.h");  // still usable, and not part of joined
    }
    // Checked after the block, when shared and own are destroyed: top.c, 100 nodes and own.h make
    // 102.
    ASSERT_EQ(joined.size(), 102u);
    std::vector<CIncludeNode*> order(joined.begin(), joined.end());
    EXPECT_EQ(order.front(), top);
    EXPECT_EQ(std::vector<CIncludeNode*>(order.begin() + 1, order.end()), moved);
    EXPECT_EQ(moved.back()->path, "own.h");
    EXPECT_EQ(LinksOf(moved.back()), (CLinks{{moved.front(), 9}}));
    EXPECT_EQ(LinksOf(moved[42]), (CLinks{{top, 42}}));
    joined.AddChild(moved[42], top, 43);  // a moved list grows in its new store
    EXPECT_EQ(LinksOf(moved[42]), (CLinks{{top, 42}, {top, 43}}));
    joined.Add("later.h");
    EXPECT_EQ(joined.back()->path, "later.h");
}

TEST(NodeStoreTest, CopiesAndMovesKeepWhatANodeHolds) {
    CNodeStore from;
    CIncludeNode* node = from.Add("a.c");
    CIncludeNode* child = from.Add("b.h");
    node->lines = 12;
    node->notFound = true;
    from.AddChild(node, child, 3);
    from.AddChild(node, node, 4);
    CNodeStore to;
    // The copy gets a child list of its own, but its links still point at the nodes in from: the
    // self-link of a.c leads to node, not to copy.
    CIncludeNode* copy = to.AddCopyOf(*node);
    EXPECT_EQ(copy->path, "a.c");
    EXPECT_EQ(copy->lines, 12);
    EXPECT_TRUE(copy->notFound);
    EXPECT_EQ(LinksOf(copy), (CLinks{{child, 3}, {node, 4}}));

    // Moving must leave from empty yet usable, and node at the address it had, or pointers taken
    // before the move would dangle.
    CNodeStore taken(std::move(from));
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.front(), node);
    from.Add("reused.c");
    EXPECT_EQ(Paths(from), std::vector<std::string>{"reused.c"});
}

}  // namespace
