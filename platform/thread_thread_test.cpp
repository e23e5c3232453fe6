#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace {

TEST(ThreadTest, RunsBodyWithRequestedStackAndJoins) {
    platform::CThread thread;
    std::atomic<size_t> stackSize{0};
    std::atomic<bool> ran{false};
    ASSERT_EQ(thread.Start(1 << 20,
                           [&] {
                               pthread_attr_t attributes;
                               if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                                   size_t size = 0;
                                   pthread_attr_getstacksize(&attributes, &size);
                                   stackSize = size;
                                   pthread_attr_destroy(&attributes);
                               }
                               ran = true;
                           }),
              0);
    EXPECT_TRUE(thread.IsJoinable());
    EXPECT_EQ(thread.Join(), 0);
    EXPECT_TRUE(ran);
    EXPECT_GE(stackSize.load(), size_t{1} << 20);
    EXPECT_FALSE(thread.IsJoinable());
    EXPECT_NE(thread.Join(), 0);
}

TEST(ThreadTest, RefusesSecondStartWhileHeldAndRestartsAfterJoin) {
    platform::CThread thread;
    std::atomic<int> runs{0};
    ASSERT_EQ(thread.Start(0, [&] { ++runs; }), 0);
    EXPECT_NE(thread.Start(0, [&] { ++runs; }), 0);
    thread.Join();
    ASSERT_EQ(thread.Start(64 * 1024, [&] { ++runs; }), 0);
    thread.Join();
    EXPECT_EQ(runs.load(), 2);
}

TEST(ThreadTest, DestructorJoinsARunningBody) {
    std::atomic<bool> finished{false};
    {
        platform::CThread thread;
        ASSERT_EQ(thread.Start(0, [&] { finished = true; }), 0);
    }
    EXPECT_TRUE(finished);
}

}  // namespace
