// Runs one search at a time on a worker thread.
//
// The engine asks the job's source for top-level files, has a CFileScanner read each one,
// and reports through the job's listener: OnFileStarted for every file, OnRootFinished for
// every finished top-level file, and OnSearchFinished last, always. A stop request lets the
// file being read finish and begins nothing new.
//
// Codes: Start returns 0, 183 when a search already runs (nothing changes), or the system's
// error code when the worker cannot be created. Stop returns 0, or -1 when no search runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/stop_event.h"
#include "platform/thread.h"
#include "scan/search_job.h"

class CReductionCache;
namespace platform {
class CCachedDisk;
}

class CSearchEngine {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    explicit CSearchEngine(CSearchJob* job);
    virtual ~CSearchEngine();
    CSearchEngine(const CSearchEngine&) = delete;
    CSearchEngine& operator=(const CSearchEngine&) = delete;

    // Signals the stop event and waits for the worker. A finite timeoutMs is waited out
    // without a limit as well: a worker cannot be ended safely from outside, and one left
    // running would still use the job. The stop event stays until the next Start.
    virtual int Stop(uint32_t timeoutMs);
    [[nodiscard]] virtual int Start(size_t stackSize);
    // The body of the worker thread.
    virtual int Run();
    // True when no stop event exists or it is signalled within timeoutMs.
    virtual bool IsStopRequested(uint32_t timeoutMs);
    // True while a worker thread is held. A run that ends by itself turns it false after its
    // last notification; that finished thread is joined by the next Start, Stop or the
    // destructor, so no worker outlives the engine.
    bool IsRunning() const;

private:
    // Joins a worker that has ended by itself; called with m_mutex held.
    void ReapFinishedWorker();
    // The top-level files of a macro- or exact-mode run spread over job->jobs threads.
    void RunParallel(CFileScanner& scanner, platform::CCachedDisk& disk, CReductionCache& cache);

    CSearchJob* m_job;
    // Guards the hand-over of the worker between Stop and the worker's own end, so the
    // thread is released exactly once whichever comes first.
    mutable std::mutex m_mutex;
    std::unique_ptr<platform::CThread> m_thread;
    bool m_running = false;  // a thread is held: started, and neither ended nor stopped
    std::unique_ptr<CStopEvent> m_stopEvent;  // fresh for every run
    size_t m_stackSize = 0;                   // of the worker, and of every scanning thread
};
