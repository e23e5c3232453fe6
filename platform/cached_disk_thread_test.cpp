#include "platform/cached_disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_disk.h"

namespace {

// Threads of one search ask the same questions at once, in the same order as scanners of
// one search do; each gets the same answers, and the disk below is asked once per path.
TEST(CachedDiskThreadTest, ConcurrentReadersShareOneSnapshot) {
    constexpr int kThreads = 8;
    constexpr int kPaths = 200;
    platform::CMemoryDisk memory;
    for (int i = 0; i < kPaths; i += 2) {
        memory.AddFile("/d" + std::to_string(i % 10) + "/F" + std::to_string(i) + ".h", "");
    }
    platform::CCachedDisk cache(memory);
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, &wrong, &ready, t] {
            ++ready;
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int n = 0; n < kPaths; ++n) {
                // Half the threads walk in step, the others start elsewhere.
                const int i = t % 2 == 0 ? n : (n + t * 37) % kPaths;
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
        EXPECT_EQ(memory.StatCount(path), 1u) << path;
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(memory.ListCount("/d" + std::to_string(i)), 1u) << i;
    }
}

}  // namespace
