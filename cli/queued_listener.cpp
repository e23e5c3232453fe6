#include "cli/queued_listener.h"

#include <utility>

#include "scan/include_node.h"

void CQueuedListener::OnFileStarted(CIncludeNode* node) {
    CSearchEvent event{CSearchEvent::kFileStarted, std::string(), nullptr};
    if (m_wantPaths && node) {
        event.path = node->path;  // the node may still grow; its path does not change
    }
    Push(std::move(event));
}

void CQueuedListener::OnRootFinished(CIncludeNode* root) {
    Push(CSearchEvent{CSearchEvent::kRootFinished, std::string(), root});
}

void CQueuedListener::OnSearchFinished() {
    Push(CSearchEvent{CSearchEvent::kSearchFinished, std::string(), nullptr});
}

// Only the end of the search wakes the main thread: it comes back for the other events by
// itself within its wait's time-out, so a search of many small files is not one wake-up
// per file.
void CQueuedListener::Push(CSearchEvent event) {
    const bool wake = event.kind == CSearchEvent::kSearchFinished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
        m_finished = m_finished || wake;
    }
    if (wake) {
        m_arrived.notify_one();
    }
}

void CQueuedListener::Take(std::vector<CSearchEvent>& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_arrived.wait_for(lock, timeout, [this] { return m_finished; });
    while (!m_events.empty()) {
        out.push_back(std::move(m_events.front()));
        m_events.pop_front();
    }
}
