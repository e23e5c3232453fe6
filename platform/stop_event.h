// A manual-reset event that tells a worker to stop.
//
// Set once by the user-interface thread, polled by the worker between files. Polling never
// sleeps: IsSet() is one atomic load, so a search that is not being stopped pays nothing for
// its stop checks. Wait() blocks only when a caller really wants to wait for the signal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CStopEvent {
public:
    CStopEvent() = default;
    CStopEvent(const CStopEvent&) = delete;
    CStopEvent& operator=(const CStopEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return m_signalled.load(std::memory_order_acquire); }

    // True when the event is (or becomes) signalled within timeoutMs. A zero time-out
    // only looks; kInfinite waits without a limit.
    bool Wait(uint32_t timeoutMs) const;

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    std::atomic<bool> m_signalled{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
};
