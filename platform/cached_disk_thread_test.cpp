#include "platform/cached_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_disk.h"

namespace {

// Threads of one search ask the same questions at once; each gets the same answers, and
// the disk below is asked at most once per thread and path.
TEST(CachedDiskThreadTest, ConcurrentReadersShareOneSnapshot) {
    constexpr int kThreads = 8;
    constexpr int kPaths = 200;
    platform::CMemoryDisk memory;
    for (int i = 0; i < kPaths; i += 2) {
        memory.AddFile("/d" + std::to_string(i % 10) + "/F" + std::to_string(i) + ".h", "");
    }
    platform::CCachedDisk cache(memory);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &wrong, t] {
            for (int n = 0; n < kPaths; ++n) {
                const int i = (n + t * 37) % kPaths;
                const std::string folder = "/d" + std::to_string(i % 10);
                const std::string name = "/F" + std::to_string(i) + ".h";
                const bool exists = i % 2 == 0;
                if (cache.Stat(folder + name).Exists() != exists) {
                    ++wrong;
                }
                std::string onDisk;
                if (cache.FindIgnoringCase(folder + "/f" + std::to_string(i) + ".H", onDisk) !=
                        exists ||
                    (exists && onDisk != folder + name)) {
                    ++wrong;
                }
                // Files only in the even folders: "." and ".." and 20 names each.
                const size_t listed = i % 2 == 0 ? 2 + kPaths / 10 : 0;
                if (cache.List(folder)->entries.size() != listed) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 0; i < kPaths; ++i) {
        const std::string path = "/d" + std::to_string(i % 10) + "/F" + std::to_string(i) + ".h";
        EXPECT_LE(memory.StatCount(path), static_cast<size_t>(kThreads));
    }
    EXPECT_LE(memory.ListCount("/d0"), static_cast<size_t>(kThreads));
}

}  // namespace
