#include "cli/scan_run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "cli/queued_listener.h"
#include "scan/search_engine.h"
#include "scan/search_job.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

// The first SIGINT asks for a stop; the handler then resets itself, so a second one ends
// the program the default way.
void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

// Starts the engine with SIGINT blocked, so the worker inherits a mask that keeps the
// signal on the main thread and never interrupts a read.
int StartWithSignalsOnMainThread(CSearchEngine& engine) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    int result = engine.Start(1048576);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// "%H:%M:%S" with the hours within the day.
std::string FormatSpan(std::chrono::steady_clock::duration span) {
    long seconds =
        static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(span).count());
    char text[16];
    snprintf(text, sizeof text, "%02ld:%02ld:%02ld", (seconds / 3600) % 24, (seconds / 60) % 60,
             seconds % 60);
    return text;
}

size_t TerminalWidth(FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// One line on a terminal, redrawn in place.
class CProgressLine {
public:
    explicit CProgressLine(FILE* stream)
        : m_stream(stream), m_width(stream ? TerminalWidth(stream) : 0) {}

    void Show(const std::string& path, int count, std::chrono::steady_clock::duration span) {
        if (!m_stream) {
            return;
        }
        std::string tail = "...  Files processed: " + std::to_string(count) +
                           "  Processing time: " + FormatSpan(span);
        std::string head = "Processing ";
        // Keep the line shorter than the terminal, or "\r" would no longer reach its start.
        size_t room =
            m_width > head.size() + tail.size() + 1 ? m_width - head.size() - tail.size() - 1 : 0;
        std::string shown = path;
        if (shown.size() > room) {
            shown = room > 3 ? "..." + path.substr(path.size() - (room - 3)) : std::string();
        }
        fprintf(m_stream, "\r\033[K%s%s%s", head.c_str(), shown.c_str(), tail.c_str());
        fflush(m_stream);
    }

    void Finish(int count, std::chrono::steady_clock::duration span, bool interrupted) {
        if (!m_stream) {
            return;
        }
        fprintf(m_stream, "\r\033[KFiles processed: %d  Processing time: %s%s\n", count,
                FormatSpan(span).c_str(), interrupted ? "  (stopped)" : "");
        fflush(m_stream);
    }

private:
    FILE* m_stream;
    size_t m_width;
};

}  // namespace

bool InterruptRequested() {
    return g_interrupted != 0;
}

CSearchRunResult RunSearch(CSearchJob& job, CSearchSource& source, int mode, FILE* progress,
                           const std::function<void(CIncludeNode*)>& onRoot) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
    // The events are fetched on a timer, never one wake-up per file. Finished roots that are
    // written while the search runs are fetched often, so the writing keeps up with the scan
    // instead of starting a whole interval late: a thousand wake-ups a second at most.
    const auto fetchEvery = std::chrono::milliseconds(onRoot ? 1 : 50);

    CSearchRunResult result;
    CQueuedListener listener(progress != nullptr);
    job.listener = &listener;
    job.SetSource(&source, mode);
    CSearchEngine engine(&job);
    InstallInterruptHandler();
    const Clock::time_point start = Clock::now();
    result.startError = StartWithSignalsOnMainThread(engine);
    if (result.startError != 0) {
        job.listener = nullptr;
        return result;
    }

    CProgressLine line(progress);
    std::vector<CSearchEvent> events;
    std::string currentPath;
    Clock::time_point lastDrawn = start - kRedrawEvery;
    bool finished = false;
    while (!finished) {
        events.clear();
        listener.Take(events, fetchEvery);
        bool started = false;
        for (CSearchEvent& event : events) {
            switch (event.kind) {
                case CSearchEvent::kFileStarted:
                    ++result.filesProcessed;
                    currentPath = std::move(event.path);
                    started = true;
                    break;
                case CSearchEvent::kRootFinished:
                    result.roots.push_back(event.root);
                    if (onRoot) {
                        onRoot(event.root);
                    }
                    break;
                case CSearchEvent::kSearchFinished:
                    finished = true;
                    break;
            }
        }
        if (g_interrupted && !result.interrupted) {
            // As the Stop button: waits for the file being read, then the worker ends and
            // its last notifications are in the queue.
            result.interrupted = true;
            engine.Stop(CSearchEngine::kInfinite);
        }
        Clock::time_point now = Clock::now();
        if (started && !finished && now - lastDrawn >= kRedrawEvery) {
            line.Show(currentPath, result.filesProcessed, now - start);
            lastDrawn = now;
        }
    }
    line.Finish(result.filesProcessed, Clock::now() - start, result.interrupted);
    engine.Stop(CSearchEngine::kInfinite);
    job.listener = nullptr;
    return result;
}
