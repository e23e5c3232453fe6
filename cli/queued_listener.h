// A search listener that hands the engine's notifications to the main thread.
//
// The engine calls the listener on its worker thread, which must never wait for the main
// thread: each call appends one event to a queue under a short lock and returns. The main
// thread takes whatever has arrived, waiting a bounded time so that it can also watch for an
// interrupt; only the end of the search cuts that wait short. Not here: what the events mean
// for the output.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "scan/search_job.h"

struct CSearchEvent {
    enum Kind { kFileStarted, kRootFinished, kSearchFinished };
    Kind kind;
    std::string path;              // kFileStarted, when paths are wanted
    CIncludeNode* root = nullptr;  // kRootFinished; complete, owned by the job
};

class CQueuedListener final : public CSearchListener {
public:
    // wantPaths: copy the path of every file started (for progress display).
    explicit CQueuedListener(bool wantPaths) : m_wantPaths(wantPaths) {}

    void OnFileStarted(CIncludeNode* node) override;
    void OnRootFinished(CIncludeNode* root) override;
    void OnSearchFinished() override;

    // Moves every queued event to the end of out. Waits up to timeout for the end of the
    // search, returning early only when it has come.
    void Take(std::vector<CSearchEvent>& out, std::chrono::milliseconds timeout);

private:
    void Push(CSearchEvent event);

    const bool m_wantPaths;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<CSearchEvent> m_events;
    bool m_finished = false;  // OnSearchFinished has been queued
};
