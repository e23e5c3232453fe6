#include "scan/name_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads that intern overlapping names at once agree on one number per name, every number
// gives its name back, and the numbers stay dense enough for a flat table.
TEST(NameTableThreadTest, ThreadsInterningAtOnceAgreeOnEachNumber) {
    constexpr int kThreads = 8;
    constexpr int kNames = 3000;
    CNameTable names;
    std::vector<std::vector<int32_t>> seen(kThreads, std::vector<int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&names, &seen, t] {
            for (int n = 0; n < kNames; ++n) {
                const int i = t % 2 == 0 ? n : kNames - 1 - n;
                seen[t][i] = names.Intern("NAME_" + std::to_string(i));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<int32_t> distinct;
    for (int i = 0; i < kNames; ++i) {
        for (int t = 1; t < kThreads; ++t) {
            ASSERT_EQ(seen[t][i], seen[0][i]) << i;
        }
        EXPECT_EQ(names.Text(seen[0][i]), "NAME_" + std::to_string(i));
        EXPECT_EQ(names.Find("NAME_" + std::to_string(i)), seen[0][i]);
        distinct.insert(seen[0][i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
    EXPECT_EQ(names.Size(), static_cast<size_t>(kNames));
    EXPECT_EQ(names.Find("never"), -1);
    EXPECT_LT(*distinct.rbegin(), 2 * kNames);
}

}  // namespace
