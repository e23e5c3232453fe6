/*
 * Drives the listener once from a real worker thread and once from the test thread alone, to pin
 * down both ways Take returns: woken by the end of the search, or by its time-out. The nodes
 * belong to a store that outlives the worker, as the events carry bare node pointers.
 */
#include "cli/queued_listener.h"

#include <gtest/gtest.h>

#include <thread>

#include "scan/include_node.h"
#include "scan/node_store.h"

namespace {

using std::chrono::milliseconds;

TEST(QueuedListenerTest, HandsOverEveryEventInOrderAndWakesForTheEnd) {
    CQueuedListener listener(true);
    CNodeStore store;
    CIncludeNode& a = *store.Add("a.c");
    CIncludeNode& b = *store.Add("b.h");
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i) {
            listener.OnFileStarted(i % 2 == 0 ? &a : &b);
        }
        listener.OnRootFinished(&a);
        listener.OnSearchFinished();
    });
    std::vector<CSearchEvent> events;
    // Without a wake-up at the end this would wait for an hour.
    while (events.empty() || events.back().kind != CSearchEvent::kSearchFinished) {
        listener.Take(events, std::chrono::hours(1));
    }
    worker.join();
    // 1000 starts, one root and one end. ASSERT_EQ leaves the test on a mismatch, so the indexing
    // below stays inside the vector.
    ASSERT_EQ(events.size(), 1002u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(events[i].kind, CSearchEvent::kFileStarted);
        EXPECT_EQ(events[i].path, i % 2 == 0 ? "a.c" : "b.h");
    }
    EXPECT_EQ(events[1000].kind, CSearchEvent::kRootFinished);
    EXPECT_EQ(events[1000].root, &a);
}

TEST(QueuedListenerTest, EventsBeforeTheEndAreTakenWhenTheWaitRunsOut) {
    CQueuedListener listener(false);
    CNodeStore store;
    CIncludeNode& a = *store.Add("a.c");
    listener.OnFileStarted(&a);
    listener.OnRootFinished(&a);
    std::vector<CSearchEvent> events;
    listener.Take(events, milliseconds(1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].path, "");  // paths only when asked for
    // The queue is empty and the end has not come, so this call waits out its millisecond and adds
    // nothing.
    listener.Take(events, milliseconds(1));
    EXPECT_EQ(events.size(), 2u);
}

}  // namespace
