#include "scan/search_engine.h"

#include <condition_variable>
#include <deque>
#include <unordered_map>

#include "platform/cached_disk.h"
#include "platform/disk_interface.h"
#include "platform/file_system.h"
#include "scan/file_scanner.h"
#include "scan/include_node.h"
#include "scan/reduction_cache.h"

namespace {

// One top-level file of a run on several threads: what the source said with it, and what
// its scan made, kept until it is its turn to be reported.
struct CRootTask {
    std::string path;
    CPreprocessorSettings settings;
    std::vector<CUnreadableEntry> before;  // reported by the source while finding the file
    CFileScanner::CRecord record;
    CNodeStore nodes;  // macro mode: the nodes its scan made
    CIncludeNode* root = nullptr;
    bool done = false;
};

// Adds a finished macro-mode scan to the run's result as the one thread would have made
// it: an unfound node made for a name the result already has a node for gives way to that
// node, every other node is appended in the order it was made.
void MergeRoot(CRootTask& task, CSearchJob& job,
               std::unordered_map<std::string_view, CIncludeNode*>& firstByPath) {
    std::unordered_map<CIncludeNode*, CIncludeNode*> replaced;
    for (CIncludeNode* made : task.record.unfoundMade) {
        auto known = firstByPath.find(made->path);
        if (known != firstByPath.end()) {
            replaced.emplace(made, known->second);
            if (!known->second->notFound) {
                known->second->notFound = true;
            }
        }
    }
    for (CIncludeNode* node : task.nodes) {
        if (!replaced.empty()) {
            for (CIncludeNode*& child : node->children) {
                auto to = replaced.find(child);
                if (to != replaced.end()) {
                    child = to->second;
                }
            }
        }
    }
    for (CIncludeNode* node : task.nodes) {
        if (replaced.count(node) != 0) {
            task.nodes.Drop(node);
            continue;
        }
        firstByPath.emplace(node->path, node);
    }
    job.allNodes.Append(task.nodes);
}

}  // namespace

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
    m_stackSize = stackSize;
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
        CReductionCache cache;
        CFileScanner scanner(job, &disk, &cache);
        CSearchSource* source = job->source;
        if (source != nullptr) {
            scanner.SetIgnoreCase(source->GetIgnoreCase());
            source->Begin(stopEvent, &scanner);
        }
        std::string path;
        // Plain mode reads each file once, in the order the includes decide, and the scan
        // reads as fast as a thread ahead could reduce: there is nothing to spread.
        const bool spread = job->jobs > 1 && job->parseMacros != PARSE_PLAIN && source != nullptr;
        if (spread) {
            RunParallel(scanner, disk, cache);
        }
        while (!spread && source != nullptr && !IsStopRequested(0) && source->GetNextFile(path)) {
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

// The engine's thread takes the top-level files from the source a window ahead and hands
// them to the scanning threads; it reports them strictly in the source's order. In macro and
// exact mode every top-level file has a graph of its own, so the threads scan them whole,
// each into a list of its own that is merged when its turn comes.
void CSearchEngine::RunParallel(CFileScanner& scanner, platform::CCachedDisk& disk,
                                CReductionCache& cache) {
    CSearchJob* job = m_job;
    CSearchSource* source = job->source;
    CSearchListener* listener = job->listener;
    CStopEvent* stopEvent = m_stopEvent.get();
    const size_t threads = static_cast<size_t>(job->jobs);
    const size_t window = threads * 8;

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable finished;
    std::deque<CRootTask*> waiting;
    bool closing = false;

    auto work = [&] {
        CFileScanner worker(job, &disk, &cache);
        worker.SetIgnoreCase(scanner.GetIgnoreCase());
        for (;;) {
            CRootTask* task = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                queued.wait(lock, [&] { return closing || !waiting.empty(); });
                if (waiting.empty()) {
                    return;
                }
                task = waiting.front();
                waiting.pop_front();
            }
            worker.SetRecord(&task->record);
            worker.Configure(task->settings);
            (void)worker.ScanRoot(task->path, &task->nodes, stopEvent);
            task->root = worker.GetCurrentNode();
            worker.SetRecord(nullptr);
            {
                std::lock_guard<std::mutex> lock(mutex);
                task->done = true;
            }
            finished.notify_all();
        }
    };
    std::vector<std::unique_ptr<platform::CThread>> pool;
    for (size_t i = 0; i < threads; ++i) {
        auto thread = std::make_unique<platform::CThread>();
        if (thread->Start(m_stackSize, work) != 0) {
            break;  // fewer threads; the engine's thread scans what is left
        }
        pool.push_back(std::move(thread));
    }

    // Keys view the nodes' own paths, which live as long as the nodes.
    std::unordered_map<std::string_view, CIncludeNode*> firstByPath;
    for (CIncludeNode* node : job->allNodes) {
        firstByPath.emplace(node->path, node);
    }
    std::deque<std::unique_ptr<CRootTask>> ahead;
    CFileScanner::CRecord fromSource;
    bool sourceDone = false;
    for (;;) {
        while (!sourceDone && ahead.size() < window) {
            if (IsStopRequested(0)) {
                sourceDone = true;
                break;
            }
            auto task = std::make_unique<CRootTask>();
            task->nodes.SharePathsWith(job->allNodes);
            scanner.SetRecord(&fromSource);
            const bool more = source->GetNextFile(task->path);
            scanner.SetRecord(nullptr);
            if (!more) {
                sourceDone = true;
                break;
            }
            task->settings = scanner.GetSettings();
            task->before = std::move(fromSource.unreadable);
            fromSource.unreadable.clear();
            if (!pool.empty()) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    waiting.push_back(task.get());
                }
                queued.notify_one();
            }
            ahead.push_back(std::move(task));
        }
        if (ahead.empty()) {
            break;
        }
        CRootTask& task = *ahead.front();
        if (pool.empty()) {
            scanner.SetRecord(&task.record);
            scanner.Configure(task.settings);
            (void)scanner.ScanRoot(task.path, &task.nodes, stopEvent);
            task.root = scanner.GetCurrentNode();
            scanner.SetRecord(nullptr);
        } else {
            // The task's thread writes to it until it is done.
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return task.done; });
        }
        for (const CUnreadableEntry& entry : task.before) {
            job->AddUnreadable(entry.path, entry.reason);
        }
        MergeRoot(task, *job, firstByPath);
        job->errorDirectives += task.record.errorDirectives;
        for (const CUnreadableEntry& entry : task.record.unreadable) {
            job->AddUnreadable(entry.path, entry.reason);
        }
        if (listener != nullptr) {
            for (CIncludeNode* node : task.record.started) {
                listener->OnFileStarted(node);
            }
        }
        if (task.root != nullptr && listener != nullptr) {
            listener->OnRootFinished(task.root);
        }
        ahead.pop_front();
    }
    for (const CUnreadableEntry& entry : fromSource.unreadable) {
        job->AddUnreadable(entry.path, entry.reason);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    queued.notify_all();
    for (auto& thread : pool) {
        thread->Join();
    }
}
