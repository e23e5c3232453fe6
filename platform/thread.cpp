/*
 * Start keeps the body in the object and hands the object to Trampoline, which runs the body on
 * the new thread. The joinable flag is a plain bool, so calls on one object must not overlap.
 */
#include "platform/thread.h"

#include <errno.h>
#include <limits.h>

namespace platform {

CThread::~CThread() {
    Join();
}

int CThread::Start(size_t stackSize, std::function<void()> body) {
    if (m_joinable) {
        return EBUSY;
    }
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) {
        return result;
    }
    if (stackSize != 0) {
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        result = pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
    }
    // Stored before the thread is created, because Trampoline may read it at once.
    m_body = std::move(body);
    if (result == 0) {
        result = pthread_create(&m_handle, &attributes, &CThread::Trampoline, this);
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        m_body = nullptr;
        return result;
    }
    m_joinable = true;
    return 0;
}

int CThread::Join() {
    if (!m_joinable) {
        return EINVAL;
    }
    const int result = pthread_join(m_handle, nullptr);
    // Cleared so that the destructor does not join again and Start can be used anew.
    m_joinable = false;
    m_body = nullptr;
    return result;
}

void* CThread::Trampoline(void* self) {
    static_cast<CThread*>(self)->m_body();
    return nullptr;
}

}  // namespace platform
