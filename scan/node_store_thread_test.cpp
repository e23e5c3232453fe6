#include "scan/node_store.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Stores filled side by side over one path table, as the threads of a search fill theirs,
// hold each path once and can be joined afterwards.
TEST(NodeStoreThreadTest, StoresOnSeveralThreadsShareEachPath) {
    constexpr int kThreads = 8;
    constexpr int kPaths = 500;
    CNodeStore joined;
    std::vector<CNodeStore> stores(kThreads);
    for (CNodeStore& store : stores) {
        store.SharePathsWith(joined);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&stores, t] {
            CNodeStore& store = stores[static_cast<size_t>(t)];
            CIncludeNode* previous = nullptr;
            for (int i = 0; i < kPaths; ++i) {
                // Each thread walks the paths in its own order.
                const int which = (i * (2 * t + 1)) % kPaths;
                CIncludeNode* node = store.Add("/inc/h" + std::to_string(which) + ".h");
                if (previous != nullptr) {
                    store.AddChild(previous, node, i);
                }
                previous = node;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (CNodeStore& store : stores) {
        joined.Append(store);
    }
    ASSERT_EQ(joined.size(), static_cast<size_t>(kThreads * kPaths));
    std::vector<const std::string*> first(kPaths, nullptr);
    for (const CIncludeNode* node : joined) {
        const int which = std::stoi(node->path.substr(6));
        if (first[static_cast<size_t>(which)] == nullptr) {
            first[static_cast<size_t>(which)] = &node->path;
        }
        EXPECT_EQ(&node->path, first[static_cast<size_t>(which)]) << node->path;
    }
}

}  // namespace
