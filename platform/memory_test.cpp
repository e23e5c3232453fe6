#include "platform/memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Under a sanitizer the sanitizer's allocator stands in for glibc's and keeps its own pages.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Many small blocks freed below one still held leave whole free pages inside the heap,
// which the allocator keeps until it is asked to hand them back.
TEST(MemoryTest, FreedBlocksBelowAHeldOneAreReturned) {
    std::unique_ptr<char[]> held;
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 20000; ++i) {
            blocks.emplace_back(new char[1000]());
        }
        held.reset(new char[1000]());
    }
    EXPECT_TRUE(platform::ReleaseFreedMemory());
}
#endif

// The peak is never below what is held now, and a name is matched whole, never by prefix.
TEST(MemoryTest, ReportsTheProcessFiguresByName) {
    long now = platform::ProcessMemoryKb("VmRSS");
    EXPECT_GT(now, 0);
    EXPECT_GE(platform::ProcessMemoryKb("VmHWM"), now);
    EXPECT_EQ(platform::ProcessMemoryKb("VmRS"), -1);
    EXPECT_EQ(platform::ProcessMemoryKb("NoSuchFigure"), -1);
}

}  // namespace
