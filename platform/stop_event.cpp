/*
 * The flag is atomic for cheap polling, while the mutex and condition variable serve the threads
 * that sleep.
 */
#include "platform/stop_event.h"

#include <chrono>

void CStopEvent::Set() {
    {
        // Without the lock, a waiter that had just seen false could miss the notification and
        // sleep on.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled.store(true, std::memory_order_release);
    }
    m_cv.notify_all();
}

void CStopEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled.store(false, std::memory_order_release);
}

bool CStopEvent::Wait(uint32_t timeoutMs) const {
    if (IsSet() || timeoutMs == 0) {
        return IsSet();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    auto signalled = [this] { return m_signalled.load(std::memory_order_acquire); };
    if (timeoutMs == kInfinite) {
        m_cv.wait(lock, signalled);
        return true;
    }
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
}
