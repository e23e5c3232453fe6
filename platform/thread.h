// A joinable worker thread with a chosen stack size.
//
// The thread runs one body and is joined by its owner; it is never detached and never
// terminated from outside, so whatever the body touches stays valid until Join returns.
// Copying and moving are not allowed: the running body refers to the object.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace platform {

class CThread {
public:
    CThread() = default;
    // Joins a thread that is still joinable, so no body outlives its owner.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Runs body on a new thread whose stack holds stackSize bytes (raised to the system's
    // minimum; 0 takes the default). Returns 0, EBUSY when a thread is already held, or the
    // system's error code; on failure no thread exists.
    [[nodiscard]] int Start(size_t stackSize, std::function<void()> body);

    // Waits for the body to return. Returns 0, or EINVAL when no thread is held.
    int Join();

    bool IsJoinable() const { return m_joinable; }

private:
    static void* Trampoline(void* self);

    pthread_t m_handle{};
    bool m_joinable = false;
    std::function<void()> m_body;
};

}  // namespace platform
