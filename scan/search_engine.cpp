#include "scan/search_engine.h"

#include "platform/cached_disk.h"
#include "platform/disk_interface.h"
#include "scan/file_scanner.h"

CSearchEngine::CSearchEngine(CSearchJob* job) : m_job(job) {}

CSearchEngine::~CSearchEngine() {
    Stop(kInfinite);
    std::lock_guard<std::mutex> lock(m_mutex);
    ReapFinishedWorker();
    m_job = nullptr;
}

int CSearchEngine::Start(size_t stackSize) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) {
        return 183;
    }
    ReapFinishedWorker();
    m_stopEvent = std::make_unique<CStopEvent>();
    auto thread = std::make_unique<platform::CThread>();
    // The worker's end takes m_mutex, so it cannot run ahead of m_running being set here.
    const int result = thread->Start(stackSize, [this] { Run(); });
    if (result != 0) {
        return result;
    }
    m_thread = std::move(thread);
    m_running = true;
    return 0;
}

int CSearchEngine::Stop(uint32_t timeoutMs) {
    (void)timeoutMs;  // waited out without a limit; see the header
    std::unique_ptr<platform::CThread> worker;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            ReapFinishedWorker();
            return -1;
        }
        // Taking the thread here means the worker's end finds nothing left to release.
        m_running = false;
        worker = std::move(m_thread);
        m_stopEvent->Set();
    }
    worker->Join();
    return 0;
}

bool CSearchEngine::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

bool CSearchEngine::IsStopRequested(uint32_t timeoutMs) {
    CStopEvent* stopEvent = m_stopEvent.get();
    return stopEvent == nullptr || stopEvent->Wait(timeoutMs);
}

int CSearchEngine::Run() {
    CSearchJob* job = m_job;
    CStopEvent* stopEvent = m_stopEvent.get();
    CSearchListener* listener = job->listener;
    job->startTime = CSearchJob::Clock::now();
    job->filesProcessed = 0;
    job->ClearUnreadable();
    {
        // One snapshot of the disk for the whole run, shared by the source and the scanner.
        platform::CCachedDisk disk(job->disk != nullptr ? *job->disk : platform::RealDisk());
        CFileScanner scanner(job, &disk);
        CSearchSource* source = job->source;
        if (source != nullptr) {
            scanner.SetIgnoreCase(source->GetIgnoreCase());
            source->Begin(stopEvent, &scanner);
        }
        std::string path;
        while (source != nullptr && !IsStopRequested(0) && source->GetNextFile(path)) {
            // An error ends the reading of this top-level file only.
            (void)scanner.ScanRoot(path, &job->allNodes, stopEvent);
            CIncludeNode* root = scanner.GetCurrentNode();
            if (root != nullptr && listener != nullptr) {
                listener->OnRootFinished(root);
            }
        }
        job->endTime = CSearchJob::Clock::now();
        if (listener != nullptr) {
            listener->OnSearchFinished();
        }
    }
    // Nothing of the engine is touched after this: a Stop that took the thread earlier
    // joins it, otherwise the next Start, Stop or the destructor does.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    return 0;
}

void CSearchEngine::ReapFinishedWorker() {
    if (m_thread != nullptr) {
        m_thread->Join();
        m_thread.reset();
    }
}
